// The public shape: pen calls and figures kept as the edit layer's sub-paths, conversions to and
// from the host's bezier paths, the bounding box, and outlines rasterised as a media track's mask
// on the real GL context against ImageMagick's drawing of the same path.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "api/edit/KyShape.h"
#include "edit/EditTestUtil.h"
#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYShape.h"
#include "support/PictureUtil.h"

namespace {

// The tolerance is absolute, 1e-4, because points that passed through the shape's float storage
// come back as doubles that need not match to the last digit.
void expectPoint(const KyPoint& p, double x, double y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-4) << what;
    EXPECT_NEAR(p.y, y, 1e-4) << what;
}

}  // namespace

TEST(KyShapeTest, RectIsOneClosedSubPathOfFourLines) {
    KyShape shape;
    shape.rect(KyRect{10, 20, 30, 40});
    ASSERT_EQ(shape.getShape()->segments().size(), 1u);
    const KyEdit::KyWYSegmentPath& path = *shape.getShape()->segments()[0];
    EXPECT_TRUE(path.isClosed());
    ASSERT_EQ(path.size(), 4u);
    // The corners follow from x 10, y 20, width 30, height 40: the walk goes from (10, 20) along
    // the left side to y + height = 60, across to x + width = 40, then back to y 20.
    const float expected[4][2] = {{10, 20}, {10, 60}, {40, 60}, {40, 20}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(path.points()[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(path.points()[i].y, expected[i][1]) << i;
    }
    const std::vector<KyBezierPath> paths = shape.getPaths();
    ASSERT_EQ(paths.size(), 1u);
    const auto& e = paths[0].elements();
    // Four points give five elements, one move, three lines and a close. The fourth side has no
    // LineTo of its own, since Close draws it back to the first point.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].type, KyBezierElement::MoveTo);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(e[i].type, KyBezierElement::LineTo) << i;
    EXPECT_EQ(e[4].type, KyBezierElement::Close);
}

// With no moveTo before them, the pen calls have no current sub-path to extend, so they must
// neither start one nor fail. A shape built on a null pointer answers with an empty list too.
TEST(KyShapeTest, PenCallsWithoutASubPathAreIgnored) {
    KyShape shape;
    shape.lineTo(KyPoint{5, 5});
    shape.quadTo(KyPoint{5, 5}, KyPoint{1, 1});
    shape.closePath();
    EXPECT_TRUE(shape.getPaths().empty());
    EXPECT_EQ(KyShape(nullptr).getPaths().size(), 0u);
}

TEST(KyShapeTest, CurvesKeepTheirControlPoints) {
    // The quadratic from (0, 0) through (0, 3) to (3, 0) is the cubic with controls (0, 2), (1, 2).
    KyShape quad;
    quad.moveTo(KyPoint{0, 0});
    // quadTo takes the end first, then the control. Each cubic control lies two thirds of the way
    // from an end point to the quadratic's control: from (0, 0) to (0, 3) that is (0, 2), and from
    // (3, 0) to (0, 3) it is (1, 2).
    quad.quadTo(KyPoint{3, 0}, KyPoint{0, 3});
    auto e = quad.getPaths().at(0).elements();
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(e[1].type, KyBezierElement::CurveTo);
    expectPoint(e[1].points[0], 0, 2, "control 1");
    expectPoint(e[1].points[1], 1, 2, "control 2");
    expectPoint(e[1].points[2], 3, 0, "end");

    // The end point comes first.
    KyShape cubic;
    cubic.moveTo(KyPoint{0, 0});
    cubic.bezierTo(KyPoint{10, 0}, KyPoint{2, 5}, KyPoint{8, 5});
    e = cubic.getPaths().at(0).elements();
    ASSERT_EQ(e.size(), 2u);
    // The element stores its points in drawing order, both controls and then the end, which is not
    // the argument order of bezierTo.
    expectPoint(e[1].points[0], 2, 5, "control 1");
    expectPoint(e[1].points[1], 8, 5, "control 2");
    expectPoint(e[1].points[2], 10, 0, "end");
}

TEST(KyShapeTest, HostPathsConvertBothWays) {
    EXPECT_EQ(KyShape::convertUIPathToWYPath(nullptr), nullptr);

    // Two sub-paths, the first closed: only the second arrives, open.
    KyBezierPath two;
    two.moveToPoint(KyPoint{0, 0});
    two.addLineToPoint(KyPoint{4, 0});
    two.closePath();
    two.moveToPoint(KyPoint{10, 10});
    two.addQuadCurveToPoint(KyPoint{13, 10}, KyPoint{10, 13});
    two.addCurveToPoint(KyPoint{20, 10}, KyPoint{14, 15}, KyPoint{18, 15});
    auto path = KyShape::convertUIPathToWYPath(&two);
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(path->isClosed());
    // Three points are the move and the ends of two curves. The control points at index i belong
    // to the segment that leaves point i, so index 0 is the converted quadratic and index 1 the
    // cubic.
    ASSERT_EQ(path->size(), 3u);
    EXPECT_FLOAT_EQ(path->points()[0].x, 10.0f);
    // The quadratic runs from (10, 10) through (10, 13) to (13, 10). Two thirds towards the
    // control gives y = 10 + 2 = 12 for the first control and x = 13 - 2 = 11 for the second.
    EXPECT_NEAR(path->controlPoint1(0).y, 12.0f, 1e-5);
    EXPECT_NEAR(path->controlPoint2(0).x, 11.0f, 1e-5);
    EXPECT_FLOAT_EQ(path->controlPoint1(1).x, 14.0f);
    EXPECT_FLOAT_EQ(path->controlPoint2(1).y, 15.0f);

    // Back: a move, two curves; a closed path ends with a straight close.
    path->closePath(true);
    const KyBezierPath back = KyShape::convertWYPathToUIPath(*path);
    const auto& e = back.elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].type, KyBezierElement::CurveTo);
    EXPECT_EQ(e[2].type, KyBezierElement::CurveTo);
    expectPoint(e[2].points[2], 20, 10, "end");
    EXPECT_EQ(e[3].type, KyBezierElement::Close);
    EXPECT_TRUE(KyShape::convertWYPathToUIPath(KyEdit::KyWYSegmentPath()).isEmpty());
}

