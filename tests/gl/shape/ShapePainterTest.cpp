// The shape painter on the real GL context, through DrawableShape: mode choice, stencil-then-cover
// fills (even-odd, inverted, anti-aliased), strokes, the stencil left behind, and brushes fed from
// their own fields.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/TimeUnit.h"
#include "gl/shape/Brush.h"
#include "gl/shape/BrushShader.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/PaintTestUtil.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapePainter.h"

using namespace Orrin::Core;

namespace {

// Width and height differ, so a mix-up of the two axes would show in the pixel checks.
constexpr int kW = 100;
constexpr int kH = 80;

struct Px {
    uint8_t r, g, b, a;
};

// Fixture for drawing into an offscreen target and reading it back. A test calls use() to set
// shape and brush, then draw(), then at(), which reads the copy taken by the latest draw(). Shapes
// and brushes stay owned by the test and must live as long as they are drawn.
class ShapePainterTest : public kytest::GLTest {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so that the target and the drawable
        // are created and released while the GL context is available.
        kytest::GLTest::SetUp();
        mTarget = std::make_unique<kytest::PaintTarget>(kW, kH);
        mDrawable.reset(DrawableShape::create(nullptr, false));
        mDrawable->setWidth(kW);
        mDrawable->setHeight(kH);
    }
    void TearDown() override {
        // Both objects are released before the base tear-down, and the default framebuffer is
        // bound again so that no later GL call depends on the deleted target.
        mDrawable.reset();
        mTarget.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kytest::GLTest::TearDown();
    }

    // Fills (or, with stroke, strokes) shape with brush.
    void use(Shape* shape, Brush* brush, bool stroke = false) {
        // Only one of the two brushes is set. With stroke = true the fill brush stays unset, and
        // so no fill painter is created.
        mDrawable->setContentShape(shape);
        if (stroke) {
            mDrawable->setStrokeBrush(brush);
        } else {
            mDrawable->setFillBrush(brush);
        }
    }
    void draw() {
        // Binds, draws and copies the pixels, but does not clear. A test that draws a second time
        // calls mTarget->clear() first, or the old picture would remain underneath.
        mTarget->bind();
        mDrawable->draw(GLTexture(), TimeUnit(static_cast<int64_t>(0), 25.0));
        mPixels = mTarget->pixels();
    }
    // Top-left canvas coordinates.
    Px at(int x, int y) const {
        // Rows are read back bottom-up, so y is flipped: canvas row 0 is row 79 of the buffer, and
        // pixel (0, 0) starts at byte 79 * 100 * 4 = 31600.
        const uint8_t* p = &mPixels[((kH - 1 - y) * kW + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<kytest::PaintTarget> mTarget;
    std::unique_ptr<DrawableShape> mDrawable;
    std::vector<uint8_t> mPixels;
};

TEST_F(ShapePainterTest, ModeFollowsContourCountAndConvexity) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0, 0, 1)));
    std::unique_ptr<Shape> one(Shape::createRect(10, 10, 20, 20));
    std::unique_ptr<Shape> two(Shape::createRect(10, 10, 20, 20));
    two->rect(50, 10, 20, 20);
    mDrawable->setFillBrush(brush.get());
    mDrawable->setStrokeBrush(brush.get());

    mDrawable->setContentShape(one.get());
    // Preparing a frame is enough to create the painters and choose their modes; nothing has to be
    // drawn for the checks that follow.
    mDrawable->prepareForFrame(TimeUnit());
    ASSERT_NE(mDrawable->getFillPainter(), nullptr);
    ASSERT_NE(mDrawable->getStrokePainter(), nullptr);
    EXPECT_EQ(mDrawable->getFillPainter()->mode(), ShapePainter::ConvexFill);
    EXPECT_EQ(mDrawable->getStrokePainter()->mode(), ShapePainter::Stroke);
    // The cover quad is two triangles, hence six vertices, and is counted for a convex fill as
    // well.
    EXPECT_EQ(mDrawable->getFillPainter()->coverCount(), 6);

    // Two contours use the stencil fill even when both are convex.
    mDrawable->setContentShape(two.get());
    // The painters follow the new content shape on the next preparation. Two separate convex
    // contours can still overlap in general, which a direct fill could not resolve by the even-odd
    // rule.
    mDrawable->prepareForFrame(TimeUnit());
    EXPECT_EQ(mDrawable->getFillPainter()->mode(), ShapePainter::StencilFill);
    EXPECT_FALSE(mDrawable->getFillPainter()->isEmpty());
}

