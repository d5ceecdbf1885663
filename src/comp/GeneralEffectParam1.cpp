/*
 * Stores one effect parameter as a series of fixed-size byte slots, one per record, and reads them
 * back as typed values for a frame. The JSON constructor fills the slots in the layout that the
 * type number selects; each LoadParamValueForFrame overload then picks a slot through
 * valueForFrame and interprets its bytes. Apart from the integer overload, the readers do not look
 * at the type, so the caller must first make sure that it fits. Non-finite records can be found
 * and overwritten between loading and reading.
 */
#include "comp/GeneralEffectParam1.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// A JSON number as a 64-bit integer: integers as they are, other numbers truncated and saturated.
bool integerOf(const rapidjson::Value& v, int64_t& out) {
    if (v.IsInt64()) {
        out = v.GetInt64();
    } else if (v.IsUint64()) {
        // A number that fits only the unsigned type is above the signed maximum, so it saturates.
        out = std::numeric_limits<int64_t>::max();
    } else if (v.IsNumber()) {
        const double d = v.GetDouble();
        // The limits lie just inside the 64-bit range (2^63 is about 9.223e18), because casting a
        // double outside that range is undefined. So 3.9 becomes 3 and 1e30 becomes the maximum.
        out = d >= 9.2e18    ? std::numeric_limits<int64_t>::max()
              : d <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                             : static_cast<int64_t>(d);
    } else {
        return false;
    }
    return true;
}

// Slots are raw bytes; memcpy avoids the alignment and aliasing trouble of a pointer cast. The
// index counts floats, not bytes, and must stay within the slot.
void putFloat(GeneralEffectParam1::ParameterValue& slot, int index, float f) {
    std::memcpy(slot.bytes + index * sizeof(float), &f, sizeof(float));
}

float getFloat(const GeneralEffectParam1::ParameterValue& slot, int index) {
    float f;
    std::memcpy(&f, slot.bytes + index * sizeof(float), sizeof(float));
    return f;
}

int32_t getInt(const GeneralEffectParam1::ParameterValue& slot) {
    int32_t i;
    std::memcpy(&i, slot.bytes, sizeof(i));
    return i;
}

// Up to count leading numbers of an array into floats 0..count-1; false unless all count are there.
bool putFloats(GeneralEffectParam1::ParameterValue& slot, const rapidjson::Value& value, int count) {
    // Extra elements are ignored. With count 3, [1, 2] writes two floats, leaves the third as it
    // was and returns false.
    if (!value.IsArray()) return false;
    int taken = 0;
    for (; taken < count && taken < static_cast<int>(value.Size()) && value[taken].IsNumber(); ++taken) {
        putFloat(slot, taken, static_cast<float>(value[taken].GetDouble()));
    }
    return taken == count;
}

// The value is written even when changed is false. Callers work out changed in the argument list,
// while out still holds the old value.
template <class T>
bool store(T& out, const T& value, bool changed) {
    out = value;
    return changed;
}

}  // namespace

// Members that fit are kept even when others do not, and all mismatches share one warning at the
// end. A value that is no object leaves the parameter without records.
GeneralEffectParam1::GeneralEffectParam1(const rapidjson::Value& object) {
    if (!object.IsObject()) return;
    bool wrong = false;
    auto member = [&object](const char* key) -> const rapidjson::Value* {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    };
    // A missing key is not an error: out keeps the 0 it was given. A value of the wrong kind keeps
    // it too, but raises the warning.
    auto integer = [&](const char* key, int64_t& out) {
        const rapidjson::Value* v = member(key);
        if (v != nullptr && !integerOf(*v, out)) wrong = true;
    };
    if (const rapidjson::Value* v = member("name")) {
        if (v->IsString())
            mName.assign(v->GetString(), v->GetStringLength());
        else
            wrong = true;
    }
    int64_t start = 0, type = 0, index = 0, frames = 0;
    integer("start_frame", start);
    integer("type", type);
    integer("param_index", index);
    integer("frames", frames);
    mStartFrame = static_cast<uint32_t>(start);
    mType = static_cast<int32_t>(type);
    mParamIndex = static_cast<int32_t>(index);
    if (const rapidjson::Value* v = member("value")) {
        bool complete = true;
        // With one frame the value is the record itself, for type 3 say [10, 20]. With more it is
        // an array of records, [[10, 20], [30, 40]], and its length, not frames, sets how many are
        // stored.
        if (frames == 1) {
            mValues.emplace_back();
            complete = ValueFromJson(mValues.back(), mType, *v);
        } else if (frames > 1) {
            complete = v->IsArray();
            if (complete) {
                mValues.resize(v->Size());
                for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
                    // ValueFromJson stands left of the && so that the remaining records are still
                    // read after one has failed.
                    complete = ValueFromJson(mValues[i], mType, (*v)[i]) && complete;
                }
            }
        }
        // With frames missing or below 1 nothing is stored, so the records do not count as
        // complete, though this alone gives no warning.
        mRecordsComplete = complete && frames >= 1;
        wrong = !complete || wrong;
    }
    if (wrong) {
        WYLogWarn(
            "GeneralEffectParam1 \"%s\" (index %d): members or values of the wrong kind; the parts that fit are used",
            mName.c_str(), mParamIndex);
    }
}

// Members are listed by hand: one added to the class must be added here too, or copies of an
// effect lose its value.
GeneralEffectParam1::GeneralEffectParam1(const GeneralEffectParam1& other)
    : mName(other.mName),
      mStartFrame(other.mStartFrame),
      mValues(other.mValues),
      mParamIndex(other.mParamIndex),
      mType(other.mType),
      mRecordsComplete(other.mRecordsComplete) {}

