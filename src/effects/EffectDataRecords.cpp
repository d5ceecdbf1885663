#include "effects/EffectDataRecords.h"

#include <string>
#include <utility>

#include "comp/DataFileJson.h"
#include "comp/EffectParamTable.h"
#include "foundation/CoreLog.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

const rapidjson::Value* EffectDataRecords::resolve(const rapidjson::Value& effect, Config* config,
                                                   rapidjson::Document& doc, const char* who, const char* key) {
    const rapidjson::Value* data = JsonUtil::member(effect, key);
    if (data == nullptr || !data->IsString()) return data;
    if (config == nullptr) {
        WYLogWarn("%s: data file \"%s\" without a template; ignored", who, data->GetString());
        return nullptr;
    }
    const std::string path = config->dataFile(std::string(data->GetString(), data->GetStringLength()));
    if (!DataFileJson::read(path, doc, who)) return nullptr;
    return &doc;
}

size_t EffectDataRecords::frameIndex(int64_t frame, size_t count) {
    return frame >= 0 && static_cast<uint64_t>(frame) < count ? static_cast<size_t>(frame) : count - 1;
}

namespace {

bool numberRecord(const rapidjson::Value& record, size_t minSize, float limit, std::vector<float>& out,
                  const char* who, rapidjson::SizeType index) {
    std::vector<float> values;
    if (!EffectParamTable::boundedNumbers(record, -limit, limit, false, values, who)) return false;
    if (values.size() < minSize) {
        WYLogWarn("%s: record %u of \"data\" holds %zu numbers, fewer than %zu; refused", who, index, values.size(),
                  minSize);
        return false;
    }
    out = std::move(values);
    return true;
}

}  // namespace

void EffectDataRecords::numberRecords(const rapidjson::Value& data, size_t minSize, float limit,
                                      std::vector<std::vector<float>>& out, const char* who) {
    if (!data.IsArray()) {
        WYLogWarn("%s: \"data\" is not a list of numbers; ignored", who);
        return;
    }
    const bool nested = !data.Empty() && data[0].IsArray();
    if (!nested) {
        std::vector<float> record;
        if (numberRecord(data, minSize, limit, record, who, 0)) out.push_back(std::move(record));
        return;
    }
    for (rapidjson::SizeType i = 0; i < data.Size(); ++i) {
        std::vector<float> record;
        if (!data[i].IsArray()) {
            WYLogWarn("%s: record %u of \"data\" is not a list; skipped", who, i);
        } else if (numberRecord(data[i], minSize, limit, record, who, i)) {
            out.push_back(std::move(record));
        }
    }
}

}  // namespace Orrin::Core