TEST_F(ShapePainterTest, EmptyShapeDrawsNothing) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0, 0, 1)));
    std::unique_ptr<Shape> empty(Shape::create());
    use(empty.get(), brush.get());
    // A brush is enough for a painter to be created. With no contours to draw it reports itself
    // empty and must then leave GL state alone.
    mDrawable->prepareForFrame(TimeUnit());
    ASSERT_NE(mDrawable->getFillPainter(), nullptr);
    EXPECT_TRUE(mDrawable->getFillPainter()->isEmpty());
    glStencilMask(0x0F);  // a drawing painter would set it back to 0xFF
    draw();
    GLint mask = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    EXPECT_EQ(mask, 0x0F);
    // Puts the full mask back, since the write mask also limits what glClear can reach in the
    // stencil buffer.
    glStencilMask(0xFF);
    // Starts at 3 and steps by 4 to visit the alpha byte of each pixel.
    for (size_t i = 3; i < mPixels.size(); i += 4) ASSERT_EQ(mPixels[i], 0);
}

TEST_F(ShapePainterTest, SolidFillPaintsTheInsideAndLeavesTheStencil) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0.5f, 0, 1)));
    std::unique_ptr<Shape> rect(Shape::createRect(20, 10, 40, 30));
    use(rect.get(), brush.get());
    draw();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Half-open ranges, because a pixel is filled when its centre is inside: the rectangle
            // from 20 to 60 covers columns 20 to 59. Without anti-aliasing there are no partial
            // values on the edge.
            const bool inside = x >= 20 && x < 60 && y >= 10 && y < 40;
            const Px p = at(x, y);
            ASSERT_EQ(p.a, inside ? 255 : 0) << x << "," << y;
            if (inside) {
                // 0.5 * 255 is 127.5, which may be stored as 127 or 128, so green gets a tolerance
                // of one.
                ASSERT_TRUE(p.r == 255 && std::abs(p.g - 128) <= 1 && p.b == 0) << x << "," << y;
            }
        }
    }
    // GL state a fill leaves behind.
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    GLboolean colourMask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    EXPECT_TRUE(colourMask[3]);
    // The stencil holds the coverage.
    const auto coverage = kytest::stencilCoverage(mTarget->stencil(), kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 20 && x < 60 && y >= 10 && y < 40;
            // The coverage array has its rows bottom-up like the colour pixels, so it needs the
            // same flip as at().
            ASSERT_EQ(coverage[(kH - 1 - y) * kW + x], inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(ShapePainterTest, EvenOddOverlapAndInversion) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(0, 0, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(10, 10, 40, 40));
    shape->rect(30, 30, 40, 40);
    use(shape.get(), brush.get());
    const auto inFirst = [](int x, int y) { return x >= 10 && x < 50 && y >= 10 && y < 50; };
    const auto inSecond = [](int x, int y) { return x >= 30 && x < 70 && y >= 30 && y < 70; };
    draw();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Inside exactly one of the squares. A pixel such as (40, 40) lies in both, is crossed
            // twice and stays empty.
            const bool painted = inFirst(x, y) != inSecond(x, y);
            ASSERT_EQ(at(x, y).a, painted ? 255 : 0) << x << "," << y;
        }
    }
    // Inverted: everything outside the even-odd interior, including pixels beyond the cover quad.
    mDrawable->setShapeInverse(true);
    mTarget->clear();
    draw();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool painted = inFirst(x, y) == inSecond(x, y);
            ASSERT_EQ(at(x, y).a, painted ? 255 : 0) << x << "," << y;
            if (painted) {
                ASSERT_EQ(at(x, y).b, 255);
            }
        }
    }
}

