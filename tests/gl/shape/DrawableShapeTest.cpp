// DrawableShape without painting: dirty rules of the setters, matrices and inverse scale, cache
// rebuild order and bounding boxes.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/PaintTestUtil.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapeStrokeCache.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

// Compares the raw elements one by one, so it relies on Mat4 storing them in glm's column-major
// order. A transposed matrix would fail here.
void expectMat(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.elements[i], e[i], tolerance) << "element " << i;
    }
}

glm::mat4 toGlm(const Mat4& m) { return glm::make_mat4(m.elements); }

// Owns the brushes and shapes that the tests hand to drawables as raw pointers. The members
// outlive each test body, so a drawable local to a test never holds a pointer to a destroyed one.
class DrawableShapeTest : public ::testing::Test {
protected:
    DrawableShapeTest()
        : mFill(Brush::solidColor(Color(1, 0, 0, 1))),
          mStroke(Brush::solidColor(Color(0, 1, 0, 1))),
          mOther(Brush::solidColor(Color(0, 0, 1, 1))),
          mSquare(Shape::createRect(0, 0, 10, 10)),
          mCircle(Shape::createCircle(50, 50, 20)) {}

    // A drawable with both brushes and the square, prepared once so that it is clean.
    std::unique_ptr<DrawableShape> preparedShape() {
        // All setters run before the one prepareForFrame call, which builds the caches and clears
        // the dirty flag. Tests can then attribute a later dirty flag to the single setter they
        // call.
        std::unique_ptr<DrawableShape> d(DrawableShape::create(nullptr, false));
        d->setFillBrush(mFill.get());
        d->setStrokeBrush(mStroke.get());
        d->setContentShape(mSquare.get());
        d->prepareForFrame(TimeUnit());
        EXPECT_FALSE(d->isShapeDirty());
        return d;
    }

    std::unique_ptr<Brush> mFill, mStroke, mOther;
    std::unique_ptr<Shape> mSquare, mCircle;
};

TEST_F(DrawableShapeTest, Defaults) {
    DrawableShape d(nullptr, false);
    EXPECT_EQ(d.getContentShape(), nullptr);
    EXPECT_EQ(d.getFillBrush(), nullptr);
    EXPECT_EQ(d.getStrokeBrush(), nullptr);
    EXPECT_FALSE(d.shouldInverseShape());
    EXPECT_FALSE(d.isAntiAlias());
    EXPECT_EQ(d.getInverseScale(), 1.0f);
    // Later tests build on this default: half of 3 is the 1.5 by which stroked bounding boxes
    // grow.
    EXPECT_EQ(d.getStrokeWidth(), 3.0f);
    EXPECT_EQ(d.getMiterLimit(), 10.0f);
    EXPECT_EQ(d.getJoinStyle(), DrawableShapeJoinMiter);
    EXPECT_EQ(d.getCapStyle(), DrawableShapeCapButt);
    EXPECT_EQ(d.getThirdTransform(), nullptr);
    EXPECT_EQ(d.getModelTransform(), Mat4(true));
    EXPECT_NE(d.getFillShapeCache(), nullptr);
    EXPECT_NE(d.getStrokeCache(), nullptr);
    EXPECT_EQ(d.getVertexBuffer()->getVertexCount(), 0);
    // A new drawable starts dirty, so its first preparation builds the caches without a setter
    // having to ask for it.
    EXPECT_TRUE(d.isShapeDirty());
    EXPECT_FALSE(d.useNewDestination());
    EXPECT_EQ(d.width(false), 0);
}

