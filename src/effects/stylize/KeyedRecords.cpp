/*
 * Turns JSON numbers into bounded values, per-frame lists and stepped keys. The readers pass their
 * numbers through number(), which applies the bounds and swaps a value past the float range for
 * the fallback, while Refused remembers the first such record so that a list warns once. readList
 * and readQuads build a local vector and replace the caller's list only when the whole input is
 * accepted; readTriples goes through readQuads. readSteps instead clears its target first and
 * skips bad items one by one.
 */
#include "effects/stylize/KeyedRecords.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include <rapidjson/document.h>

#include "comp/EffectParamTable.h"
#include "effects/EffectDataRecords.h"
#include "foundation/CoreLog.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

// The start frame of a list object, 0 when absent or not a whole number.
int32_t startOf(const rapidjson::Value& object) {
    int start = 0;
    JsonUtil::getInt(object, "index", start);
    return start;
}

// The first number of a setting's list past the float range: the list's one warning names it.
struct Refused {
    // Negative while nothing was refused; note writes only then, so later records cannot replace
    // the first.
    long long record = -1;

    void note(rapidjson::SizeType index) {
        if (record < 0) record = index;
    }
    void warn(const char* who, const char* what) const {
        if (record >= 0) EffectParamTable::warnNotFinite(who, std::string("\"") + what + "\"", record);
    }
};

}  // namespace

// Takes the key just before the first one that lies after the frame. With keys 0 and 10 holding 5
// and 7, frame 9 gives 5, frame 10 gives 7 and frame -3 gives 5.
int32_t KeyedRecords::Steps::at(int64_t frame) const {
    // Clamped before narrowing, as a bare cast would wrap: frame 4294967296 would become 0 and
    // find an early key instead of the last.
    const int64_t f =
        std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    auto it = keys.upper_bound(static_cast<int32_t>(f));
    if (it == keys.begin()) return it->second;
    return std::prev(it)->second;
}

const rapidjson::Value* KeyedRecords::dataFileObject(const rapidjson::Value& data, Config* config,
                                                     rapidjson::Document& doc, const char* who) {
    if (!data.IsString()) return nullptr;
    const rapidjson::Value* root = EffectDataRecords::resolveValue(data, config, doc, who);
    return root != nullptr && root->IsObject() ? root : nullptr;
}

bool KeyedRecords::isNumberArray(const rapidjson::Value& data, size_t count, const char* who) {
    if (!data.IsArray() || data.Size() < count) {
        WYLogWarn("%s: \"data\" holds %u values where %zu numbers are read; ignored", who,
                  data.IsArray() ? data.Size() : 0u, count);
        return false;
    }
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!data[i].IsNumber()) {
            WYLogWarn("%s: value %u of \"data\" is not a number; ignored", who, i);
            return false;
        }
    }
    // A number past the float range only warns; the array is still accepted.
    warnBeyondFloat(data, count, who);
    return true;
}

void KeyedRecords::warnBeyondFloat(const rapidjson::Value& data, size_t count, const char* who) {
    if (!data.IsArray()) return;
    for (rapidjson::SizeType i = 0; i < data.Size() && i < count; ++i) {
        if (EffectParamTable::beyondFloat(data[i])) {
            EffectParamTable::warnNotFinite(who, std::to_string(i), 0);
            return;
        }
    }
}

// The fallback is returned without the division, since it is already in final units. With divisor
// 100, a value of 250 gives 2.5, while a fallback of 1 stays 1.
float KeyedRecords::number(const rapidjson::Value& value, const Bounds& bounds, float fallback) {
    if (EffectParamTable::beyondFloat(value)) return fallback;
    float out = 0.0f;
    EffectParamTable::boundedNumber(value, bounds.lo, bounds.hi, bounds.whole, out);
    return out / bounds.divisor;
}

// With start 5 and values 10, 20, 30, frame 6 later reads 20. An empty "value" array succeeds and
// leaves the list empty, so callers must test empty() before at().
bool KeyedRecords::readList(const rapidjson::Value& object, const Bounds& bounds, float fallback, List<float>& list,
                            const char* who, const char* what) {
    const rapidjson::Value* values = JsonUtil::getArray(object, "value");
    if (values == nullptr) {
        WYLogWarn("%s: \"%s\" has no \"value\" list; ignored", who, what);
        return false;
    }
    std::vector<float> read;
    read.reserve(values->Size());
    Refused refused;
    for (rapidjson::SizeType i = 0; i < values->Size(); ++i) {
        const rapidjson::Value& v = (*values)[i];
        if (!v.IsNumber()) {
            WYLogWarn("%s: \"%s\" holds a value that is not a number; the list is refused", who, what);
            return false;
        }
        if (EffectParamTable::beyondFloat(v)) refused.note(i);
        // A refused number still fills its slot, so the values after it keep their frames.
        read.push_back(number(v, bounds, fallback));
    }
    refused.warn(who, what);
    list.start = startOf(object);
    list.values = std::move(read);
    return true;
}

