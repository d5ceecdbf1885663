#include "effects/EffectDataRecords.h"

#include <string>

#include "comp/DataFileJson.h"
#include "foundation/CoreLog.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

// Numbers a record of the type holds: 1, 2 three floats; 3, 4 two; 5 one; 6 four; others none.
int floatsOfType(int64_t type) {
    switch (type) {
        case 1:
        case 2:
            return 3;
        case 3:
        case 4:
            return 2;
        case 5:
            return 1;
        case 6:
            return 4;
        default:
            return 0;
    }
}

bool recordFits(const rapidjson::Value& record, int64_t type) {
    if (type == 5) return record.IsNumber();
    const int floats = floatsOfType(type);
    if (!record.IsArray() || static_cast<int>(record.Size()) < floats) return false;
    for (int i = 0; i < floats; ++i) {
        if (!record[static_cast<rapidjson::SizeType>(i)].IsNumber()) return false;
    }
    return true;
}

}  // namespace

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

bool EffectDataRecords::numbersOnly(const rapidjson::Value& list, const char* who) {
    if (!list.IsArray()) return false;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        if (!list[i].IsNumber()) {
            WYLogWarn("%s: record %u of \"data\" is not a number; the list is refused", who, i);
            return false;
        }
    }
    return true;
}

bool EffectDataRecords::paramRecordsFit(const rapidjson::Value& param, int floats, const char* who) {
    int64_t type = 0;
    int64_t frames = 0;
    int index = 0;
    if (const rapidjson::Value* v = JsonUtil::member(param, "type"); v != nullptr && v->IsInt64()) type = v->GetInt64();
    if (const rapidjson::Value* v = JsonUtil::member(param, "frames"); v != nullptr && v->IsInt64()) frames = v->GetInt64();
    JsonUtil::getInt(param, "param_index", index);
    const rapidjson::Value* value = JsonUtil::member(param, "value");
    bool fits = floatsOfType(type) >= floats && value != nullptr && frames >= 1;
    if (fits && frames > 1) {
        fits = value->IsArray();
        for (rapidjson::SizeType i = 0; fits && i < value->Size(); ++i) fits = recordFits((*value)[i], type);
    } else if (fits) {
        fits = recordFits(*value, type);
    }
    if (!fits) {
        WYLogWarn("%s: parameter %d needs records of %d numbers (type %lld); it is refused", who, index, floats,
                  static_cast<long long>(type));
    }
    return fits;
}

}  // namespace Orrin::Core
