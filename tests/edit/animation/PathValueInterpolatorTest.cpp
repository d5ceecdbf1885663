#include <gtest/gtest.h>

#include <cmath>

#include "edit/KyUtilTools.h"
#include "edit/animation/PathValueInterpolator.h"
#include "gl/shape/Path.h"

using KyEdit::KyUtilTools;
using KyEdit::KyWYSegmentPath;
using Orrin::Core::PathValueInterpolator;

namespace {

PathValueInterpolator fromPath(const KyWYSegmentPath& path) {
    return PathValueInterpolator(*KyUtilTools::ConvertKyPathToWyPath(path));
}

// A straight curve is linear progress, not the S that an eased segment parameter would make of it.
TEST(PathValueInterpolatorTest, StraightUnitCurveIsLinear) {
    KyWYSegmentPath line;
    line.moveTo(0, 0);
    line.lineTo(1, 1);
    PathValueInterpolator curve = fromPath(line);
    for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) EXPECT_NEAR(curve.interpolate(x), x, 1e-4f) << x;
}

// A curve drawn in any rectangle gives the same progress as the same shape in the unit square.
TEST(PathValueInterpolatorTest, CurveIsNormalisedToItsEnds) {
    KyWYSegmentPath unit;
    unit.moveTo(0, 0);
    unit.bezierTo(0.5f, 0, 0.5f, 1, 1, 1);
    KyWYSegmentPath wide = unit;
    wide.scale(100, 10);
    wide.translate(0, 10);
    PathValueInterpolator a = fromPath(unit);
    PathValueInterpolator b = fromPath(wide);
    for (float x : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        EXPECT_NEAR(a.interpolate(x), b.interpolate(x), 1e-3f) << x;
    }
    EXPECT_LT(a.interpolate(0.25f), 0.25f);  // an ease-in-out curve
    EXPECT_GT(a.interpolate(0.75f), 0.75f);
    PathValueInterpolator copy(a);
    EXPECT_FLOAT_EQ(copy.interpolate(0.3f), a.interpolate(0.3f));
}

TEST(PathValueInterpolatorTest, OutsideTheCurveIsZero) {
    KyWYSegmentPath line;
    line.moveTo(0, 0);
    line.lineTo(1, 1);
    PathValueInterpolator curve = fromPath(line);
    EXPECT_EQ(curve.interpolate(2.0f), 0.0f);
    EXPECT_EQ(curve.interpolate(-1.0f), 0.0f);
}

// A curve whose ends lie at the same height has no range to normalise by: it eases linearly
// instead of dividing by zero.
TEST(PathValueInterpolatorTest, LevelEndsEaseLinearly) {
    KyWYSegmentPath hump;
    hump.moveTo(0, 5);
    hump.bezierTo(0.3f, 9, 0.7f, 9, 1, 5);
    PathValueInterpolator curve = fromPath(hump);
    for (float x : {0.0f, 0.3f, 0.5f, 1.0f}) {
        const float v = curve.interpolate(x);
        EXPECT_TRUE(std::isfinite(v)) << x;
        EXPECT_FLOAT_EQ(v, x);
    }
    PathValueInterpolator empty{Orrin::Core::Path()};
    EXPECT_FLOAT_EQ(empty.interpolate(0.5f), 0.5f);
}

}  // namespace
