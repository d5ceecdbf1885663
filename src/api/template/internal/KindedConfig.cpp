/*
 * Loads a folder's Config and passes ownership to the caller only when its template type shares a
 * bit with kindBit and it is valid; a refused Config is destroyed on return.
 */
#include "api/template/internal/KindedConfig.h"

#include "api/KyCommon.h"
#include "template/Config.h"

std::unique_ptr<Orrin::Core::Config> KindedConfig::open(const std::string& folder, int kindBit) {
    auto config = std::make_unique<Orrin::Core::Config>(folder);
    if ((config->templateType() & kindBit) == 0 || !config->isValid()) {
        KyCommon::printLog("config is not match", 5);
        return nullptr;
    }
    return config;
}
