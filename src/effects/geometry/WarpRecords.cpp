/*
 * Turns template JSON into a flat list of number records and maps frames onto it. load takes
 * either an inline array or a named data file and passes each candidate through appendRecord,
 * which adds a whole record or nothing. pick and select work on counts and indices alone, so the
 * effect keeps both the list and its current index.
 */
#include "effects/geometry/WarpRecords.h"

#include <rapidjson/document.h>

#include <limits>
#include <string>

#include "comp/EffectParamTable.h"
#include "effects/EffectDataRecords.h"
#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// The first number past the float range of a load: its one warning names it.
struct NotFinite {
    bool any = false;
    size_t record = 0;
    unsigned index = 0;
};

bool appendRecord(const rapidjson::Value& list, size_t length, float lo, float hi, const char* who,
                  std::vector<WarpRecords::Record>& out, NotFinite& notFinite) {
    if (list.Size() != length) {
        WYLogWarn("%s: a record of %u numbers where %zu are needed; refused", who, list.Size(), length);
        return false;
    }
    WarpRecords::Record record;
    if (!EffectParamTable::boundedNumbers(list, lo, hi, false, record, who)) return false;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        if (!EffectParamTable::beyondFloat(list[i])) continue;
        // The push comes later, so out.size() is already the index this record will get.
        if (!notFinite.any) notFinite = NotFinite{true, out.size(), i};
        // The test reads the JSON value because the stored number has already been through the
        // bounds; NaN then marks the slot for the caller's default.
        record[i] = std::numeric_limits<float>::quiet_NaN();
    }
    out.push_back(std::move(record));
    return true;
}

// Subtracting before counts from this load's first record: with 3 records already there, a bad one
// at index 5 is reported as 2.
void logNotFinite(const NotFinite& notFinite, const char* who, size_t before) {
    if (notFinite.any) {
        EffectParamTable::warnNotFinite(who, std::to_string(notFinite.index),
                                        static_cast<long long>(notFinite.record - before));
    }
}

}  // namespace

size_t WarpRecords::load(const rapidjson::Value& value, Config* config, size_t length, float lo, float hi,
                         bool firstDecides, const char* who, std::vector<Record>& out) {
    const size_t before = out.size();
    NotFinite notFinite;
    if (value.IsArray()) {
        appendRecord(value, length, lo, hi, who, out, notFinite);
        logNotFinite(notFinite, who, before);
        return out.size() - before;
    }
    if (!value.IsString()) return 0;
    rapidjson::Document file;
    const rapidjson::Value* resolved = EffectDataRecords::resolveValue(value, config, file, who);
    if (resolved == nullptr) return 0;
    const rapidjson::Value& doc = *resolved;
    if (!doc.IsArray()) {
        WYLogWarn("%s: data file \"%s\" does not hold an array; ignored", who, value.GetString());
        return 0;
    }
    if (firstDecides && (doc.Empty() || !doc[0].IsArray() || doc[0].Size() != length)) {
        WYLogWarn("%s: data file \"%s\" does not start with a record of %zu numbers; ignored", who, value.GetString(),
                  length);
        return 0;
    }
    for (const rapidjson::Value& element : doc.GetArray()) {
        // Skipped or refused elements leave no gap, so later records move up: if the second of
        // three arrays is refused, frame 1 takes the third.
        if (element.IsArray()) appendRecord(element, length, lo, hi, who, out, notFinite);
    }
    logNotFinite(notFinite, who, before);
    return out.size() - before;
}

// With 3 records, frame 1 gives 1, frame 7 gives 2, and frame -1 gives 0 or 2 depending on the
// flag.
int64_t WarpRecords::pick(size_t count, int64_t frame, bool negativeTakesFirst) {
    if (count == 0) return -1;
    if (frame < 0) return negativeTakesFirst ? 0 : static_cast<int64_t>(count) - 1;
    return static_cast<uint64_t>(frame) < count ? frame : static_cast<int64_t>(count) - 1;
}

// Compares indices, not contents: frames 7 and 8 of a 3-record list both pick 2, so the second
// reports no change.
bool WarpRecords::select(size_t count, int64_t frame, bool negativeTakesFirst, int64_t& current) {
    const int64_t chosen = pick(count, frame, negativeTakesFirst);
    if (chosen == current) return false;
    current = chosen;
    return true;
}

}  // namespace Orrin::Core