// Returns record positions in ascending order, each once however many of its floats are bad. The
// count is capped by the type, so the bytes of a string or integer record are not mistaken for
// floats.
std::vector<size_t> GeneralEffectParam1::nonFiniteRecords(int floats) const {
    const int count = std::min(floats, floatsOfType(mType));
    std::vector<size_t> records;
    for (size_t r = 0; r < mValues.size(); ++r) {
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(getFloat(mValues[r], i))) {
                records.push_back(r);
                break;
            }
        }
    }
    return records;
}

// Overwrites only the leading floats that both the type and the given values cover: four values
// given to a type 5 record write one. A record past the end is ignored.
void GeneralEffectParam1::putRecordFloats(size_t record, const std::vector<float>& values) {
    if (record >= mValues.size()) return;
    const int count = std::min(static_cast<int>(values.size()), floatsOfType(mType));
    for (int i = 0; i < count; ++i) putFloat(mValues[record], i, values[static_cast<size_t>(i)]);
}

// Zero means that the slot holds no floats, which covers the string type 9, the integer type 10
// and unknown types.
int GeneralEffectParam1::floatsOfType(int64_t type) {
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

// False means that the value did not fit completely, yet part of it may already be in the slot. An
// unknown type returns true and leaves the slot untouched.
bool GeneralEffectParam1::ValueFromJson(ParameterValue& slot, int32_t type, const rapidjson::Value& value) {
    switch (type) {
        case 5:
            if (!value.IsNumber()) return false;
            putFloat(slot, 0, static_cast<float>(value.GetDouble()));
            return true;
        case 9: {
            if (!value.IsString()) return false;
            // The last byte of the slot always stays zero: a longer string is cut, never copied past.
            const size_t length = value.GetStringLength();
            const size_t kept = length < kSlotSize - 1 ? length : kSlotSize - 1;
            std::memcpy(slot.bytes, value.GetString(), kept);
            // Clearing the rest ends the string for the reader. A cut string is kept but returns
            // false, so the parameter counts as incomplete.
            std::memset(slot.bytes + kept, 0, kSlotSize - kept);
            return kept == length;
        }
        case 10: {
            int64_t i = 0;
            // Stricter than integerOf alone, which would truncate: 3.0 is refused here because it
            // is not written as an integer.
            if (!value.IsInt64() || !integerOf(value, i)) return false;
            const int32_t stored = static_cast<int32_t>(i);
            std::memcpy(slot.bytes, &stored, sizeof(stored));
            return true;
        }
        default: {
            const int floats = floatsOfType(type);
            return floats == 0 || putFloats(slot, value, floats);
        }
    }
}

// Frames outside the records hold the nearest one. With start 10 and three records, frames up to
// 10 give the first, 11 the second, and 12 and later the third. Null means there are no records.
const GeneralEffectParam1::ParameterValue* GeneralEffectParam1::valueForFrame(int64_t frame) const {
    const size_t n = mValues.size();
    if (n == 0) return nullptr;
    if (n == 1) return &mValues[0];
    const int64_t s = static_cast<int64_t>(mStartFrame);
    if (frame <= s) return &mValues[0];
    if (frame < s + static_cast<int64_t>(n)) return &mValues[static_cast<size_t>(frame - s)];
    return &mValues.back();
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, std::string& out) {
    // A null parameter leaves out alone, whereas in all these overloads one without records
    // overwrites it with an empty or zero value.
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    // strnlen keeps the read inside the slot even if no zero byte is found.
    const std::string value = v == nullptr ? std::string()
                                           : std::string(reinterpret_cast<const char*>(v->bytes),
                                                         strnlen(reinterpret_cast<const char*>(v->bytes), kSlotSize));
    return store(out, value, value != out);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, int& out, bool minusOne) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    int value = 0;
    if (v != nullptr) {
        if (p->mType == 5) {
            const float f = getFloat(*v, 0);
            // The bound lies just below the int maximum of 2147483647, since casting a larger
            // float is undefined. 3.7 gives 3, -3.7 gives -3, and a value out of bounds gives 0.
            value = std::isfinite(f) && std::fabs(f) < 2.1e9f ? static_cast<int>(f) : 0;
        } else {
            value = getInt(*v);
        }
    }
    // Applied after the fallbacks, so a parameter without records yields -1 here, not 0.
    if (minusOne) value -= 1;
    return store(out, value, value != out);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, bool& out) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    const bool value = v != nullptr && getFloat(*v, 0) != 0.0f;
    return store(out, value, value != out);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, float& out,
                                                 bool divideBy100) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    float value = v != nullptr ? getFloat(*v, 0) : 0.0f;
    if (divideBy100) value /= 100.0f;
    // A difference of up to 1e-6 is stored but reported as unchanged. The comparison is with
    // whatever out held before this call, after any division: a stored 50 is compared as 0.5.
    return store(out, value, std::fabs(value - out) > 1e-6f);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Vec2& out) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    const Vec2 value = v != nullptr ? Vec2(getFloat(*v, 0), getFloat(*v, 1)) : Vec2();
    return store(out, value, value != out);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Vec3& out) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    const Vec3 value = v != nullptr ? Vec3(getFloat(*v, 0), getFloat(*v, 1), getFloat(*v, 2)) : Vec3();
    return store(out, value, value != out);
}

// Needs a type that stores four floats, which in floatsOfType is only type 6; the components are
// passed on in stored order without rescaling.
bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Color& out) {
    if (p == nullptr) return false;
    const ParameterValue* v = p->valueForFrame(frame);
    const Color value =
        v != nullptr ? Color(getFloat(*v, 0), getFloat(*v, 1), getFloat(*v, 2), getFloat(*v, 3)) : Color();
    return store(out, value, value != out);
}

}  // namespace Orrin::Core
