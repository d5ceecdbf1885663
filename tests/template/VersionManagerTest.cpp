/*
 * Checks how version texts are split into parts, judged valid, ordered and built. Two tables drive
 * one parameterised body each, for parsing and for comparing pairs, so a further text or pair
 * needs just a new row. Plain tests compare texts with the current version and cover the helpers
 * that join parts and recognise digits.
 */
#include "template/VersionManager.h"

#include <gtest/gtest.h>

using Orrin::Core::VersionManager;

namespace {

// Parts read before a fault keep their values, so invalid rows state numbers too: "1.2.x" still
// gives 1 and 2, with patch 0.
struct ParseCase {
    const char* text;
    bool valid;
    uint32_t major, minor, patch;
    const char* build;
};

// GoogleTest finds this through the parameter's namespace; without it a failing row would be shown
// as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, PartsAndValidity) {
    const ParseCase& c = GetParam();
    VersionManager v(c.text);
    EXPECT_EQ(v.isValid(), c.valid) << c.text;
    EXPECT_EQ(VersionManager::isValid(c.text), c.valid) << c.text;
    EXPECT_EQ(v.major(), c.major) << c.text;
    EXPECT_EQ(v.minor(), c.minor) << c.text;
    EXPECT_EQ(v.patch(), c.patch) << c.text;
    EXPECT_EQ(v.build(), c.build) << c.text;
    // The input is kept as written, even when invalid or when a part was normalised: "0001.2" has
    // major 1 but keeps its zeros here.
    EXPECT_EQ(v.text(), c.text);
}

// Major and minor are required, patch and build are not. The fifth field of "1.2.3.4.5" is
// ignored, yet the empty one in "1.2.3.4..5" makes the text invalid.
INSTANTIATE_TEST_SUITE_P(Texts, VersionParse,
                         ::testing::Values(ParseCase{"2.4.2.release", true, 2, 4, 2, "release"},
                                           ParseCase{"1.0", true, 1, 0, 0, ""}, ParseCase{"1.2.3.", true, 1, 2, 3, ""},
                                           ParseCase{"1.2.3.4.5", true, 1, 2, 3, "4"},
                                           ParseCase{"1.2.3.4..5", false, 1, 2, 3, "4"},
                                           ParseCase{"1", false, 1, 0, 0, ""}, ParseCase{"1.", false, 1, 0, 0, ""},
                                           ParseCase{".1", false, 0, 0, 0, ""}, ParseCase{"1..2", false, 1, 0, 0, ""},
                                           ParseCase{"1.a", false, 1, 0, 0, ""}, ParseCase{"1.2.x", false, 1, 2, 0, ""},
                                           ParseCase{"", false, 0, 0, 0, ""}, ParseCase{"0001.2", true, 1, 2, 0, ""},
                                           ParseCase{"1.-2", false, 1, 0, 0, ""},
                                           // Too large for 32 bits: saturates, still a number.
                                           ParseCase{"99999999999.1", true, 4294967295u, 1, 0, ""}));

struct CompareCase {
    const char* a;
    const char* b;
    // When false, only major and minor count, so 2.0.9 equals 2.0.0.
    bool withPatch;
    int expected;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.a << " vs " << c.b << (c.withPatch ? " with patch" : "");
}

class VersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompare, Result) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(VersionManager::compareVersion(c.a, c.b, c.withPatch), c.expected) << c.a << " vs " << c.b;
    // The reverse comparison gives the opposite sign.
    EXPECT_EQ(VersionManager::compareVersion(c.b, c.a, c.withPatch), -c.expected) << c.b << " vs " << c.a;
}

// Fields compare as numbers, which puts 2.10 above 2.9. The build never decides, and an empty
// text, though invalid, compares as 0.0.0.
INSTANTIATE_TEST_SUITE_P(Pairs, VersionCompare,
                         ::testing::Values(CompareCase{"1.9.9", "2.0.0", false, -1},
                                           CompareCase{"2.0.9", "2.0.0", false, 0},
                                           CompareCase{"2.0.9", "2.0.0", true, 1}, CompareCase{"2.10", "2.9", false, 1},
                                           CompareCase{"2.2.7.beta", "2.2.7.release", true, 0},
                                           CompareCase{"", "0.0.0", true, 0}, CompareCase{"1.5", "2.0.0", false, -1},
                                           CompareCase{"3.0", "2.99.99", true, 1}));

TEST(VersionManagerTest, CompareWithCurrentVersion) {
    EXPECT_EQ(VersionManager("2.4.3").compareWithCurrentVersion(true), 1);
    EXPECT_EQ(VersionManager("2.4.1").compareWithCurrentVersion(true), -1);
    EXPECT_EQ(VersionManager("2.4.9").compareWithCurrentVersion(false), 0);
    EXPECT_EQ(VersionManager("2.4.2.beta").compareWithCurrentVersion(true), 0);
    EXPECT_EQ(VersionManager("2.5").compareWithCurrentVersion(false), 1);
    EXPECT_EQ(VersionManager("1.9.9").compareWithCurrentVersion(false), -1);
}

TEST(VersionManagerTest, CreateVersionAndDigits) {
    EXPECT_EQ(VersionManager::createVersion(2, 4, 2, "release"), "2.4.2.release");
    // An empty build leaves the closing dot, a form the parse table accepts as valid.
    EXPECT_EQ(VersionManager::createVersion(1, 0, 3, ""), "1.0.3.");
    EXPECT_TRUE(VersionManager::isDigitString("0123"));
    EXPECT_FALSE(VersionManager::isDigitString(""));
    EXPECT_FALSE(VersionManager::isDigitString("1a"));
    EXPECT_FALSE(VersionManager::isDigitString(" 1"));
}

}  // namespace
