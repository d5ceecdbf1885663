#include "effects/EffectDataRecords.h"

#include <string>
#include <utility>

#include "comp/DataFileJson.h"
#include "comp/EffectParamTable.h"
#include "foundation/CoreLog.h"
#include "template/Config.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

// One record: width numbers at the front of an array (a longer array keeps its first numbers),
// or with width 1 a bare number.
bool readRecord(const rapidjson::Value& record, size_t width, float lo, float hi, float* out) {
    if (width == 1 && EffectParamTable::boundedNumber(record, lo, hi, false, out[0])) return true;
    if (!record.IsArray() || record.Size() < width) return false;
    for (rapidjson::SizeType i = 0; i < width; ++i) {
        if (!EffectParamTable::boundedNumber(record[i], lo, hi, false, out[i])) return false;
    }
    return true;
}

}  // namespace

const rapidjson::Value* EffectDataRecords::resolve(const rapidjson::Value& effect, Config* config,
                                                   rapidjson::Document& doc, const char* who, const char* key) {
    const rapidjson::Value* data = JsonUtil::member(effect, key);
    return data == nullptr ? nullptr : resolveValue(*data, config, doc, who);
}

const rapidjson::Value* EffectDataRecords::resolveValue(const rapidjson::Value& data, Config* config,
                                                        rapidjson::Document& doc, const char* who) {
    if (!data.IsString()) return &data;
    if (config == nullptr) {
        WYLogWarn("%s: data file \"%s\" without a template; ignored", who, data.GetString());
        return nullptr;
    }
    const std::string path = config->dataFile(std::string(data.GetString(), data.GetStringLength()));
    if (!DataFileJson::read(path, doc, who)) return nullptr;
    return &doc;
}

bool EffectDataRecords::readRecords(const rapidjson::Value& effect, Config* config, size_t width, float lo, float hi,
                                    std::vector<float>& out, const char* who) {
    if (width == 0) return false;
    rapidjson::Document doc;
    const rapidjson::Value* data = resolve(effect, config, doc, who);
    if (data == nullptr) return false;
    std::vector<float> records(width);
    if (data != &doc) {
        // Inline: the value itself is the one record.
        if (!readRecord(*data, width, lo, hi, records.data())) {
            WYLogWarn("%s: \"data\" is not a record of %zu numbers; ignored", who, width);
            return false;
        }
    } else {
        if (!doc.IsArray()) {
            WYLogWarn("%s: the data file does not hold a list of records; ignored", who);
            return false;
        }
        records.resize(static_cast<size_t>(doc.Size()) * width);
        for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
            if (!readRecord(doc[i], width, lo, hi, &records[i * width])) {
                WYLogWarn("%s: record %u of \"data\" is not %zu numbers; the list is refused", who, i, width);
                return false;
            }
        }
    }
    out.insert(out.end(), records.begin(), records.end());
    return true;
}

namespace {

bool numberRecord(const rapidjson::Value& record, size_t minSize, float limit, std::vector<float>& out, const char* who,
                  rapidjson::SizeType index) {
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