bool KeyedRecords::readTriples(const rapidjson::Value& object, const Bounds& bounds, const Vec3& fallback,
                               List<Vec3>& list, const char* who, const char* what) {
    List<Vec4> read;
    // Components left out become 0, not the fallback: a scale entry of [150] reads as 1.5, 0, 0.
    if (!readQuads(object, bounds, 0.0f, Vec4(fallback.x, fallback.y, fallback.z, 0.0f), read, who, what, 3)) {
        return false;
    }
    list.start = read.start;
    list.values.clear();
    list.values.reserve(read.values.size());
    for (const Vec4& v : read.values) list.values.emplace_back(v.x, v.y, v.z);
    return true;
}

bool KeyedRecords::readQuads(const rapidjson::Value& object, const Bounds& bounds, float missing, const Vec4& fallback,
                             List<Vec4>& list, const char* who, const char* what, unsigned width) {
    const rapidjson::Value* values = JsonUtil::getArray(object, "value");
    if (values == nullptr) {
        WYLogWarn("%s: \"%s\" has no \"value\" list; ignored", who, what);
        return false;
    }
    // The arrays c and fallbacks hold four elements, so a larger width would run past them.
    width = std::min(width, 4u);
    std::vector<Vec4> read;
    read.reserve(values->Size());
    const float fallbacks[4] = {fallback.x, fallback.y, fallback.z, fallback.w};
    Refused refused;
    for (rapidjson::SizeType r = 0; r < values->Size(); ++r) {
        const rapidjson::Value& v = (*values)[r];
        bool numbers = v.IsArray();
        // Only the first width elements are checked, so [1, 2, 3, "x"] passes at width 3. An empty
        // inner array passes too and takes missing throughout.
        for (rapidjson::SizeType i = 0; numbers && i < v.Size() && i < width; ++i) numbers = v[i].IsNumber();
        if (!numbers) {
            WYLogWarn("%s: \"%s\" holds a value that is not a list of numbers; the list is refused", who, what);
            return false;
        }
        float c[4] = {missing, missing, missing, missing};
        for (rapidjson::SizeType i = 0; i < v.Size() && i < width; ++i) {
            if (EffectParamTable::beyondFloat(v[i])) refused.note(r);
            c[i] = number(v[i], bounds, fallbacks[i]);
        }
        read.emplace_back(c[0], c[1], c[2], c[3]);
    }
    refused.warn(who, what);
    list.start = startOf(object);
    list.values = std::move(read);
    return true;
}

bool KeyedRecords::readSteps(const rapidjson::Value& object, const Bounds& bounds, int32_t fallback, Steps& steps,
                             int32_t& first, const char* who, const char* what) {
    // Cleared before anything can fail, so a false return never leaves old keys behind.
    steps.keys.clear();
    const rapidjson::Value* items = JsonUtil::getArray(object, "value");
    if (items == nullptr) {
        WYLogWarn("%s: \"%s\" has no \"value\" list; ignored", who, what);
        return false;
    }
    // Lives outside the loop to carry the last key frame on to items without an "index". A skipped
    // item does not change it, as its index is never read.
    int32_t frame = 0;
    Refused refused;
    for (rapidjson::SizeType i = 0; i < items->Size(); ++i) {
        const rapidjson::Value& item = (*items)[i];
        const rapidjson::Value* value = item.IsObject() ? JsonUtil::member(item, "value") : nullptr;
        if (value == nullptr || !value->IsNumber()) {
            WYLogWarn("%s: key %u of \"%s\" has no numeric \"value\"; skipped", who, i, what);
            continue;
        }
        int index = 0;
        if (JsonUtil::getInt(item, "index", index)) frame = index;
        if (EffectParamTable::beyondFloat(*value)) refused.note(i);
        // The bounds and the fallback must fit int32_t, because converting a float outside that
        // range is undefined.
        const auto v = static_cast<int32_t>(number(*value, bounds, static_cast<float>(fallback)));
        // First in file order, not in time: with items at frames 10 and then 0, this is the value
        // of frame 10.
        if (steps.keys.empty()) first = v;
        // emplace does not overwrite, so of two items on one frame the earlier wins.
        steps.keys.emplace(frame, v);
    }
    refused.warn(who, what);
    return !steps.keys.empty();
}

}  // namespace Orrin::Core