TEST(KyShapeTest, BoundingBoxAndTransforms) {
    KyShape shape;
    // A shape without points has a box of zeros, not an inverted or infinite one.
    const KyRect none = shape.getBbox();
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.width, 0.0);
    shape.circle(KyPoint{50, 50}, 10);
    const KyRect box = shape.getBbox();
    EXPECT_NEAR(box.x, 40.0, 1e-3);
    EXPECT_NEAR(box.y, 40.0, 1e-3);
    EXPECT_NEAR(box.width, 20.0, 1e-3);
    EXPECT_NEAR(box.height, 20.0, 1e-3);

    KyShape point;
    point.moveTo(KyPoint{1, 0});
    point.lineTo(KyPoint{2, 0});
    // Angles are in degrees, and a positive one turns the x axis towards the y axis, so (1, 0)
    // lands on (0, 1). Each later call works on the points already changed.
    point.rotate(90);
    auto e = point.getPaths().at(0).elements();
    expectPoint(e[0].points[0], 0, 1, "rotated about the origin");
    point.translate(KyPoint{3, 4});
    // The translation has made the first point (3, 5), and scaling about the origin gives (6,
    // 2.5). With the two calls swapped it would be (3, 4.5).
    point.scale(KySize{2, 0.5});
    e = point.getPaths().at(0).elements();
    expectPoint(e[0].points[0], 6, 2.5, "moved, then scaled");
    // The mapping is x' = a·x + c·y + tx and y' = b·x + d·y + ty. From (6, 2.5) that gives x' =
    // -2.5 + 10 = 7.5 and y' = 6.
    point.transform(KyAffineTransform{0, 1, -1, 0, 10, 0});
    e = point.getPaths().at(0).elements();
    expectPoint(e[0].points[0], 7.5, 6, "a, b, c, d, tx, ty");

    // Copies are deep.
    KyShape copy(shape);
    shape.clear();
    EXPECT_TRUE(shape.getPaths().empty());
    EXPECT_EQ(copy.getPaths().size(), 1u);
}