TEST_F(DrawableShapeTest, SettersMarkDirtyOnlyOnChange) {
    // One setter under test. The call in same repeats the value that preparedShape left in place
    // and must not dirty the drawable; changed passes a different value and must. An empty changed
    // means that no value of that setter is expected to dirty it.
    struct Case {
        std::string name;
        std::function<void(DrawableShape&)> same;
        std::function<void(DrawableShape&)> changed;
    };
    // The same values repeat the defaults and the preparedShape state, so they must follow if
    // either changes. Inverse scale is compared with a tolerance: 1 + 1e-6 differs from 1 as a
    // float yet counts as equal, while 1.00001 counts as a change. For stroke width, 3.0001 is
    // already a change.
    const std::vector<Case> cases = {
        {"content shape", [&](DrawableShape& d) { d.setContentShape(mSquare.get()); },
         [&](DrawableShape& d) { d.setContentShape(mCircle.get()); }},
        {"fill brush", [&](DrawableShape& d) { d.setFillBrush(mFill.get()); },
         [&](DrawableShape& d) { d.setFillBrush(mOther.get()); }},
        {"stroke brush", [&](DrawableShape& d) { d.setStrokeBrush(mStroke.get()); },
         [&](DrawableShape& d) { d.setStrokeBrush(nullptr); }},
        {"anti-alias", [](DrawableShape& d) { d.setAntiAlias(false); }, [](DrawableShape& d) { d.setAntiAlias(true); }},
        {"miter limit", [](DrawableShape& d) { d.setMiterLimit(10.0f); },
         [](DrawableShape& d) { d.setMiterLimit(4.0f); }},
        {"stroke width", [](DrawableShape& d) { d.setStrokeWidth(3.0f); },
         [](DrawableShape& d) { d.setStrokeWidth(3.0001f); }},
        {"cap", [](DrawableShape& d) { d.setLineCap(DrawableShapeCapButt); },
         [](DrawableShape& d) { d.setLineCap(DrawableShapeCapRound); }},
        {"join", [](DrawableShape& d) { d.setLineJoin(DrawableShapeJoinMiter); },
         [](DrawableShape& d) { d.setLineJoin(DrawableShapeJoinBevel); }},
        {"inverse scale", [](DrawableShape& d) { d.setInverseScale(1.0f + 1e-6f); },
         [](DrawableShape& d) { d.setInverseScale(1.00001f); }},
        {"inverse flag", [](DrawableShape& d) { d.setShapeInverse(true); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh drawable per case keeps one setter's effect from reaching the next.
        std::unique_ptr<DrawableShape> d = preparedShape();
        c.same(*d);
        EXPECT_FALSE(d->isShapeDirty());
        // An empty std::function converts to false, which skips this half for the inverse flag;
        // calling it would throw.
        if (c.changed) {
            c.changed(*d);
            EXPECT_TRUE(d->isShapeDirty());
            // The change must also be consumed: one preparation brings the drawable back to clean.
            d->prepareForFrame(TimeUnit());
            EXPECT_FALSE(d->isShapeDirty());
        }
    }
}

TEST_F(DrawableShapeTest, InverseFlagTakesEffectWithoutRetessellation) {
    std::unique_ptr<DrawableShape> d = preparedShape();
    const int fillStart = d->getFillShapeCache()->getVertexBlock()->start;
    // Cleared by hand so that a rewrite of the vertices in the next preparation would show up as a
    // dirty buffer.
    d->getVertexBuffer()->markDirty(false);
    d->setShapeInverse(true);
    EXPECT_TRUE(d->shouldInverseShape());
    d->prepareForFrame(TimeUnit());
    EXPECT_FALSE(d->getVertexBuffer()->isDirty());
    // The fill block also has to stay where it was, since a rebuild could have moved it.
    EXPECT_EQ(d->getFillShapeCache()->getVertexBlock()->start, fillStart);
}

TEST_F(DrawableShapeTest, MarkShapeDirtyRebuildsAfterAnInPlaceEdit) {
    std::unique_ptr<DrawableShape> d = preparedShape();
    // Edits the shape behind the drawable's back. The setters compare pointers, so a change inside
    // the same shape goes unnoticed until markShapeDirty is called.
    mSquare->translate(100, 0);
    d->prepareForFrame(TimeUnit());
    EXPECT_FLOAT_EQ(d->getBoundingBox().x, -1.5f);  // not rebuilt: the pointer did not change
    d->markShapeDirty();
    d->prepareForFrame(TimeUnit());
    // The square now starts at x = 100 and the stroke reaches 1.5 further out, hence 98.5.
    EXPECT_FLOAT_EQ(d->getBoundingBox().x, 98.5f);
}

TEST_F(DrawableShapeTest, PreparationRebuildsFillThenStroke) {
    std::unique_ptr<DrawableShape> d = preparedShape();
    ShapeFillCache* fill = d->getFillShapeCache();
    ShapeStrokeCache* stroke = d->getStrokeCache();
    EXPECT_EQ(fill->getVertexBlock()->start, 0);
    // Both caches write into one vertex buffer. The stroke block starting at the fill's size shows
    // that the fill was written first and that there is no gap between them.
    EXPECT_EQ(stroke->getVertexBlock()->start, fill->getVertexBlock()->size);
    // A stroke-only change still rebuilds both, fill first.
    d->setStrokeWidth(6.0f);
    d->prepareForFrame(TimeUnit());
    EXPECT_EQ(fill->getVertexBlock()->start, 0);
    EXPECT_EQ(stroke->getVertexBlock()->start, fill->getVertexBlock()->size);
    EXPECT_FLOAT_EQ(stroke->getCachedStrokeWidth(), 6.0f);
    // The total equals the two current blocks, so the rebuild replaced the old vertices. Appending
    // to them would leave a larger count.
    EXPECT_EQ(d->getVertexBuffer()->getVertexCount(), fill->getVertexBlock()->size + stroke->getVertexBlock()->size);
}

TEST_F(DrawableShapeTest, NoBrushPreparesNothingAndHasAnEmptyBox) {
    DrawableShape d(nullptr, false);
    d.setContentShape(mSquare.get());
    d.prepareForFrame(TimeUnit());
    // The flag clears even though there was nothing to build, so a drawable without brushes does
    // not stay dirty from frame to frame.
    EXPECT_FALSE(d.isShapeDirty());
    EXPECT_EQ(d.getVertexBuffer()->getVertexCount(), 0);
    EXPECT_EQ(d.getBoundingBox(), Rect());
}

TEST_F(DrawableShapeTest, BoundingBoxPrefersTheStroke) {
    DrawableShape d(nullptr, false);
    d.setContentShape(mSquare.get());
    d.setFillBrush(mFill.get());
    // Before any rebuild the cache reports the shape's own bounds.
    EXPECT_EQ(d.getBoundingBox(), Rect(0, 0, 10, 10));
    d.prepareForFrame(TimeUnit());
    EXPECT_EQ(d.getBoundingBox(), Rect(0, 0, 10, 10));  // fill without anti-aliasing
    // Adding the stroke switches the box from the fill's to the stroke's: the origin moves out by
    // 1.5 and each side grows by 2 * 1.5, from 10 to 13.
    d.setStrokeBrush(mStroke.get());
    d.prepareForFrame(TimeUnit());
    EXPECT_EQ(d.getBoundingBox(), Rect(-1.5f, -1.5f, 13, 13));  // the width-3 mitred stroke
}

TEST_F(DrawableShapeTest, MissingContentShapeWithABrushIsLoggedNotFatal) {
    DrawableShape d(nullptr, false);
    d.setFillBrush(mFill.get());
    d.setStrokeBrush(mStroke.get());
    d.prepareForFrame(TimeUnit());
    // A failed build clears the flag as well. Were it left set, later preparations would attempt
    // the same build again.
    EXPECT_FALSE(d.isShapeDirty());
    EXPECT_EQ(d.getVertexBuffer()->getVertexCount(), 0);
    EXPECT_EQ(d.getBoundingBox(), Rect());
}

TEST_F(DrawableShapeTest, DefaultProjectionIsTheCentredOrthographicOfTheSize) {
    DrawableShape d(nullptr, false);
    d.setWidth(200);
    d.setHeight(100);
    // Half of 200 by 100 gives the ranges -100 to 100 and -50 to 50, with the origin in the centre
    // of the drawable.
    const glm::mat4 ortho = glm::ortho(-100.0f, 100.0f, -50.0f, 50.0f, -1.0f, 100.0f);
    // Model is still the identity and no third transform is set, so the MVP equals the projection.
    // This call is also what creates the default projection, so the size has to be set before it.
    expectMat(d.getMVPTransform(), ortho, 1e-6f);
    // Created once: a later size change keeps it.
    d.setWidth(400);
    expectMat(d.getProjection(), ortho, 1e-6f);
    // An explicit projection replaces it.
    Mat4 p(true);
    p.setScale(2, 3, 4);
    d.setProjection(p);
    EXPECT_EQ(d.getProjection(), p);
}

TEST_F(DrawableShapeTest, PreparationCreatesTheDefaultProjection) {
    DrawableShape d(nullptr, false);
    d.setWidth(64);
    d.setHeight(32);
    d.prepareForFrame(TimeUnit());
    // Preparation has already fixed the projection at 64 by 32, so this change must not show. A
    // projection created only in getProjection would span -5 to 5 in x.
    d.setWidth(10);
    expectMat(d.getProjection(), glm::ortho(-32.0f, 32.0f, -16.0f, 16.0f, -1.0f, 100.0f), 1e-6f);
}

TEST_F(DrawableShapeTest, LocalTransformIsReExpressedInCentredCoordinates) {
    DrawableShape d(nullptr, false);
    d.setWidth(200);
    d.setHeight(100);
    // Scale 2 about the origin, then move by (10, 20) pixels (y down).
    d.setLocalTransform(Affine(2, 0, 0, 2, 10, 20));
    // The scale is about the canvas origin, which is a corner in centred coordinates, so the
    // model's translation is not simply (10, 20). Here it is (110, -70): x = 2 * -95 + 110 = -80
    // and y = 2 * 45 - 70 = 20.
    const glm::mat4 model = toGlm(d.getModelTransform());
    // A canvas point (x, y) is (x - w/2, h/2 - y) in centred coordinates; the model must map the
    // centred form of (5, 5) to the centred form of (2*5 + 10, 2*5 + 20).
    const glm::vec4 q = model * glm::vec4(5 - 100, 50 - 5, 0, 1);
    EXPECT_NEAR(q.x, 20 - 100, 1e-4f);
    EXPECT_NEAR(q.y, 50 - 30, 1e-4f);
    EXPECT_FLOAT_EQ(d.getInverseScale(), 0.5f);
    EXPECT_TRUE(d.isShapeDirty());

    // MVP = projection x model.
    const glm::mat4 ortho = glm::ortho(-100.0f, 100.0f, -50.0f, 50.0f, -1.0f, 100.0f);
    // The model is the rightmost factor and so acts on a vertex first.
    expectMat(d.getMVPTransform(), ortho * model, 1e-5f);
}

TEST_F(DrawableShapeTest, ThirdTransformEntersTheMvpAndTheInverseScale) {
    DrawableShape d(nullptr, false);
    d.setWidth(200);
    d.setHeight(100);
    d.setLocalTransform(Affine(2, 0, 0, 2, 0, 0));
    // The rotation is there to show that only the scale matters for the inverse scale: 2 from the
    // local transform times 4 from here gives 1 / 8, whatever the angle.
    const glm::mat4 third = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(4, 4, 1)), 0.5f, glm::vec3(0, 0, 1));
    Mat4 thirdMat(glm::value_ptr(third), true);
    d.setThirdTransform(thirdMat);
    ASSERT_NE(d.getThirdTransform(), nullptr);
    EXPECT_NEAR(d.getInverseScale(), 1.0f / 8.0f, 1e-6f);
    const glm::mat4 ortho = glm::ortho(-100.0f, 100.0f, -50.0f, 50.0f, -1.0f, 100.0f);
    // The third transform sits between projection and model, so it acts on vertices already in
    // centred coordinates.
    expectMat(d.getMVPTransform(), ortho * third * toGlm(d.getModelTransform()), 1e-5f);
    // Setting it again copies into the same matrix.
    const Mat4* before = d.getThirdTransform();
    d.setThirdTransform(Mat4(true));
    // The address must not change, so a pointer obtained earlier remains valid and sees the new
    // values. With the identity in place, the inverse scale falls back to the local 1 / 2.
    EXPECT_EQ(d.getThirdTransform(), before);
    EXPECT_FLOAT_EQ(d.getInverseScale(), 0.5f);
}