TEST_F(ShapePainterTest, AntiAliasedEdgesAreSoftAndInsideStaysOpaque) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> circle(Shape::createCircle(50, 40, 30));
    use(circle.get(), brush.get());
    mDrawable->setAntiAlias(true);
    draw();
    int partial = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Distance from the pixel's centre to the circle's. The checks leave a band of 1.5
            // pixels on both sides of the radius 30 unchecked, since pixels there may be partly
            // covered.
            const float d = std::hypot(x + 0.5f - 50, y + 0.5f - 40);
            const uint8_t a = at(x, y).a;
            if (d < 28.5f) {
                ASSERT_EQ(a, 255) << x << "," << y;
            }
            if (d > 31.5f) {
                ASSERT_EQ(a, 0) << x << "," << y;
            }
            // Counts the partly covered pixels. With hard edges there would be none, and the two
            // range checks above would still pass.
            if (a > 0 && a < 255) ++partial;
        }
    }
    // A soft rim all round (circumference about 188 pixels).
    EXPECT_GT(partial, 100);
}

TEST_F(ShapePainterTest, StrokePaintsABandAroundTheLine) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(0, 1, 0, 1)));
    std::unique_ptr<Shape> line(Shape::createLine(10, 40, 90, 40));
    use(line.get(), brush.get(), true);
    mDrawable->setStrokeWidth(10);
    draw();
    ASSERT_NE(mDrawable->getStrokePainter(), nullptr);
    // Only a stroke brush was set, so the fill side has no painter at all.
    EXPECT_EQ(mDrawable->getFillPainter(), nullptr);
    // (10 * 0.5 + fringe 1) / inverse scale 1.
    EXPECT_FLOAT_EQ(mDrawable->getStrokePainter()->strokeMultiplier(), 6.0f);
    // The band reaches from y = 35 to 45. Row 36 is just inside, while 20 and 60 are well clear of
    // it. Two columns are left out at either end of the line, away from the caps.
    for (int x = 12; x < 88; ++x) {
        EXPECT_EQ(at(x, 40).a, 255) << x;
        EXPECT_EQ(at(x, 40).g, 255) << x;
        EXPECT_EQ(at(x, 36).a, 255) << x;
        EXPECT_EQ(at(x, 20).a, 0) << x;
        EXPECT_EQ(at(x, 60).a, 0) << x;
    }
}

TEST_F(ShapePainterTest, LinearGradientBrushFollowsItsRamp) {
    std::unique_ptr<Brush> brush(Brush::linearGradient(0, 0, kW, 0, Color(1, 0, 0, 1), Color(0, 0, 1, 1)));
    std::unique_ptr<Shape> rect(Shape::createRect(0, 0, kW, kH));
    use(rect.get(), brush.get());
    draw();
    for (int x = 0; x < kW; ++x) {
        float t = (x + 0.5f) / kW;
        // The ramp is eased with 3t² - 2t³ rather than linear. At x = 25, t = 0.255 becomes about
        // 0.162, so blue is near 41 where a linear ramp would give 65.
        t = t * t * (3 - 2 * t);
        // The gradient runs along x only, so a single row stands for the whole picture.
        const Px p = at(x, kH / 2);
        EXPECT_NEAR(p.r, 255 * (1 - t), 2) << x;
        EXPECT_NEAR(p.b, 255 * t, 2) << x;
        EXPECT_EQ(p.a, 255) << x;
    }
}

