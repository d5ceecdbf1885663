#pragma once
// The per-frame record lists of the layer styles. A style's JSON object holds its records under
// "data": an array is one record; a string names a data file of the template whose JSON array
// holds one record (an array) per frame, other elements skipped. A record shorter than the
// style reads, or holding anything but numbers, is refused with one log line for the list, so
// nothing past a record's end is ever read.
//
// Threading: stateless; the loading and drawing thread of the style's render manager.

#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/TimeUnit.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {

class Config;

class LayerStyleRecords {
public:
    using Row = std::vector<double>;

    // The rows of "data" that hold at least length numbers, in order; who names the style in
    // the log line.
    static std::vector<Row> read(const rapidjson::Value& style, Config* config, size_t length, const char* who);

    // The record for time out of count: the frame's own, the last one past the end, the first
    // one before frame 0; -1 for an empty list.
    static int64_t indexFor(size_t count, const TimeUnit& time);

    // A template number as a float or an int32 without leaving the type's range (a cast of a
    // value out of range would be undefined).
    static float toFloat(double value);
    static int32_t toInt(double value);
    // Four numbers of row from first on as (r, g, b, a).
    static Color color(const Row& row, size_t first);
};

}  // namespace Orrin::Core
