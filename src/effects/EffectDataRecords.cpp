#include "effects/EffectDataRecords.h"

#include <string>

#include "comp/DataFileJson.h"
#include "foundation/CoreLog.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

const rapidjson::Value* EffectDataRecords::resolve(const rapidjson::Value& effect, Config* config,
                                                   rapidjson::Document& doc, const char* who) {
    const rapidjson::Value* data = JsonUtil::member(effect, "data");
    if (data == nullptr || !data->IsString()) return data;
    if (config == nullptr) {
        WYLogWarn("%s: data file \"%s\" without a template; ignored", who, data->GetString());
        return nullptr;
    }
    const std::string path = config->dataFile(std::string(data->GetString(), data->GetStringLength()));
    if (!DataFileJson::read(path, doc, who)) return nullptr;
    return &doc;
}

}  // namespace Orrin::Core
