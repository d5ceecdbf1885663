/*
 * Turns the number lists of template JSON, inline or in a data file, into checked floats. resolve
 * and resolveValue find the JSON; readRecords calls resolve itself and packs fixed-width records
 * flat, while numberRecords takes a value already found and keeps lists of varying length. Both
 * send their numbers through readNumber, which bounds them or puts in a default, and both fill a
 * Refused with the first such replacement, so a load gives at most one warning of that sort.
 */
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

// The first number of a load refused as past the float range: the load's one warning names it.
struct Refused {
    bool any = false;
    size_t record = 0;
    size_t slot = 0;
};

// One number of a record: kept in [lo, hi], or, past the float range, the slot's default.
bool readNumber(const rapidjson::Value& number, float lo, float hi, float fallback, size_t record, size_t slot,
                Refused& refused, float& out) {
    // Tested before bounding, so that 1e39 becomes the slot's default and not the limit hi.
    if (EffectParamTable::beyondFloat(number)) {
        if (!refused.any) refused = Refused{true, record, slot};
        out = fallback;
        return true;
    }
    return EffectParamTable::boundedNumber(number, lo, hi, false, out);
}

// One record: as many numbers as there are defaults at the front of an array (a longer array
// keeps its first numbers), or with one default a bare number.
bool readRecord(const rapidjson::Value& record, const std::vector<float>& defaults, float lo, float hi, size_t index,
                Refused& refused, float* out) {
    const size_t width = defaults.size();
    if (width == 1 && record.IsNumber()) return readNumber(record, lo, hi, defaults[0], index, 0, refused, out[0]);
    if (!record.IsArray() || record.Size() < width) return false;
    for (rapidjson::SizeType i = 0; i < width; ++i) {
        // On failure the slots already read stay written in out, so callers must drop it.
        if (!readNumber(record[i], lo, hi, defaults[i], index, i, refused, out[i])) return false;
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
    // Two lifetimes come out of here: an inline value points into data's own JSON, a file's value
    // is doc itself, so the caller must keep the one it got alive while using the result.
    if (!data.IsString()) return &data;
    if (config == nullptr) {
        WYLogWarn("%s: data file \"%s\" without a template; ignored", who, data.GetString());
        return nullptr;
    }
    const std::string path = config->dataFile(std::string(data.GetString(), data.GetStringLength()));
    if (!DataFileJson::read(path, doc, who)) return nullptr;
    return &doc;
}

bool EffectDataRecords::readRecords(const rapidjson::Value& effect, Config* config, const std::vector<float>& defaults,
                                    float lo, float hi, std::vector<float>& out, const char* who) {
    const size_t width = defaults.size();
    if (width == 0) return false;
    rapidjson::Document doc;
    const rapidjson::Value* data = resolve(effect, config, doc, who);
    if (data == nullptr) return false;
    std::vector<float> records(width);
    Refused refused;
    // resolveValue returns the address of doc only for a file, so comparing pointers tells the two
    // sources apart.
    if (data != &doc) {
        // Inline: the value itself is the one record.
        if (!readRecord(*data, defaults, lo, hi, 0, refused, records.data())) {
            WYLogWarn("%s: \"data\" is not a record of %zu numbers; ignored", who, width);
            return false;
        }
    } else {
        if (!doc.IsArray()) {
            WYLogWarn("%s: the data file does not hold a list of records; ignored", who);
            return false;
        }
        // Sized once, so each record is written in place: with 3 records of 4 numbers there are 12
        // floats and record 2 starts at 8. An empty list passes and appends nothing.
        records.resize(static_cast<size_t>(doc.Size()) * width);
        for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
            if (!readRecord(doc[i], defaults, lo, hi, i, refused, &records[i * width])) {
                WYLogWarn("%s: record %u of \"data\" is not %zu numbers; the list is refused", who, i, width);
                return false;
            }
        }
    }
    // Reached only by an accepted load; a refused list has already returned with its own log line.
    if (refused.any) {
        EffectParamTable::warnNotFinite(who, std::to_string(refused.slot), static_cast<long long>(refused.record));
    }
    // out is touched only here, after each record has passed, which keeps a refused list from
    // leaving some of its records behind.
    out.insert(out.end(), records.begin(), records.end());
    return true;
}

namespace {

bool numberRecord(const rapidjson::Value& record, size_t minSize, float limit, const std::vector<float>& defaults,
                  std::vector<float>& out, const char* who, rapidjson::SizeType index, Refused& refused) {
    std::vector<float> values(record.Size());
    for (rapidjson::SizeType i = 0; i < record.Size(); ++i) {
        // With two defaults, an out-of-range number in slot 3 becomes 0.
        const float fallback = i < defaults.size() ? defaults[i] : 0.0f;
        if (!readNumber(record[i], -limit, limit, fallback, index, i, refused, values[i])) {
            WYLogWarn("%s: record %u of \"data\" is not a number; the list is refused", who, i);
            return false;
        }
    }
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
                                      const std::vector<float>& defaults, std::vector<std::vector<float>>& out,
                                      const char* who) {
    if (!data.IsArray()) {
        WYLogWarn("%s: \"data\" is not a list of numbers; ignored", who);
        return;
    }
    Refused refused;
    // The first element alone decides the form. An empty array counts as one flat record of no
    // numbers, which passes only when minSize is 0.
    const bool nested = !data.Empty() && data[0].IsArray();
    if (!nested) {
        std::vector<float> record;
        if (numberRecord(data, minSize, limit, defaults, record, who, 0, refused)) out.push_back(std::move(record));
    } else {
        // A bad record is left out and the rest go on, so later ones move up in out: if record 1
        // of 3 fails, record 2 lands right after record 0. readRecords refuses the whole list
        // instead.
        for (rapidjson::SizeType i = 0; i < data.Size(); ++i) {
            std::vector<float> record;
            if (!data[i].IsArray()) {
                WYLogWarn("%s: record %u of \"data\" is not a list; skipped", who, i);
            } else if (numberRecord(data[i], minSize, limit, defaults, record, who, i, refused)) {
                out.push_back(std::move(record));
            }
        }
    }
    if (refused.any) {
        EffectParamTable::warnNotFinite(who, std::to_string(refused.slot), static_cast<long long>(refused.record));
    }
}

}  // namespace Orrin::Core
