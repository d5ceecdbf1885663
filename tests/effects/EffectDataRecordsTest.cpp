// The per-frame record helpers: which record a frame uses, and lists of numbers read as records.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "effects/EffectDataRecords.h"
#include "effects/EffectsTestUtil.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

TEST(EffectDataRecordsTest, FrameIndexStaysInsideTheList) {
    // Each case is frame, count and expected index. Frames before the first and past the last both
    // expect the last record: -1 and 7 of 3 give 2. INT64_MIN also guards against narrowing, since
    // its low 32 bits are 0 and would pick record 0.
    const std::vector<std::tuple<int64_t, size_t, size_t>> cases = {{0, 3, 0},         {2, 3, 2},  {3, 3, 2},
                                                                    {7, 3, 2},         {-1, 3, 2}, {INT64_MIN, 3, 2},
                                                                    {INT64_MAX, 3, 2}, {0, 1, 0},  {-5, 1, 0}};
    for (const auto& [frame, count, index] : cases) {
        EXPECT_EQ(EffectDataRecords::frameIndex(frame, count), index) << frame << " of " << count;
    }
}

TEST(EffectDataRecordsTest, NumberRecordsRefuseShortAndNonNumericRecordsAndNumbersPastTheFloatRange) {
    struct Case {
        std::string data;
        std::vector<std::vector<float>> records;
        int logLines;
    };
    // In the mixed list, [1, 2], 6 and [7, null, 9] are refused with one log line each, so 3 lines
    // are expected and only {3, 4, 5} is kept.
    const std::vector<Case> cases = {
        {"[1, 2, 3]", {{1, 2, 3}}, 0},
        {"[1, 2, 3, 4]", {{1, 2, 3, 4}}, 0},
        {"[[1, 2, 3], [4, 5, 6, 7]]", {{1, 2, 3}, {4, 5, 6, 7}}, 0},
        {"[1, 2]", {}, 1},
        {"[]", {}, 1},
        {"[1, \"2\", 3]", {}, 1},
        {"[[1, 2], [3, 4, 5], 6, [7, null, 9]]", {{3, 4, 5}}, 3},
        // Past the float range: the slot's default (0 past the defaults given), one warning a load.
        {"[1e40, -1e40, 5]", {{7, 8, 5}}, 1},
        {"[[1, 2, 3], [4, 5, -1e40, 1e39]]", {{1, 2, 3}, {4, 5, 0, 0}}, 1},
        {"{\"a\": 1}", {}, 1},
        {"\"x\"", {}, 1},
    };
    for (const Case& c : cases) {
        const auto doc = kytest::json(c.data);
        std::vector<std::vector<float>> records;
        const std::string log = kytest::captureLog([&] {
            // A record needs 3 numbers here, and the defaults cover slots 0 and 1 only: 1e40 in
            // slot 0 becomes 7, while 1e39 in slot 3 becomes 0.
            EffectDataRecords::numberRecords(doc, 3, 100.0f, {7, 8}, records, "Probe");
        });
        EXPECT_EQ(records, c.records) << c.data;
        int lines = 0;
        // Counts the label, not line breaks, so a message must name it just once.
        for (size_t at = log.find("Probe"); at != std::string::npos; at = log.find("Probe", at + 1)) ++lines;
        EXPECT_EQ(lines, c.logLines) << c.data << ": " << log;
    }
}

}  // namespace
