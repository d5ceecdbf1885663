#include "api/template/KyFilter.h"

#include "api/KyCommon.h"
#include "foundation/Common.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::shared_ptr<KyFilter> KyFilter::createWithFilePath(const std::string& folder) {
    std::shared_ptr<KyFilter> filter(new KyFilter());
    filter->mConfig = std::make_unique<Config>(folder);
    if ((filter->mConfig->templateType() & Orrin::Core::TemplateFilter) == 0 || !filter->mConfig->isValid()) {
        KyCommon::printLog("config is not match", 5);
        return nullptr;
    }
    filter->mVersion = filter->mConfig->version();
    filter->mName = filter->mConfig->description();
    return filter;
}

KyFilter::~KyFilter() = default;

int KyFilter::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(mVersion, Orrin::Core::KyVersion(), false);
}
