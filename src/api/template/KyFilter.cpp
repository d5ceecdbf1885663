#include "api/template/KyFilter.h"

#include "api/KyCommon.h"
#include "foundation/Common.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::shared_ptr<KyFilter> KyFilter::createWithFilePath(const std::string& folder) {
    std::shared_ptr<KyFilter> filter(new KyFilter());
    filter->m_config = std::make_unique<Config>(folder);
    if ((filter->m_config->templateType() & Orrin::Core::TemplateFilter) == 0 || !filter->m_config->isValid()) {
        KyCommon::printLog("config is not match", 5);
        return nullptr;
    }
    filter->m_version = filter->m_config->version();
    filter->m_name = filter->m_config->description();
    return filter;
}

KyFilter::~KyFilter() = default;

int KyFilter::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(m_version, Orrin::Core::KyVersion(), false);
}
