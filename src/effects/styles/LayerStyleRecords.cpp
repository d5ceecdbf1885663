/*
 * Reads a style's "data" into rows of doubles and turns their numbers into the types the styles
 * store. read finds the array through EffectDataRecords, checks each record with fits and copies
 * it with rowOf, so a style may index a row up to the length it asked for. At draw time indexFor
 * maps a time to a position in the list built from those rows.
 */
#include "effects/styles/LayerStyleRecords.h"

#include <rapidjson/document.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "effects/EffectDataRecords.h"
#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// Elements past length are not looked at, so a longer record passes whatever its tail holds.
bool fits(const rapidjson::Value& record, size_t length) {
    if (!record.IsArray() || record.Size() < length) return false;
    for (rapidjson::SizeType i = 0; i < length; ++i) {
        if (!record[i].IsNumber()) return false;
    }
    return true;
}

// Needs a record that passed fits, as GetDouble requires a number. The row is cut to exactly
// length values.
LayerStyleRecords::Row rowOf(const rapidjson::Value& record, size_t length) {
    LayerStyleRecords::Row row(length);
    for (rapidjson::SizeType i = 0; i < length; ++i) row[i] = record[i].GetDouble();
    return row;
}

}  // namespace

std::vector<LayerStyleRecords::Row> LayerStyleRecords::read(const rapidjson::Value& style, Config* config,
                                                            size_t length, const char* who) {
    std::vector<Row> rows;
    // Declared out here because the resolved pointer may refer to this document, which must live
    // as long as the rows are being read.
    rapidjson::Document file;
    const rapidjson::Value* data = EffectDataRecords::resolve(style, config, file, who);
    if (data == nullptr) return rows;
    // The address tells the two sources apart: a pointer to file means the data came from a data
    // file, any other points at an inline value.
    if (data != &file) {
        // Inline: the array itself is the one record.
        if (!data->IsArray()) return rows;
        if (fits(*data, length)) {
            rows.push_back(rowOf(*data, length));
        } else {
            WYLogWarn("%s: \"data\" needs %zu numbers; the record is refused", who, length);
        }
        return rows;
    }
    if (!file.IsArray()) return rows;
    size_t refused = 0;
    for (const auto& record : file.GetArray()) {
        // Skipped and refused elements leave no gap in the rows: of [r0, null, r2] the record r2
        // becomes row 1 and so serves frame 1.
        if (!record.IsArray()) continue;
        if (fits(record, length)) {
            rows.push_back(rowOf(record, length));
        } else {
            ++refused;
        }
    }
    if (refused > 0) {
        WYLogWarn("%s: %zu records of \"data\" hold fewer than %zu numbers or other values; they are refused", who,
                  refused, length);
    }
    return rows;
}

// With 3 records, frame 1 gives 1, frame 7 gives 2 and frame -2 gives 0. A caller must test for -1
// before using the result as an index.
int64_t LayerStyleRecords::indexFor(size_t count, const TimeUnit& time) {
    if (count == 0) return -1;
    const int64_t frame = time.frame(false);
    if (frame < 0) return 0;
    return frame < static_cast<int64_t>(count) ? frame : static_cast<int64_t>(count) - 1;
}

float LayerStyleRecords::toFloat(double value) {
    // NaN fails both comparisons below, so it has to be caught first. Infinities are caught by
    // them and end at the largest finite float.
    if (std::isnan(value)) return 0.0f;
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

int32_t LayerStyleRecords::toInt(double value) {
    if (std::isnan(value)) return 0;
    // Both int32 limits are exact as doubles, so the comparisons are exact too. Values in between
    // lose their fraction towards zero: 2.9 gives 2 and -2.9 gives -2, while 3e9 gives 2147483647.
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (value >= kMax) return std::numeric_limits<int32_t>::max();
    if (value <= kMin) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The row must reach first + 3. The channels are limited to the float range, not to 0..1.
Color LayerStyleRecords::color(const Row& row, size_t first) {
    return Color(toFloat(row[first]), toFloat(row[first + 1]), toFloat(row[first + 2]), toFloat(row[first + 3]));
}

}  // namespace Orrin::Core
