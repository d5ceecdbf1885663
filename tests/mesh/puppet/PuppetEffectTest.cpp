#include "mesh/puppet/PuppetEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectHarness.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "gl/shape/Polygon.h"
#include "mesh/MeshTestUtil.h"
#include "mesh/puppet/PuppetMesh.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;
using kytest::Picture;

namespace {

class PuppetEffectTest : public kytest::EffectHarness {
protected:
    // An effect with one mesh on the 200 × 200 layer's outline, pinned left, top right and
    // bottom right.
    std::unique_ptr<PuppetEffect> pinnedSquare() {
        auto effect = std::make_unique<PuppetEffect>(&layer());
        const Polygon outline = meshtest::squareOutline(0, 200, 5);
        EXPECT_EQ(effect->addMesh(&outline), 0u);
        effect->addControlPoint(0, 20, 100);
        effect->addControlPoint(0, 180, 40);
        effect->addControlPoint(0, 180, 160);
        effect->commitMeshes();
        return effect;
    }

    static int drawElementsCalls;
    static int bufferDataCalls;
    static void (*realDrawElements)(GLenum, GLsizei, GLenum, const void*);
    static void (*realBufferData)(GLenum, GLsizeiptr, const void*, GLenum);
    static void countingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
        ++drawElementsCalls;
        realDrawElements(mode, count, type, indices);
    }
    static void countingBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        ++bufferDataCalls;
        realBufferData(target, size, data, usage);
    }
};

