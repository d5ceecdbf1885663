/*
 * Reads a config file into memory, hands the text to the engine's ConfigUtils and translates its
 * answers into the public types. The engine object is built once in the constructor, and the
 * getters forward to it. Asset results are built anew on each call by toPublic, so the host holds
 * its own objects and not the engine's records. A file that cannot be read does not make
 * construction fail; it shows up later through isValid.
 */
#include "api/template/KyConfigUtils.h"

#include <fstream>
#include <iterator>

#include "api/KyCommon.h"
#include "template/ConfigUtils.h"
#include "template/TemplateAsset.h"
#include "template/TemplateAssetTimeRange.h"

using Orrin::Core::ConfigUtils;

namespace {
// The whole file as text; a file that cannot be read gives an empty text, which the analyser
// reports as not valid.
std::string readText(const std::string& path) {
    // Binary mode keeps the bytes as they are on platforms that translate line endings in text
    // mode.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KyCommon::printLog("can not read config file " + path, 5);
        return {};
    }
    // The stream buffer iterators take every byte; formatted reading with >> would drop the white
    // space.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The public value of the engine's record of an asset.
std::shared_ptr<KyTemplateAsset> toPublic(const Orrin::Core::TemplateAsset& value) {
    auto asset = std::make_shared<KyTemplateAsset>();
    // Source type 0 marks a record that stands for no asset; getAssetByUIKey tests the same value.
    asset->isValid = value.sourceType != 0;
    asset->isReplaceable = value.isReplaceable;
    asset->key = value.key;
    asset->uiKey = value.uiKey;
    asset->name = value.name;
    asset->assetJson = value.assetJson;
    asset->width = value.width;
    asset->height = value.height;
    // The step through uint32_t keeps a negative value within 32 bits: -1 becomes 4294967295,
    // where a direct cast to uint64_t would give 18446744073709551615.
    asset->replaceType = static_cast<uint64_t>(static_cast<uint32_t>(value.replaceType));
    asset->sourceType = static_cast<uint64_t>(static_cast<uint32_t>(value.sourceType));
    return asset;
}

std::vector<std::shared_ptr<KyTemplateAsset>> wrap(const std::vector<Orrin::Core::TemplateAsset>& records) {
    std::vector<std::shared_ptr<KyTemplateAsset>> assets;
    for (const auto& record : records) {
        assets.push_back(toPublic(record));
    }
    return assets;
}
}  // namespace

// A negative fileCount is raised to 0 before the cast to unsigned, which would otherwise turn -1
// into 18446744073709551615 files.
KyConfigUtils::KyConfigUtils(const std::string& path, int64_t fileCount)
    : mUtils(std::make_unique<ConfigUtils>(readText(path), static_cast<uint64_t>(std::max<int64_t>(0, fileCount)))) {}

KyConfigUtils::KyConfigUtils(const std::string& path, const std::string& replaceJson, bool adaptVideo)
    : mUtils(std::make_unique<ConfigUtils>(readText(path), replaceJson, adaptVideo)) {}

// Must stay in this source file: deleting mUtils needs the full ConfigUtils type, which the header
// only declares.
KyConfigUtils::~KyConfigUtils() = default;

bool KyConfigUtils::isValid() const { return mUtils && mUtils->isValid(); }
float KyConfigUtils::getDuration() const { return mUtils ? mUtils->getDuration() : 0.0f; }
float KyConfigUtils::getFps() const { return mUtils ? mUtils->getFps() : 0.0f; }
int64_t KyConfigUtils::getFrameCount() const { return mUtils ? static_cast<int64_t>(mUtils->getFrameCount()) : 0; }
int64_t KyConfigUtils::getWidth() const { return mUtils ? static_cast<int64_t>(mUtils->getWidth()) : 0; }
int64_t KyConfigUtils::getHeight() const { return mUtils ? static_cast<int64_t>(mUtils->getHeight()) : 0; }
uint64_t KyConfigUtils::getTemplateType() const { return mUtils ? mUtils->getTemplateType() : 0; }
std::string KyConfigUtils::getVersion() const { return mUtils ? mUtils->getVersion() : std::string(); }
std::string KyConfigUtils::getUIVersion() const { return mUtils ? mUtils->getUIVersion() : std::string(); }
std::string KyConfigUtils::getDescription() const { return mUtils ? mUtils->getDescription() : std::string(); }
std::string KyConfigUtils::getUUid() const { return mUtils ? mUtils->getUUid() : std::string(); }

std::vector<std::shared_ptr<KyTemplateAsset>> KyConfigUtils::getReplaceableAsset() const {
    return mUtils ? wrap(mUtils->getReplaceableAsset()) : std::vector<std::shared_ptr<KyTemplateAsset>>{};
}

std::shared_ptr<KyTemplateAsset> KyConfigUtils::getAssetByUIKey(const std::string& uiKey) const {
    if (!mUtils) {
        return nullptr;
    }
    const Orrin::Core::TemplateAsset record = mUtils->getAssetByUIKey(uiKey);
    // The engine answers with a record by value and so has no null to return; source type 0 is
    // turned into null here. An asset that is returned therefore has isValid true.
    if (record.sourceType == 0) {
        return nullptr;
    }
    return toPublic(record);
}

std::vector<std::shared_ptr<KyTemplateAsset>> KyConfigUtils::getRelatedAssetForFile(int32_t index) const {
    return mUtils ? wrap(mUtils->getRelatedAssetForFile(index)) : std::vector<std::shared_ptr<KyTemplateAsset>>{};
}

// Gives one public entry for each engine record, in the engine's order, with a new copy of the
// asset and its start and end pairs. An empty list means either no replaceable asset or no engine
// object.
std::vector<std::shared_ptr<KyTemplateAssetTimeRange>> KyConfigUtils::getReplaceableAssetTimeRange() const {
    std::vector<std::shared_ptr<KyTemplateAssetTimeRange>> ranges;
    if (!mUtils) {
        return ranges;
    }
    for (const auto& record : mUtils->getReplaceableAssetTimeRange()) {
        auto range = std::make_shared<KyTemplateAssetTimeRange>();
        range->asset = toPublic(record.asset);
        for (const auto& span : record.timeRanges) {
            range->timeRanges.push_back({span.start, span.end});
        }
        ranges.push_back(std::move(range));
    }
    return ranges;
}
