#pragma once
// One parameter of a parameter-list effect: an animated stream of the authoring tool baked to one
// value per frame from its start frame (or one value for every frame), with a name, an index by
// which the effect finds it, and a type that says how a value lies in its 512-byte slot:
//   1, 2 three floats; 3, 4 two floats; 5 one float; 6 four floats (r, g, b, a);
//   9 a zero-terminated string of at most 511 bytes; 10 one 32-bit integer; others nothing.
// Effects read values per frame with LoadParamValueForFrame, which also says whether the value
// changed since the last read (floats by more than 1e-6).
//
// Threading: filled once while the template loads; read on the GL thread under the draw lock.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class GeneralEffectParam1 {
public:
    static constexpr size_t kSlotSize = 512;
    struct ParameterValue {
        unsigned char bytes[kSlotSize] = {};
    };

    // Reads "name", "start_frame", "type", "param_index", "frames" and "value" of a parameter
    // object; members of the wrong kind are skipped with one log line for the parameter.
    explicit GeneralEffectParam1(const rapidjson::Value& object);
    GeneralEffectParam1(const GeneralEffectParam1& other);
    GeneralEffectParam1& operator=(const GeneralEffectParam1&) = delete;

    const std::string& name() const { return mName; }
    uint32_t startFrame() const { return mStartFrame; }
    int32_t paramIndex() const { return mParamIndex; }
    int32_t type() const { return mType; }
    const std::vector<ParameterValue>& values() const { return mValues; }
    // Every record had the form its type asks for, and there was at least one frame with a
    // "value"; a parameter without this is one that effects refuse rather than read in part.
    bool recordsComplete() const { return mRecordsComplete; }

    // The records (counted from 0) whose leading floats, count of them, are not all finite numbers
    // (a JSON number past the float range is stored as an infinity), in order.
    std::vector<size_t> nonFiniteRecords(int floats) const;
    // Writes values into the leading floats of one record (no more than the type holds).
    void putRecordFloats(size_t record, const std::vector<float>& values);

    // Floats a value of the type holds: 1, 2 three; 3, 4 two; 5 one; 6 four; others none.
    static int floatsOfType(int64_t type);

    // Fills one slot from a JSON value by the type. False when the value does not have the form
    // the type asks for (the parts that fit are still taken) or a string had to be cut to 511 bytes.
    static bool ValueFromJson(ParameterValue& slot, int32_t type, const rapidjson::Value& value);

    // The parameter's value at frame written to out; true when it differs from what out held.
    // A null parameter returns false and leaves out alone; a parameter without values gives the
    // zero value (an empty string, 0, false, zero vectors, opaque white).
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, std::string& out);
    // Type 5 gives its float truncated toward zero, other types the integer; minusOne subtracts 1.
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, int& out, bool minusOne);
    // True when the first float is not 0, whatever the type.
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, bool& out);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, float& out, bool divideBy100);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Vec2& out);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Vec3& out);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* p, int64_t frame, Color& out);

private:
    // The slot for frame: the first before the start frame, the last past the end; null without values.
    const ParameterValue* valueForFrame(int64_t frame) const;

    std::string mName;
    uint32_t mStartFrame = 0;
    std::vector<ParameterValue> mValues;
    int32_t mParamIndex = 0;
    int32_t mType = 0;
    bool mRecordsComplete = false;
};

}  // namespace Orrin::Core
