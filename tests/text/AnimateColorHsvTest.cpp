/*
 * Compares the HSV conversions of AnimateColor with Python's colorsys in both directions, then
 * checks how out-of-range input is handled. A script prints one tagged line per sample, and the
 * test reads the tag to know which columns follow and which conversion to call. The two sides use
 * different scales, so results are brought to 0..1 before they are compared.
 */
#include "text/AnimateColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Python's colorsys as the reference: random colours whose components are exact in single
// precision (k / 2^24), followed by the corner cases where the largest channels tie, then random
// whole-number HSV triples converted back to RGB.
const char* kReferenceScript = R"(
import colorsys, random
random.seed(20261213)
fixed = [(0, 0, 0), (1, 1, 1), (0.5, 0.5, 0.5), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1),
         (1, 0, 1), (1, 0, 0.5), (0.25, 0.75, 0.75), (0.2, 0.2, 0.1)]
fixed = [tuple(round(c * 2**24) / 2**24 for c in rgb) for rgb in fixed]
rnd = [tuple(random.randint(0, 2**24) / 2**24 for _ in range(3)) for _ in range(1000)]
for rgb in fixed + rnd:
    print('rgb', *map(repr, rgb), *map(repr, colorsys.rgb_to_hsv(*rgb)))
for _ in range(500):
    h, s, v = random.randint(0, 359), random.randint(0, 100), random.randint(0, 100)
    print('hsv', h, s, v, *map(repr, colorsys.hsv_to_rgb(h / 360, s / 100, v / 100)))
)";

// Returns an empty text when the script can't be written or run; the caller turns that into a
// failure, so a broken reference can't pass as zero samples.
std::string pythonReference() {
    kytest::TempDir dir;
    const std::string script = dir.file("colorsys_reference.py");
    if (!kytest::writeText(script, kReferenceScript)) return {};
    std::string out;
    if (kytest::runCommand("python3 " + script, &out) != 0) return {};
    return out;
}

TEST(AnimateColorHsvTest, AgainstPythonColorsys) {
    KY_REQUIRE_TOOLS("python3");
    const std::string reference = pythonReference();
    ASSERT_FALSE(reference.empty()) << "python3 could not run the colorsys reference";
    std::istringstream in(reference);
    std::string kind;
    int rgbCount = 0, hsvCount = 0;
    while (in >> kind) {
        if (kind == "rgb") {
            double r, g, b, h, s, v;
            in >> r >> g >> b >> h >> s >> v;
            // The result has hue in degrees and the other two in percent, while colorsys uses 0..1
            // for all three, hence the divisions by 360 and 100 below.
            const Vec3 hsv = AnimateColor::RGB2HSV(Color(float(r), float(g), float(b), 1));
            SCOPED_TRACE(testing::Message() << "rgb " << r << " " << g << " " << b);
            // Hue compared around the circle: 0.99999 and 0 are neighbours.
            const double dh = std::fabs(hsv.x / 360.0 - h);
            EXPECT_LT(std::min(dh, 1.0 - dh), 1e-4);
            EXPECT_NEAR(hsv.y / 100.0, s, 1e-4);
            EXPECT_NEAR(hsv.z / 100.0, v, 1e-4);
            ++rgbCount;
        } else {
            // Whole numbers, as the script prints them from randint; a decimal point would stay in
            // the stream and break the reading of later columns.
            int h, s, v;
            double r, g, b;
            in >> h >> s >> v >> r >> g >> b;
            const Color c = AnimateColor::HSVtoRGB(h, s, v);
            SCOPED_TRACE(testing::Message() << "hsv " << h << " " << s << " " << v);
            EXPECT_NEAR(c.r, r, 1e-4);
            EXPECT_NEAR(c.g, g, 1e-4);
            EXPECT_NEAR(c.b, b, 1e-4);
            EXPECT_EQ(c.a, 1.0f);
            ++hsvCount;
        }
    }
    // 12 fixed colours plus 1000 random ones. A bad number ends the loop early without an error,
    // and these counts catch that.
    EXPECT_EQ(rgbCount, 1012);
    EXPECT_EQ(hsvCount, 500);
}

TEST(AnimateColorHsvTest, HueWrapsIntoOneTurn) {
    // 360 and -1 degrees are the same colours as 0 and 359.
    const Color zero = AnimateColor::HSVtoRGB(0, 100, 100);
    const Color turn = AnimateColor::HSVtoRGB(360, 100, 100);
    EXPECT_EQ(zero, turn);
    EXPECT_EQ(AnimateColor::HSVtoRGB(-1, 100, 100), AnimateColor::HSVtoRGB(359, 100, 100));
    // Saturation and value are limited to 0..100.
    EXPECT_EQ(AnimateColor::HSVtoRGB(10, 150, 120), AnimateColor::HSVtoRGB(10, 100, 100));
}

}  // namespace