int PuppetEffectTest::drawElementsCalls = 0;
int PuppetEffectTest::bufferDataCalls = 0;
void (*PuppetEffectTest::realDrawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
void (*PuppetEffectTest::realBufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;

}  // namespace

TEST_F(PuppetEffectTest, NoPinMovedDrawsTheInputInsideTheSourceRectangle) {
    makeLayer(200, 200);
    auto effect = pinnedSquare();
    EXPECT_EQ(effect->matchName(), "ADBE ARAP");
    EXPECT_TRUE(effect->hasAnimation());
    for (bool flipped : {false, true}) {
        for (const Picture& input : {kytest::checkerboard(200, 200, 10), kytest::uvRamp(200, 200)}) {
            canvas().resetToSourceSize();
            Vec2i size;
            const Picture out = drawEffect(*effect, texture(input, 200, 200, flipped), 0, &size);
            // The widened outline grows the canvas by the margin on every side.
            const int margin = static_cast<int>(PuppetMesh::kContourMargin);
            // (Truncated: the deformer's rounding may leave it a pixel short.)
            ASSERT_NEAR(size.x, 200 + 2 * margin, 1);
            ASSERT_NEAR(size.y, 200 + 2 * margin, 1);
            EXPECT_NEAR(canvas().offset.x, margin, 1e-3);
            EXPECT_NEAR(canvas().offset.y, margin, 1e-3);
            const Picture inside = kytest::crop(out, size.x, margin, margin, 200, 200);
            EXPECT_GT(kytest::psnr(inside, input), 35.0) << "flipped " << flipped;
            // Outside the picture the widened mesh shows nothing.
            EXPECT_EQ(out[(static_cast<size_t>(size.y / 2) * size.x + 2) * 4 + 3], 0);
        }
    }
}

TEST_F(PuppetEffectTest, PullingAPinPastTheEdgeGrowsTheCanvasByTheOverhangAndTheOtherPinsHold) {
    makeLayer(200, 200);
    auto effect = pinnedSquare();
    const Rect rest = effect->meshBounds();
    EXPECT_NEAR(rest.x, -PuppetMesh::kContourMargin, 0.5);

    // The left pin pulled 10 pixels beyond the mesh's left edge.
    const Vec2 pulled(rest.x - 10.0f, 100.0f);
    effect->updateControlPoint(0, 0, pulled);
    EXPECT_EQ(effect->getControlPointLocation(0, 0), pulled);
    canvas().resetToSourceSize();
    Vec2i size;
    const Picture out = drawEffect(*effect, texture(kytest::uvRamp(200, 200), 200, 200), 0, &size);
    // The part of the mesh beyond the pin goes with it: the overhang is the whole box's.
    const Rect box = effect->meshBounds();
    EXPECT_LT(box.x, pulled.x);
    EXPECT_EQ(canvas().offset, Vec2(-box.x, -box.y));
    EXPECT_EQ(canvas().contentOffset, canvas().offset);  // the shift from an unshifted canvas
    EXPECT_EQ(canvas().extendedSize, Vec2i(static_cast<int>(box.width), static_cast<int>(box.height)));
    EXPECT_EQ(size, canvas().extendedSize);
    EXPECT_GT(box.getRight(), 200.0f);  // the right side stays covered

    // Where a point of the layer (x, y) is drawn, read back as the ramp position it shows.
    const auto shownAt = [&](float x, float y) {
        const int px = static_cast<int>(std::lround(x + canvas().offset.x));
        const int py = static_cast<int>(std::lround(y + canvas().offset.y));
        return kytest::rampSource(&out[(static_cast<size_t>(py) * size.x + px) * 4], 200, 200);
    };
    // The pulled pin shows its own picture point; the pins that hold show theirs.
    const kytest::Point atPulled = shownAt(pulled.x, pulled.y);
    EXPECT_NEAR(atPulled.x, 20.0, 2.0);
    EXPECT_NEAR(atPulled.y, 100.0, 2.0);
    for (const Vec2& pin : {Vec2(180, 40), Vec2(180, 160)}) {
        const kytest::Point shown = shownAt(pin.x, pin.y);
        EXPECT_NEAR(shown.x, pin.x, 2.0);
        EXPECT_NEAR(shown.y, pin.y, 2.0);
    }
    // The displacement dies away from the pulled pin towards the pins that hold.
    double previous = 1e9;
    for (float x = 0.0f; x <= 180.0f; x += 20.0f) {
        const double moved = shownAt(x, 100.0f).x - x;
        EXPECT_LE(moved, previous + 1.0) << x;
        previous = moved;
    }
    EXPECT_GT(shownAt(0.0f, 100.0f).x, 30.0);
}

TEST_F(PuppetEffectTest, WithoutMeshesNothingGrowsAndTheOutputIsTransparent) {
    makeLayer(64, 48);
    PuppetEffect effect(&layer());
    LayerSizeExtendData data;
    data.reset(Vec2i(64, 48));
    EXPECT_FALSE(effect.willExtendLayerSize(data, 0));
    EXPECT_EQ(effect.getControlPointCount(3), 0u);
    EXPECT_EQ(effect.getControlPointLocation(3, 0), Vec2());
    effect.addControlPoint(3, 1, 1);
    effect.updateControlPoint(3, 0, Vec2(1, 1));
    effect.updateMesh(3);
    EXPECT_EQ(effect.mesh(0), nullptr);
    Vec2i size;
    const Picture out = drawEffect(effect, texture(kytest::checkerboard(64, 48, 8), 64, 48), 0, &size);
    EXPECT_EQ(size, Vec2i(64, 48));
    for (uint8_t byte : out) ASSERT_EQ(byte, 0);
}

TEST_F(PuppetEffectTest, AMeshExactlyOnTheLayerAndSpecialLayersDoNotGrow) {
    makeLayer(200, 200);
    {
        PuppetEffect effect(&layer());
        const float margin = PuppetMesh::kContourMargin;
        const Polygon inset = meshtest::squareOutline(margin, 200 - 2 * margin, 5);
        effect.addMesh(&inset);
        effect.commitMeshes();
        EXPECT_EQ(effect.meshBounds(), Rect(0, 0, 200, 200));
        LayerSizeExtendData data;
        data.reset(Vec2i(200, 200));
        EXPECT_FALSE(effect.willExtendLayerSize(data, 0));
    }
    for (int64_t type : {int64_t{0x20000}, int64_t{0x200}}) {
        RenderLayer special(mManager.get(), type, false);
        PuppetEffect effect(&special);
        const Polygon outline = meshtest::squareOutline(0, 200, 5);
        effect.addMesh(&outline);
        effect.commitMeshes();
        LayerSizeExtendData data;
        data.reset(Vec2i(200, 200));
        EXPECT_FALSE(effect.willExtendLayerSize(data, 0)) << type;
        EXPECT_EQ(data.extendedSize, Vec2i(200, 200));
    }
}

TEST_F(PuppetEffectTest, HalfResolutionScalesTheMeshWithTheCanvas) {
    makeLayer(200, 200, 50);
    auto effect = pinnedSquare();
    const Picture input = kytest::checkerboard(100, 100, 5);
    Vec2i size;
    const Picture out = drawEffect(*effect, texture(input, 100, 100), 0, &size);
    ASSERT_EQ(size, Vec2i(116, 116));
    EXPECT_GT(kytest::psnr(kytest::crop(out, size.x, 8, 8, 100, 100), input), 30.0);
}

TEST_F(PuppetEffectTest, TheMeshDrawsThroughTheEntryPointTableAndUploadsOnlyAfterAMove) {
    makeLayer(200, 200);
    auto effect = pinnedSquare();
    auto* gl = Driver::GL();
    realDrawElements = gl->glDrawElements;
    realBufferData = gl->glBufferData;
    gl->glDrawElements = countingDrawElements;
    gl->glBufferData = countingBufferData;
    // Put back however the test ends.
    struct Restore {
        OpenGLSuite* gl;
        ~Restore() {
            gl->glDrawElements = realDrawElements;
            gl->glBufferData = realBufferData;
        }
    } restore{gl};
    drawElementsCalls = bufferDataCalls = 0;
    const GLTexture input = texture(kytest::checkerboard(200, 200, 10), 200, 200);
    drawEffect(*effect, input);
    EXPECT_EQ(drawElementsCalls, 1);
    EXPECT_EQ(bufferDataCalls, 2);  // vertices and indices
    canvas().resetToSourceSize();
    drawEffect(*effect, input);
    EXPECT_EQ(drawElementsCalls, 2);
    EXPECT_EQ(bufferDataCalls, 2);  // nothing moved
    effect->updateControlPoint(0, 1, Vec2(185, 30));
    canvas().resetToSourceSize();
    drawEffect(*effect, input);
    EXPECT_EQ(bufferDataCalls, 3);  // the vertices again, the indices never
    // Released with the target; the next draw makes both buffers again.
    effect->unprepare();
    canvas().resetToSourceSize();
    drawEffect(*effect, input);
    EXPECT_EQ(bufferDataCalls, 5);
    EXPECT_EQ(drawElementsCalls, 4);
}

// A hidden layer's puppet gives back its program (a few MiB of compiled code on a software
// rasterizer, kept otherwise for every puppet a template has drawn) and draws the same again.
TEST_F(PuppetEffectTest, UnpreparedItGivesBackItsProgramAndDrawsTheSameAgain) {
    makeLayer(200, 200);
    auto effect = pinnedSquare();
    effect->updateControlPoint(0, 1, Vec2(170, 30));
    const GLTexture input = texture(kytest::uvRamp(200, 200), 200, 200);
    const int64_t before = GLShader::liveProgramCount();
    const Picture once = drawEffect(*effect, input);
    EXPECT_GT(GLShader::liveProgramCount(), before);
    effect->unprepare();
    EXPECT_EQ(GLShader::liveProgramCount(), before);
    canvas().resetToSourceSize();
    EXPECT_EQ(drawEffect(*effect, input), once);
    effect->unprepare();
    EXPECT_EQ(GLShader::liveProgramCount(), before);
}
