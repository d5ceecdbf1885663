#include "foundation/math/Color.h"

#include <gtest/gtest.h>

using Orrin::Core::Color;

namespace {

struct TextCase {
    const char* text;
    float r, g, b, a;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ColorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ColorText, Parses) {
    const TextCase& c = GetParam();
    const Color color{std::string(c.text)};
    EXPECT_NEAR(color.r(), c.r, 1e-4f) << c.text;
    EXPECT_NEAR(color.g(), c.g, 1e-4f) << c.text;
    EXPECT_NEAR(color.b(), c.b, 1e-4f) << c.text;
    EXPECT_NEAR(color.a(), c.a, 1e-4f) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ColorText,
                         ::testing::Values(TextCase{"#F80", 1, 0.5333f, 0, 1}, TextCase{"#8F80", 1, 0.5333f, 0, 0.5333f},
                                           TextCase{"#FF8000", 1, 0.50196f, 0, 1},
                                           TextCase{"#80FF8000", 1, 0.50196f, 0, 0.50196f},
                                           TextCase{"FF8000", 1, 1, 1, 1}, TextCase{"#FF800", 1, 1, 1, 1},
                                           TextCase{"#1234567", 1, 1, 1, 1}, TextCase{"", 1, 1, 1, 1},
                                           TextCase{"#", 1, 1, 1, 1}, TextCase{"#GG0000", 1, 1, 1, 1},
                                           TextCase{"# 12", 1, 1, 1, 1}, TextCase{"x#FF0000", 1, 1, 1, 1}));

TEST(ColorTest, PackedNilAndEquality) {
    const Color packed(0x80FF8000u);
    EXPECT_NEAR(packed.a(), 0.50196f, 1e-4f);
    EXPECT_NEAR(packed.g(), 0.50196f, 1e-4f);
    EXPECT_TRUE(Color() == Color(1, 1, 1, 1));
    Color nil;
    nil.setNil();
    EXPECT_TRUE(nil.isNil());
    EXPECT_TRUE(Color(-1, 0, 0, 1) == Color(-2, 5, 5, 5));
    EXPECT_FALSE(Color(1, 0, 0, 1) == Color(1, 0, 0, 0.9f));
    EXPECT_TRUE(Color(1, 0, 0, 1) != Color(1, 0, 0, 0.9f));
}

TEST(ColorTest, HexArithmeticAndLerp) {
    EXPECT_EQ(Color(1, 0.5f, 0, 1).toHexString(false), "#FF7F00");
    EXPECT_EQ(Color(1, 0.5f, 0, 1).toHexString(true), "#FFFF7F00");
    Color nil;
    nil.setNil();
    EXPECT_EQ(nil.toHexString(false), "#000000");
    EXPECT_EQ(Color(40, 2, 1, 1).toHexString(true), "#FFFFFFFF");  // limited, never longer
    const Color c1(0, 0, 0, 0), c2(1, 0.5f, 0.25f, 1);
    EXPECT_TRUE(Color::lerp(c1, c2, 1.5f) == c2);
    EXPECT_TRUE(Color::lerp(c1, c2, -1) == c1);
    EXPECT_TRUE(Color::lerp(c1, c2, 0.5f) == Color(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_TRUE(c2 + c2 == Color(2, 1, 0.5f, 2));
    EXPECT_TRUE(c2 - c2 == Color(0, 0, 0, 0));
    EXPECT_TRUE(c2 * c2 == Color(1, 0.25f, 0.0625f, 1));
    EXPECT_TRUE(c2 * 2.0f == Color(2, 1, 0.5f, 2));
}

}  // namespace