TEST_F(ShapePainterTest, MultiStopBrushIgnoresStopsPastTheTwentyFirst) {
    std::unique_ptr<Brush> brush(Brush::complexLinearGradient(0, 0, kW, 0));
    // 21 red stops, then green ones that must never show.
    for (int i = 0; i < 21; ++i) brush->complexGradientAddColorStop(Color(1, 0, 0, 1), i / 40.0f);
    // These lie between 0.525 and 0.725. If they were used, green would appear in the right half;
    // as they are dropped, the last red stop carries on to the right edge.
    for (int i = 21; i < 30; ++i) brush->complexGradientAddColorStop(Color(0, 1, 0, 1), i / 40.0f);
    std::unique_ptr<Shape> rect(Shape::createRect(0, 0, kW, kH));
    use(rect.get(), brush.get());
    draw();
    for (int x = 0; x < kW; ++x) {
        const Px p = at(x, kH / 2);
        ASSERT_EQ(p.r, 255) << x;
        ASSERT_EQ(p.g, 0) << x;
    }
}

TEST_F(ShapePainterTest, ImagePatternRepeatsAtItsExtent) {
    // A 4 x 2 texture, rows bottom-up.
    std::vector<uint8_t> texels(4 * 2 * 4);
    // Red rises by 30 and green falls by 20 per texel, so all eight differ by more than the
    // tolerance of one and a wrong texel can't pass.
    for (int i = 0; i < 8; ++i) {
        texels[i * 4 + 0] = static_cast<uint8_t>(30 * i);
        texels[i * 4 + 1] = static_cast<uint8_t>(200 - 20 * i);
        texels[i * 4 + 2] = 77;
        texels[i * 4 + 3] = 255;
    }
    const GLuint texture = kytest::makeTextureRGBA(4, 2, texels.data());
    std::unique_ptr<Brush> brush(Brush::imagePattern(GLTexture(texture, false), Vec2(4, 2), Rect(), 0, 1));
    std::unique_ptr<Shape> rect(Shape::createRect(0, 0, kW, kH));
    use(rect.get(), brush.get());
    // Placed at (0, 0), then shifted by one pixel to the right through the placement rectangle:
    // the painter maps canvas positions through the inverse of the brush transform.
    for (int shift : {0, 1}) {
        // Changes the brush object that is already in use, without another setFillBrush. The next
        // draw has to pick up the new placement from the brush itself.
        if (shift) brush->setImagePattern(GLTexture(texture, false), Vec2(4, 2), Rect(1, 0, 4, 2), 0, 1);
        mTarget->clear();
        draw();
        for (int row = 0; row < kH; ++row) {
            for (int x = 0; x < kW; ++x) {
                // Both the texture and the pixels are stored bottom-up, so the row needs no flip.
                // Adding 4 keeps the column from going negative: with a shift of 1, x = 0 gives (0
                // + 4 - 1) % 4 = 3, the last column of the repeat before.
                const uint8_t* want = &texels[((row % 2) * 4 + (x + 4 - shift) % 4) * 4];
                const uint8_t* got = &mPixels[(row * kW + x) * 4];
                ASSERT_TRUE(std::abs(got[0] - want[0]) <= 1 && std::abs(got[1] - want[1]) <= 1 && got[3] == 255)
                    << x << "," << row << " shift " << shift;
            }
        }
    }
    // The test created the texture and deletes it itself, after the last draw that samples it.
    glDeleteTextures(1, &texture);
}

// A shape alone is not visible content: with neither brush set, drawing creates no painters and
// the bounding box is empty, although the shape measures 20 x 20.
TEST_F(ShapePainterTest, NoBrushNoPainters) {
    std::unique_ptr<Shape> rect(Shape::createRect(10, 10, 20, 20));
    mDrawable->setContentShape(rect.get());
    draw();
    EXPECT_EQ(mDrawable->getFillPainter(), nullptr);
    EXPECT_EQ(mDrawable->getStrokePainter(), nullptr);
    EXPECT_TRUE(mDrawable->getBoundingBox().isEmpty());
    for (size_t i = 3; i < mPixels.size(); i += 4) ASSERT_EQ(mPixels[i], 0);
}

