/*
 * Opens a filter template folder as an object that owns the loaded Config and keeps copies of its
 * version and description. A folder that KindedConfig refuses gives null.
 */
#include "api/template/KyFilter.h"

#include "api/template/internal/KindedConfig.h"
#include "foundation/Common.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::shared_ptr<KyFilter> KyFilter::createWithFilePath(const std::string& folder) {
    std::unique_ptr<Config> config = KindedConfig::open(folder, Orrin::Core::TemplateFilter);
    if (!config) {
        return nullptr;
    }
    // The private constructor rules out std::make_shared.
    std::shared_ptr<KyFilter> filter(new KyFilter());
    filter->mConfig = std::move(config);
    filter->mVersion = filter->mConfig->version();
    filter->mName = filter->mConfig->description();
    return filter;
}

// Defined where Config is complete, as the unique_ptr needs to delete it.
KyFilter::~KyFilter() = default;

int KyFilter::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(mVersion, Orrin::Core::KyVersion(), false);
}
