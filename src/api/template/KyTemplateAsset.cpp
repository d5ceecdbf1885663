/*
 * Copies the engine's asset records into the host's plain values; the time-range copy fills its
 * asset through the first setValue and replaces its spans.
 */
#include "api/template/KyTemplateAsset.h"

#include "api/template/KyTemplateAssetTimeRange.h"
#include "template/TemplateAsset.h"
#include "template/TemplateAssetTimeRange.h"

void KyTemplateAsset::setValue(const Orrin::Core::TemplateAsset& value) {
    isValid = value.sourceType != 0;
    isReplaceable = value.isReplaceable;
    key = value.key;
    uiKey = value.uiKey;
    name = value.name;
    assetJson = value.assetJson;
    width = value.width;
    height = value.height;
    // Widening through 32 bits stops sign extension: -1 becomes 4294967295, not
    // 18446744073709551615.
    replaceType = static_cast<uint64_t>(static_cast<uint32_t>(value.replaceType));
    sourceType = static_cast<uint64_t>(static_cast<uint32_t>(value.sourceType));
}

void KyTemplateAssetTimeRange::setValue(const Orrin::Core::TemplateAssetTimeRange& value) {
    // A new object, so an asset handed out earlier keeps its values.
    asset = std::make_shared<KyTemplateAsset>();
    asset->setValue(value.asset);
    timeRanges.clear();
    for (const auto& range : value.timeRanges) {
        timeRanges.push_back({range.start, range.end});
    }
}
