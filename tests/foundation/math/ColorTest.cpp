/*
 * Checks how colours are read from hex text and integers, printed back, compared, combined and
 * blended. Text that does not parse gives opaque white, which is also the default colour. Channels
 * are floats that may leave the 0 to 1 range, and printing is where they are forced into a byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/math/Color.h"
#include "foundation/math/MathTestExpect.h"

using namespace Orrin::Core;
using namespace kytest;

TEST(ColorTest, HexFormsTable) {
    // A single digit is doubled, so 8 becomes 0x88 / 255 = 0.5333, while 80 is 128 / 255 =
    // 0.50196.
    struct Case {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"#F80", 1, 0.5333f, 0, 1},
        {"#8F80", 1, 0.5333f, 0, 0.5333f},  // alpha first
        {"#FF8000", 1, 0.50196f, 0, 1},
        {"#80FF8000", 1, 0.50196f, 0, 0.50196f},  // alpha first
        {"#ff8000", 1, 0.50196f, 0, 1},
        {"#00000000", 0, 0, 0, 0},
        {"FF8000", 1, 1, 1, 1},    // no '#'
        {"#FF800", 1, 1, 1, 1},    // five digits
        {"#1234567", 1, 1, 1, 1},  // seven digits
        {"", 1, 1, 1, 1},
        {"#", 1, 1, 1, 1},
        {" #FF8000", 1, 1, 1, 1},  // '#' not first
        {"#GG8000", 1, 1, 1, 1},   // not hexadecimal
        {"#12G", 1, 1, 1, 1},      // trailing garbage is not a partial number
        {"#-1F", 1, 1, 1, 1},      // no sign
        {"#0x12", 1, 1, 1, 1},     // no prefix
        {"#FFFFFFFFFFFFFFFFFFFF", 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectColor(Color(std::string(c.text)), c.r, c.g, c.b, c.a);
    }
    expectColor(Color(0x80FF8000u), 1, 0.50196f, 0, 0.50196f);
    expectColor(Color(0x00000000u), 0, 0, 0, 0);
}

TEST(ColorTest, HexPrintingTable) {
    const float inf = std::numeric_limits<float>::infinity();
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 prints as 7F. Negative values and NaN print
    // as 00, values above 1 as FF.
    struct Case {
        Color c;
        bool alpha;
        const char* expected;
    } cases[] = {
        {{1, 0.5f, 0, 1}, false, "#FF7F00"},
        {{1, 0.5f, 0, 1}, true, "#FFFF7F00"},
        {Color(std::string("#80FF8000")), true, "#80FF8000"},
        {{-1, -1, -1, -1}, false, "#000000"},
        {{-1, -1, -1, -1}, true, "#00000000"},
        {{2, 300, inf, 1e30f}, true, "#FFFFFFFF"},  // out of range never overruns
        {{NAN, -inf, 0.2f, 1}, false, "#000033"},
    };
    for (const auto& c : cases) {
        const std::string s = c.c.toHexString(c.alpha);
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(s.size(), c.alpha ? 9u : 7u);
    }
}

TEST(ColorTest, NilEqualityAndArithmetic) {
    Color c;
    expectColor(c, 1, 1, 1, 1, 0);
    EXPECT_FALSE(c.isNil());
    c.setNil();
    EXPECT_TRUE(c.isNil());
    // Two colours with negative red are equal whatever their other channels hold, since both count
    // as nil.
    EXPECT_TRUE(Color(-1, 0, 0, 1) == Color(-2, 5, 5, 5));
    EXPECT_TRUE(c == Color(0, 0, 0, -0.5f));
    EXPECT_FALSE(c == Color());
    EXPECT_TRUE(Color(0, 0, 0, 1) == Color(1e-6f, 0, 0, 1));
    EXPECT_TRUE(Color(0, 0, 0, 1) != Color(3e-6f, 0, 0, 1));
    // Arithmetic covers alpha too and does not clamp, hence an alpha of 2.
    expectColor(Color(0.5f, 0.5f, 0.5f, 1) + Color(0.75f, 0, 0, 1), 1.25f, 0.5f, 0.5f, 2, 0);
    expectColor(Color(0.5f, 0.5f, 0.5f, 1) - Color(0.75f, 0, 0, 1), -0.25f, 0.5f, 0.5f, 0, 0);
    expectColor(Color(0.5f, 0.5f, 0.5f, 1) * Color(0.5f, 2, 0, 1), 0.25f, 1, 0, 1, 0);
    expectColor(Color(0.5f, 0.5f, 0.5f, 1) * 3.0f, 1.5f, 1.5f, 1.5f, 3, 0);
    const Color c1(0, 0, 0, 0), c2(1, 1, 1, 1);
    // lerp does clamp t to 0 to 1, so 1.5 ends at c2 and -1 at c1.
    EXPECT_TRUE(Color::lerp(c1, c2, 1.5f) == c2);
    EXPECT_TRUE(Color::lerp(c1, c2, -1) == c1);
    expectColor(Color::lerp(c1, c2, 0.25f), 0.25f, 0.25f, 0.25f, 0.25f);
}