TEST_F(ShapePainterTest, ReplacedOrRemovedBrushIsNeverUsedAgain) {
    std::unique_ptr<Shape> rect(Shape::createRect(10, 10, 20, 20));
    std::unique_ptr<Brush> red(Brush::solidColor(Color(1, 0, 0, 1)));
    use(rect.get(), red.get());
    draw();
    EXPECT_EQ(at(15, 15).r, 255);
    // The caller swaps in a gradient and deletes the old brush: the painter follows.
    std::unique_ptr<Brush> gradient(Brush::linearGradient(10, 0, 30, 0, Color(0, 0, 1, 1), Color(0, 1, 0, 1)));
    // The new brush is set before the old one is freed, because the drawable holds only a raw
    // pointer. The painter from the first draw must also let go of the red brush.
    mDrawable->setFillBrush(gradient.get());
    red.reset();
    mTarget->clear();
    draw();
    EXPECT_EQ(mDrawable->getFillPainter()->brush(), gradient.get());
    // A gradient needs other shader features than a solid colour, so the paint shader must have
    // been chosen anew along with the brush.
    EXPECT_EQ(mDrawable->getFillPainter()->paintShader()->features(), 0x602);
    // The centre of column 10 is at t = 0.5 / 20 = 0.025, which the easing reduces to about 0.002,
    // so blue still rounds to 255. Column 29 mirrors this for green.
    EXPECT_EQ(at(10, 15).b, 255);
    EXPECT_EQ(at(29, 15).g, 255);
    EXPECT_EQ(at(15, 15).r, 0);
    // Without a fill brush nothing is filled any more.
    mDrawable->setFillBrush(nullptr);
    mTarget->clear();
    draw();
    for (size_t i = 3; i < mPixels.size(); i += 4) ASSERT_EQ(mPixels[i], 0);
}

TEST_F(ShapePainterTest, FillClearsStencilLeftBehindWithANarrowWriteMask) {
    // Old stencil values everywhere and a write mask some earlier drawing left at 0.
    glClearStencil(0xFF);
    glClear(GL_STENCIL_BUFFER_BIT);
    // The order matters: the clear above needs an open mask to put 0xFF into the buffer. From here
    // on glClear can't change the stencil until the painter widens the mask, and the clear value
    // is still 0xFF, so it must be set as well.
    glStencilMask(0x00);
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(10, 10, 20, 20));
    // Two contours select the stencil fill, the mode whose result depends on what the stencil held
    // before.
    shape->rect(50, 10, 20, 20);
    use(shape.get(), brush.get());
    draw();
    // The clear value is global GL state, so it is put back to 0 for whatever clears next.
    glClearStencil(0);
    EXPECT_EQ(at(20, 20).a, 255);
    // This point lies between the rectangles but inside the cover quad, which spans x from 9 to
    // 71. Leftover stencil values would paint it. The next point lies outside the quad.
    EXPECT_EQ(at(40, 20).a, 0);
    EXPECT_EQ(at(90, 70).a, 0);
}

TEST_F(ShapePainterTest, InverseToggleNeedsNoNewTessellation) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> rect(Shape::createRect(10, 10, 20, 20));
    use(rect.get(), brush.get());
    draw();
    // Drawing has tessellated the shape and cleared the dirty mark, so a mark found after the
    // toggle could only come from the toggle.
    EXPECT_FALSE(mDrawable->isShapeDirty());
    mDrawable->setShapeInverse(true);
    // Inversion is applied when painting, from the same vertices, so switching it must not mark
    // the shape for a rebuild. The draw below shows that the picture changes all the same.
    EXPECT_FALSE(mDrawable->isShapeDirty());
    mTarget->clear();
    draw();
    EXPECT_EQ(at(20, 20).a, 0);
    EXPECT_EQ(at(50, 50).a, 255);
    EXPECT_EQ(at(0, 0).a, 255);
}

}  // namespace
