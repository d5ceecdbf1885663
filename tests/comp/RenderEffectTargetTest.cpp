/*
 * Runs effects on a GL context and checks the size of the target each one draws into. An
 * independent effect uses its own width and height scaled by the manager's ratio, while an effect
 * on a layer follows the layer's canvas. The second test draws a whole layer, where one effect
 * enlarges the canvas and shifts the layer's matrix before a pass-through hands its texture on.
 */
#include <gtest/gtest.h>

#include "comp/PassThroughEffect.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "gl/RenderTestUtil.h"

using namespace Orrin::Core;

namespace {

class SizedEffect : public RenderEffect {
public:
    using RenderEffect::RenderEffect;
    std::string matchName() const override { return "Test_Sized"; }
};

class GrowingEffect : public RenderEffect {
public:
    using RenderEffect::RenderEffect;
    std::string matchName() const override { return "Test_Growing"; }
    void prepareForFrame(const TimeUnit& time) override {
        // The canvas has to grow before the base call, which sizes the target from it; the other
        // way round the target would have the old size.
        willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
        RenderEffect::prepareForFrame(time);
    }
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t) override {
        data.extendedSize = data.sizeBeforeEffect + Vec2i(8, 4);
        data.offset += Vec2(4, 2);
        data.contentOffset = Vec2(4, 2);
        return true;
    }
};

using RenderEffectTargetTest = kytest::RenderManagerTest;

TEST_F(RenderEffectTargetTest, TargetFollowsTheRatioAndTheLayerCanvas) {
    makeManager(64, 32, 50);
    SizedEffect independent(mManager.get(), true);
    independent.setWidth(300);
    independent.setHeight(200);
    independent.prepareForFrame(TimeUnit(int64_t(0), 25.0));
    ASSERT_NE(independent.getDestination(), nullptr);
    // The ratio of 50 is a percentage: 300 by 200 becomes 150 by 100.
    EXPECT_EQ(independent.getDestination()->width(), 150);
    EXPECT_EQ(independent.getDestination()->height(), 100);
    GLRenderDestination* first = independent.getDestination();
    independent.prepareForFrame(TimeUnit(int64_t(1), 25.0));
    // With the size unchanged, the second frame keeps the target of the first.
    EXPECT_EQ(independent.getDestination(), first);

    makeManager(64, 32, 100);
    RenderLayer layer(mManager.get(), 0, false);
    layer.layerSizeExtendData().reset(Vec2i(1100, 700));
    SizedEffect inChain(&layer);
    EXPECT_FALSE(inChain.isIndependent());
    inChain.prepareForFrame(TimeUnit(int64_t(0), 25.0));
    ASSERT_NE(inChain.getDestination(), nullptr);
    // The canvas decides, even where it is far larger than the manager's 64 by 32.
    EXPECT_EQ(inChain.getDestination()->width(), 1100);
    EXPECT_EQ(inChain.getDestination()->height(), 700);
    layer.layerSizeExtendData().reset(Vec2i(10, 20));
    inChain.prepareForFrame(TimeUnit(int64_t(0), 25.0));
    // A smaller canvas also shrinks the target; it does not stay at the largest size used.
    EXPECT_EQ(inChain.getDestination()->width(), 10);
    EXPECT_EQ(inChain.getDestination()->height(), 20);
}

TEST_F(RenderEffectTargetTest, ChainGrowsTheCanvasAndShiftsTheLocalMatrix) {
    RenderLayer layer(mManager.get(), 0, false);
    layer.layerSizeExtendData().reset(Vec2i(16, 8));
    layer.addEffect(new GrowingEffect(&layer));
    layer.addEffect(new PassThroughEffect(&layer, "WY_Glow"));  // passes through, as a name without a class does
    const GLuint texture = kytest::makeTextureRGBA(16, 8);
    layer.draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
    // 16 by 8 plus the growth of 8 by 4; the pass-through adds nothing.
    EXPECT_EQ(layer.layerSizeExtendData().extendedSize, Vec2i(24, 12));
    EXPECT_EQ(layer.width(false), 24);
    // The matrix moves by minus the offset of 4 and 2, so the content keeps its place while the
    // canvas gains room on each side.
    EXPECT_FLOAT_EQ(layer.getLayerLocalAETransform().elements[12], -4.0f);
    EXPECT_FLOAT_EQ(layer.getLayerLocalAETransform().elements[13], -2.0f);
    // The pass-through hands on what the growing effect drew.
    EXPECT_EQ(layer.getOutputTexture().id, layer.getEffectByIndex(0)->getOutputTexture().id);
    EXPECT_NE(layer.getOutputTexture().id, 0u);
    // A second frame undoes the previous shift before shifting again.
    layer.draw(GLTexture(texture, false), TimeUnit(int64_t(1), 25.0));
    // If the shifts added up, this would be -8 by now.
    EXPECT_FLOAT_EQ(layer.getLayerLocalAETransform().elements[12], -4.0f);
    layer.unprepare();
    glDeleteTextures(1, &texture);
}

}  // namespace