TEST_F(DrawableShapeTest, CollapsingTransformKeepsTheInverseScale) {
    DrawableShape d(nullptr, false);
    d.setWidth(200);
    d.setHeight(100);
    d.setLocalTransform(Affine(4, 0, 0, 4, 0, 0));
    EXPECT_FLOAT_EQ(d.getInverseScale(), 0.25f);
    // A zero scale has no finite inverse. The last usable value, 1 / 4, stays instead of an
    // infinity that would spread into sizes derived from it.
    d.setLocalTransform(Affine(0, 0, 0, 0, 0, 0));
    EXPECT_FLOAT_EQ(d.getInverseScale(), 0.25f);
}

// Separate fixture for the test that really draws and so needs a GL context. The tests above only
// prepare, and run without one.
class DrawableShapeGL : public kytest::GLTest {};

TEST_F(DrawableShapeGL, DrawSelfTurnsBlendingAndDepthTestOff) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0, 0, 1)));
    std::unique_ptr<Shape> square(Shape::createRect(0, 0, 10, 10));
    DrawableShape d(nullptr, false);
    d.setFillBrush(brush.get());
    d.setContentShape(square.get());
    // The painters draw into the bound framebuffer: give them one with a stencil.
    kytest::PaintTarget target(16, 16);
    // Both states are switched on first, so finding them off afterwards can only be the work of
    // draw. It does not restore them, which callers that need blending or depth testing must allow
    // for.
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    d.draw(GLTexture(), TimeUnit());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // No prepareForFrame call precedes the draw, so a clean flag and a filled buffer show that
    // draw prepares the shape itself.
    EXPECT_FALSE(d.isShapeDirty());
    EXPECT_GT(d.getVertexBuffer()->getVertexCount(), 0);
}

}  // namespace