namespace {

// Both sides of the session and of its drawn frames. The blank pictures are made with a literal
// 200x200, so the two must change together.
constexpr int kSize = 200;
// The cubic control distance of a quarter circle, in radii.
const double kKappa = 4.0 * (std::sqrt(2.0) - 1.0) / 3.0;

std::string pt(double x, double y) {
    std::ostringstream out;
    // The classic locale guarantees a decimal point. Under a locale with a decimal comma, a
    // coordinate such as 66.8629 would split into two numbers in the path.
    out.imbue(std::locale::classic());
    out << x << ',' << y << ' ';
    return out.str();
}

// Four cubics, from the leftmost point over the top, right and bottom. For centre (100, 100) and
// radius 60, k is about 33.14, so the first curve leaves (40, 100) with controls (40, 66.86) and
// (66.86, 40) and ends at (100, 40).
std::string circlePath(double cx, double cy, double r) {
    const double k = kKappa * r;
    return "M " + pt(cx - r, cy) + "C " + pt(cx - r, cy - k) + pt(cx - k, cy - r) + pt(cx, cy - r) + "C " +
           pt(cx + k, cy - r) + pt(cx + r, cy - k) + pt(cx + r, cy) + "C " + pt(cx + r, cy + k) + pt(cx + k, cy + r) +
           pt(cx, cy + r) + "C " + pt(cx - k, cy + r) + pt(cx - r, cy + k) + pt(cx - r, cy) + "Z";
}

// Starts just after the top left corner and alternates straight sides with quarter circles. For
// the rectangle 30, 40, 140, 110 with radius 25, the top side runs from (55, 40) to (145, 40) and
// its corner ends at (170, 65). The radius must not exceed half of either side.
std::string roundRectPath(double x, double y, double w, double h, double r) {
    const double k = kKappa * r;
    return "M " + pt(x + r, y) + "L " + pt(x + w - r, y) + "C " + pt(x + w - r + k, y) + pt(x + w, y + r - k) +
           pt(x + w, y + r) + "L " + pt(x + w, y + h - r) + "C " + pt(x + w, y + h - r + k) + pt(x + w - r + k, y + h) +
           pt(x + w - r, y + h) + "L " + pt(x + r, y + h) + "C " + pt(x + r - k, y + h) + pt(x, y + h - r + k) +
           pt(x, y + h - r) + "L " + pt(x, y + r) + "C " + pt(x, y + r - k) + pt(x + r - k, y) + pt(x + r, y) + "Z";
}

// One outline in two notations, pen calls for the shape and SVG path data for ImageMagick. The
// draw member is a plain function pointer, so its lambdas cannot capture, and the name becomes
// part of a test name and must stay alphanumeric.
struct Outline {
    const char* name;
    void (*draw)(KyShape&);
    std::string magickPath;
};

// Intersection over union of the bright pixels of two RGBA pictures.
double maskIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t both = 0;
    size_t either = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        // Red alone decides, which is enough for white on black. The threshold counts an
        // antialiased edge pixel as inside when it is at least about half lit.
        const bool inA = a[i] > 127;
        const bool inB = b[i] > 127;
        both += inA && inB;
        either += inA || inB;
    }
    // Two pictures without a bright pixel score 0, so a mask that hides everything fails instead
    // of matching trivially.
    return either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

class KyShapeRasterTest : public kytest::GLTest, public ::testing::WithParamInterface<Outline> {};

}  // namespace

TEST_P(KyShapeRasterTest, MaskMatchesImageMagicksDrawingOfTheSamePath) {
    KY_REQUIRE_TOOLS("convert");
    const Outline& outline = GetParam();
    kytest::TempDir dir;
    const std::string white = dir.file("white.png");
    const std::string black = dir.file("black.png");
    edittest::run("convert -size 200x200 xc:white '" + white + "'");
    edittest::run("convert -size 200x200 xc:black '" + black + "'");
    auto session = edittest::newSession(kSize, kSize, 30);
    session->setDurationInFrame(30);
    KyEdit::KyMediaTrackImpl* track = edittest::groupedMediaTrack(*session, white, 1.0);
    ASSERT_NE(track, nullptr);

    KyShape shape;
    outline.draw(shape);
    // The mask cuts a white picture that fills the track, so the frame is bright inside the
    // outline only, like the white figure drawn on black for reference.
    track->setMaskShape(*shape.getShape());
    const std::vector<uint8_t> drawn = edittest::drawnFrame(*session, 0, kSize, kSize);
    // ImageMagick puts pixel centres on whole coordinates, GL half a pixel further on: the same
    // outline is drawn there half a pixel up and to the left.
    const std::vector<uint8_t> reference = kytest::magickRGBA(
        black, "-fill white -stroke none -draw \"translate -0.5,-0.5 path '" + outline.magickPath + "'\"");
    // maskIoU stops at the end of the shorter picture, so a size mismatch has to be caught first.
    ASSERT_EQ(drawn.size(), reference.size());
    // The slack is for edge pixels. The circle covers about 11310 pixels, so roughly 226 may
    // differ, less than a ring one pixel wide along its edge of about 377.
    EXPECT_GE(maskIoU(drawn, reference), 0.98) << outline.name << ": " << outline.magickPath;
}

INSTANTIATE_TEST_SUITE_P(Outlines, KyShapeRasterTest,
                         ::testing::Values(Outline{"circle",
                                                   [](KyShape& s) {
                                                       s.circle(KyPoint{100, 100}, 60);
                                                   },
                                                   circlePath(100, 100, 60)},
                                           Outline{"roundRect",
                                                   [](KyShape& s) {
                                                       s.roundRect(KyRect{30, 40, 140, 110}, 25);
                                                   },
                                                   roundRectPath(30, 40, 140, 110, 25)},
                                           Outline{"quadTo",
                                                   [](KyShape& s) {
                                                       s.moveTo(KyPoint{20, 180});
                                                       // The end comes first here, while SVG's Q names the
                                                       // control first. In both, (100, 10) is the control
                                                       // and (180, 180) the end.
                                                       s.quadTo(KyPoint{180, 180}, KyPoint{100, 10});
                                                       s.closePath();
                                                   },
                                                   "M 20,180 Q 100,10 180,180 Z"}),
                         [](const ::testing::TestParamInfo<Outline>& info) { return std::string(info.param.name); });
