#pragma once
// Per-frame number records of the geometry effects, as template JSON gives them: one inline array
// of numbers (a record for every frame) or the name of a data file of the template whose JSON is
// an array with one such array per frame. The name reaches the disk only through Config::dataFile,
// which keeps it inside the template folder. A record of the wrong length is refused with one log
// line and never read past its end; numbers are clamped to the caller's bounds.
//
// Threading: stateless; the loading thread, and the GL thread for the frame choice.

#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orrin::Core {

class Config;

class WarpRecords {
public:
    using Record = std::vector<float>;

    // Appends the records that value holds: an inline array of exactly length numbers, or a data
    // file's arrays of that length (elements that are not arrays are skipped; with firstDecides, a
    // first element of the wrong length refuses the whole file). Each number is kept in [lo, hi].
    // Returns how many records were appended. A number past the float range (which no clamp makes
    // meaningful) is stored as NaN, for the caller to put its default there, and one warning for
    // the whole load names the first such number (its place in the record as the parameter).
    static size_t load(const rapidjson::Value& value, Config* config, size_t length, float lo, float hi,
                       bool firstDecides, const char* who, std::vector<Record>& out);

    // The record a frame takes among count: [frame] below count, the last above; a negative frame
    // takes the first when negativeTakesFirst, else the last. -1 when count is 0.
    static int64_t pick(size_t count, int64_t frame, bool negativeTakesFirst);
    // Makes current the record the frame picks; true when that changed it (the effect rebuilds).
    static bool select(size_t count, int64_t frame, bool negativeTakesFirst, int64_t& current);

    // The largest canvas side, in template pixels, that a geometry effect grows a layer to.
    static constexpr int kMaxCanvasSide = 16384;
    // The bound of any template coordinate a geometry effect reads.
    static constexpr float kMaxCoordinate = 8192.0f;
};

}  // namespace Orrin::Core
