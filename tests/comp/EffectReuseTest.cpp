// An effect that lists its values for the frame keeps its output while its input picture, its
// values and its size stay the same; any change, an unknown input or an effect before it that
// does not list its values draws it again.
#include <gtest/gtest.h>

#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "gl/PictureVersion.h"
#include "gl/RenderTestUtil.h"

using namespace Orrin::Core;

namespace {

class CountingEffect : public RenderEffect {
public:
    CountingEffect(RenderLayer* layer, bool listsValues) : RenderEffect(layer), mListsValues(listsValues) {}
    std::string matchName() const override { return "Test_Counting"; }
    void drawSelf(GLTexture, const TimeUnit&) override { ++draws; }
    int draws = 0;
    float value = 1.0f;

protected:
    bool appendReuseKey(std::vector<double>& key) const override {
        key.push_back(value);
        return mListsValues;
    }

private:
    bool mListsValues;
};

class StillLayer : public RenderLayer {
public:
    using RenderLayer::RenderLayer;
    uint64_t sourcePictureVersion() override { return version; }
    uint64_t version = NewPictureVersion();
};

class EffectReuseTest : public kytest::RenderManagerTest {
protected:
    void SetUp() override {
        kytest::RenderManagerTest::SetUp();
        mLayer = std::make_unique<StillLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().setSourceSize(Vec2i(16, 8));
        mTexture = kytest::makeTextureRGBA(16, 8);
    }
    void TearDown() override {
        mLayer.reset();
        kytest::RenderManagerTest::TearDown();
    }
    void drawFrame(int64_t frame) { mLayer->draw(GLTexture(mTexture, false), TimeUnit(frame, 25.0)); }

    std::unique_ptr<StillLayer> mLayer;
    GLuint mTexture = 0;
};

TEST_F(EffectReuseTest, SteadyInputAndValuesDrawOnce) {
    auto* first = new CountingEffect(mLayer.get(), true);
    auto* second = new CountingEffect(mLayer.get(), true);
    mLayer->addEffect(first);
    mLayer->addEffect(second);
    for (int64_t frame = 0; frame < 4; ++frame) drawFrame(frame);
    EXPECT_EQ(first->draws, 1);
    EXPECT_EQ(second->draws, 1);
    const GLuint output = mLayer->getOutputTexture().id;
    EXPECT_NE(output, 0u);
    drawFrame(4);
    EXPECT_EQ(mLayer->getOutputTexture().id, output);
}

TEST_F(EffectReuseTest, AnyChangeDrawsAgain) {
    auto* first = new CountingEffect(mLayer.get(), true);
    auto* second = new CountingEffect(mLayer.get(), true);
    mLayer->addEffect(first);
    mLayer->addEffect(second);
    drawFrame(0);
    // A value of the first effect: both draw, the second because its input changed.
    first->value = 2.0f;
    drawFrame(1);
    EXPECT_EQ(first->draws, 2);
    EXPECT_EQ(second->draws, 2);
    // A value of the second effect only.
    second->value = 3.0f;
    drawFrame(2);
    EXPECT_EQ(first->draws, 2);
    EXPECT_EQ(second->draws, 3);
    // A new picture.
    mLayer->version = NewPictureVersion();
    drawFrame(3);
    EXPECT_EQ(first->draws, 3);
    EXPECT_EQ(second->draws, 4);
    // A new size.
    mLayer->layerSizeExtendData().setSourceSize(Vec2i(20, 8));
    drawFrame(4);
    EXPECT_EQ(first->draws, 4);
    // An unknown picture, every frame.
    mLayer->version = 0;
    drawFrame(5);
    drawFrame(6);
    EXPECT_EQ(first->draws, 6);
    EXPECT_EQ(second->draws, 7);
}

TEST_F(EffectReuseTest, EffectsThatDoNotListTheirValuesDrawEveryFrameAndSoDoThoseAfterThem) {
    auto* timed = new CountingEffect(mLayer.get(), false);
    auto* after = new CountingEffect(mLayer.get(), true);
    mLayer->addEffect(timed);
    mLayer->addEffect(after);
    for (int64_t frame = 0; frame < 3; ++frame) drawFrame(frame);
    EXPECT_EQ(timed->draws, 3);
    EXPECT_EQ(after->draws, 3);
}

TEST_F(EffectReuseTest, UnprepareForgetsTheKeptOutput) {
    auto* effect = new CountingEffect(mLayer.get(), true);
    mLayer->addEffect(effect);
    drawFrame(0);
    drawFrame(1);
    EXPECT_EQ(effect->draws, 1);
    mLayer->unprepare();
    drawFrame(2);
    EXPECT_EQ(effect->draws, 2);
    effect->unprepare();
    drawFrame(3);
    EXPECT_EQ(effect->draws, 3);
}

}  // namespace
