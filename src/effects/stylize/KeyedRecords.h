#pragma once
// The records of the stylize effects that are not parameter lists: "data" is either one fixed
// array of numbers (the values of every frame) or a data file whose object holds, per setting,
// a per-frame list {"index": start frame, "value": [values]} or stepped keys
// {"value": [{"index": key frame, "value": whole number}, ...]}. Every number is kind-checked and
// kept within the caller's bounds; what does not fit is refused with one log line naming the
// effect and the setting. A number past the float range, which no bound makes meaningful, takes
// the setting's default (the fallback the caller passes, as it holds the value after the
// division), with one warning naming the effect and the setting.
//
// Threading: read on the loading thread; looked up on the GL thread under the draw lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <rapidjson/fwd.h>

#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class Config;

class KeyedRecords {
public:
    // Values from a start frame on, one per frame.
    template <typename T>
    struct List {
        int32_t start = 0;
        std::vector<T> values;

        bool empty() const { return values.empty(); }
        // The first value up to the start frame, the value of the frame inside, the last beyond.
        // The list must not be empty.
        const T& at(int64_t frame) const {
            if (frame <= start) return values.front();
            const int64_t i = frame - start;
            return i < static_cast<int64_t>(values.size()) ? values[static_cast<size_t>(i)] : values.back();
        }
    };

    // Whole-number values that hold from their key frame until the next key.
    struct Steps {
        std::map<int32_t, int32_t> keys;

        bool empty() const { return keys.empty(); }
        // The key with the greatest frame not after frame; the first key before every key frame.
        // The keys must not be empty.
        int32_t at(int64_t frame) const;
    };

    // How a number is read: kept in [lo, hi] (before the division), truncated toward zero when
    // whole, then divided by divisor (percentages by 100).
    struct Bounds {
        float lo;
        float hi;
        bool whole = false;
        float divisor = 1.0f;
    };

    // The object of the data file that "data" names (parsed into doc); null for "data" of another
    // kind, an unreadable file (logged) or a document that is not an object.
    static const rapidjson::Value* dataFileObject(const rapidjson::Value& data, Config* config,
                                                  rapidjson::Document& doc, const char* who);
    // "data" as one array of at least count numbers; shorter or holding anything else, it is
    // refused with a log line and false returned. The first of those numbers past the float range
    // is named in one warning (warnBeyondFloat); number() gives its default for each of them.
    static bool isNumberArray(const rapidjson::Value& data, size_t count, const char* who);
    // One warning naming who and the first of the first count elements of an inline array that is
    // a number past the float range; nothing when there is none.
    static void warnBeyondFloat(const rapidjson::Value& data, size_t count, const char* who);
    // A number of such an array (or any number) read through bounds; one past the float range
    // gives fallback.
    static float number(const rapidjson::Value& value, const Bounds& bounds, float fallback);

    // {"index": start, "value": [numbers]} replaces list. A value array with an element that is not
    // a number is refused whole (frames must not shift), with a log line; false then, list alone.
    // A number past the float range takes fallback.
    static bool readList(const rapidjson::Value& object, const Bounds& bounds, float fallback, List<float>& list,
                         const char* who, const char* what);
    // The same with elements that are arrays of up to three numbers (missing ones 0).
    static bool readTriples(const rapidjson::Value& object, const Bounds& bounds, const Vec3& fallback,
                            List<Vec3>& list, const char* who, const char* what);
    // The same with elements that are arrays of up to width (at most four) numbers, missing ones
    // being missing, further ones ignored.
    static bool readQuads(const rapidjson::Value& object, const Bounds& bounds, float missing, const Vec4& fallback,
                          List<Vec4>& list, const char* who, const char* what, unsigned width = 4);
    // {"value": [{"index", "value"}, ...]} replaces steps. An item without a whole-number "value" is
    // skipped with a log line; one without "index" takes the previous item's key frame (0 for the
    // first); a key frame already present keeps its first value. first receives the first kept
    // value; false when none was kept (steps then empty). A value past the float range takes
    // fallback.
    static bool readSteps(const rapidjson::Value& object, const Bounds& bounds, int32_t fallback, Steps& steps,
                          int32_t& first, const char* who, const char* what);
};

}  // namespace Orrin::Core
