/*
 * Checks the version string, and that the time label is local time written with milliseconds.
 */
#include "foundation/Common.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

TEST(CommonTest, Version) { EXPECT_EQ(Orrin::Core::KyVersion(), "2.4.2.release"); }

TEST(CommonTest, TimeLabelShape) {
    const time_t before = std::time(nullptr);
    const std::string label = Orrin::Core::GetTimeLabel();
    const time_t after = std::time(nullptr);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(label, m, std::regex(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\.\d{3})"))) << label;
    // The date part is the local time of a second between the two readings.
    bool matched = false;
    // Trying each second from before to after lets the label match even when the clock ticks over
    // between the two readings.
    for (time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
        matched = matched || m[1] == text;
    }
    EXPECT_TRUE(matched) << label;
}
