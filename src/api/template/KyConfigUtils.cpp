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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KyCommon::printLog("can not read config file " + path, 5);
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The public value of the engine's record of an asset.
std::shared_ptr<KyTemplateAsset> toPublic(const Orrin::Core::TemplateAsset& value) {
    auto asset = std::make_shared<KyTemplateAsset>();
    asset->isValid = value.sourceType != 0;
    asset->isReplaceable = value.isReplaceable;
    asset->key = value.key;
    asset->uiKey = value.uiKey;
    asset->name = value.name;
    asset->assetJson = value.assetJson;
    asset->width = value.width;
    asset->height = value.height;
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

KyConfigUtils::KyConfigUtils(const std::string& path, int64_t fileCount)
    : m_utils(std::make_unique<ConfigUtils>(readText(path), static_cast<uint64_t>(std::max<int64_t>(0, fileCount)))) {}

KyConfigUtils::KyConfigUtils(const std::string& path, const std::string& replaceJson, bool adaptVideo)
    : m_utils(std::make_unique<ConfigUtils>(readText(path), replaceJson, adaptVideo)) {}

KyConfigUtils::~KyConfigUtils() = default;

bool KyConfigUtils::isValid() const { return m_utils && m_utils->isValid(); }
float KyConfigUtils::getDuration() const { return m_utils ? m_utils->getDuration() : 0.0f; }
float KyConfigUtils::getFps() const { return m_utils ? m_utils->getFps() : 0.0f; }
int64_t KyConfigUtils::getFrameCount() const { return m_utils ? static_cast<int64_t>(m_utils->getFrameCount()) : 0; }
int64_t KyConfigUtils::getWidth() const { return m_utils ? static_cast<int64_t>(m_utils->getWidth()) : 0; }
int64_t KyConfigUtils::getHeight() const { return m_utils ? static_cast<int64_t>(m_utils->getHeight()) : 0; }
uint64_t KyConfigUtils::getTemplateType() const { return m_utils ? m_utils->getTemplateType() : 0; }
std::string KyConfigUtils::getVersion() const { return m_utils ? m_utils->getVersion() : std::string(); }
std::string KyConfigUtils::getUIVersion() const { return m_utils ? m_utils->getUIVersion() : std::string(); }
std::string KyConfigUtils::getDescription() const { return m_utils ? m_utils->getDescription() : std::string(); }
std::string KyConfigUtils::getUUid() const { return m_utils ? m_utils->getUUid() : std::string(); }

std::vector<std::shared_ptr<KyTemplateAsset>> KyConfigUtils::getReplaceableAsset() const {
    return m_utils ? wrap(m_utils->getReplaceableAsset()) : std::vector<std::shared_ptr<KyTemplateAsset>>{};
}

std::shared_ptr<KyTemplateAsset> KyConfigUtils::getAssetByUIKey(const std::string& uiKey) const {
    if (!m_utils) {
        return nullptr;
    }
    const Orrin::Core::TemplateAsset record = m_utils->getAssetByUIKey(uiKey);
    if (record.sourceType == 0) {
        return nullptr;
    }
    return toPublic(record);
}

std::vector<std::shared_ptr<KyTemplateAsset>> KyConfigUtils::getRelatedAssetForFile(int32_t index) const {
    return m_utils ? wrap(m_utils->getRelatedAssetForFile(index)) : std::vector<std::shared_ptr<KyTemplateAsset>>{};
}

std::vector<std::shared_ptr<KyTemplateAssetTimeRange>> KyConfigUtils::getReplaceableAssetTimeRange() const {
    std::vector<std::shared_ptr<KyTemplateAssetTimeRange>> ranges;
    if (!m_utils) {
        return ranges;
    }
    for (const auto& record : m_utils->getReplaceableAssetTimeRange()) {
        auto range = std::make_shared<KyTemplateAssetTimeRange>();
        range->asset = toPublic(record.asset);
        for (const auto& span : record.timeRanges) {
            range->timeRanges.push_back({span.start, span.end});
        }
        ranges.push_back(std::move(range));
    }
    return ranges;
}
