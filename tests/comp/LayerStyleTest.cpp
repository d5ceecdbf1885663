// The layer-style registry, loading of "layerStyles" (order by index, one style per index, unknown
// names logged) and the style chain drawn on headless GL.

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/CompGLTest.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayerStyle.h"
#include "comp/RenderLayerStyleManager.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// Number of PaintStyle objects alive, which lets a test see when a style is really deleted.
int gLiveStyles = 0;

// Paints the whole bound target in one colour; the index and colour come from the registration.
class PaintStyle : public RenderLayerStyle {
public:
    PaintStyle(RenderAVLayer* layer, uint32_t index, std::string name, float green)
        : RenderLayerStyle(layer, index), mName(std::move(name)), mGreen(green) {
        ++gLiveStyles;
    }
    // Written out so that copies are counted too; with the default copy the destructor would take
    // off more than was added.
    PaintStyle(const PaintStyle& other) : RenderLayerStyle(other), mName(other.mName), mGreen(other.mGreen) {
        ++gLiveStyles;
    }
    ~PaintStyle() override { --gLiveStyles; }
    std::string matchName() const override { return mName; }
    void drawSelf(GLTexture, const TimeUnit&) override {
        glClearColor(0.0f, mGreen, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear colour is state of the whole GL context, so it goes back to transparent black
        // or later clears would come out green.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    std::string mName;
    float mGreen;
};

// A and B share index 5, so only one of them can stay on a layer. C has index 1 and sorts ahead of
// A even when it is listed after it.
void* createA(RenderAVLayer* layer) { return new PaintStyle(layer, 5, "test/a", 1.0f); }
void* createB(RenderAVLayer* layer) { return new PaintStyle(layer, 5, "test/b", 0.5f); }
void* createC(RenderAVLayer* layer) { return new PaintStyle(layer, 1, "test/c", 0.25f); }
void* clonePaint(RenderLayerStyle* style, RenderAVLayer* layer) {
    // The cast is valid because this function is registered only for names whose create function
    // makes a PaintStyle.
    auto* copy = new PaintStyle(*static_cast<PaintStyle*>(style));
    copy->setParent(layer);
    return copy;
}

class LayerStyleTest : public kytest::CompGLTest {
protected:
    // Registers again before each test because the table is static and outlives the fixture: one
    // test puts createC under "test/a", and this puts createA back.
    void SetUp() override {
        kytest::CompGLTest::SetUp();
        RenderLayerStyleManager::registerLayerStyle("test/a", createA, clonePaint);
        RenderLayerStyleManager::registerLayerStyle("test/b", createB, clonePaint);
        RenderLayerStyleManager::registerLayerStyle("test/c", createC, clonePaint);
        make(8, 4, true);
    }
    void solid(const std::string& key, std::array<uint8_t, 4> c) {
        std::vector<uint8_t> rgba;
        // 32 is the number of pixels in the 8 by 4 texture, each of them four bytes.
        for (int i = 0; i < 32; ++i) rgba.insert(rgba.end(), c.begin(), c.end());
        textureSource(key, rgba, 8, 4);
    }
    void load(const std::string& json) { kytest::CompGLTest::load(mManager.get(), json); }
};

TEST_F(LayerStyleTest, RegistryCreatesAndClonesByName) {
    auto layer = std::make_unique<RenderAVLayer>(mManager.get());
    EXPECT_EQ(RenderLayerStyleManager::createLayerStyle("no such style", layer.get()), nullptr);
    std::unique_ptr<RenderLayerStyle> a(RenderLayerStyleManager::createLayerStyle("test/a", layer.get()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getIndex(), 5u);
    auto other = std::make_unique<RenderAVLayer>(mManager.get());
    std::unique_ptr<RenderLayerStyle> copy(RenderLayerStyleManager::cloneLayerStyle(a.get(), other.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "test/a");
    // The clone belongs to the layer passed in, not to the one its source was made for.
    EXPECT_EQ(copy->parent(), other.get());
    // A second registration replaces the first.
    RenderLayerStyleManager::registerLayerStyle("test/a", createC, clonePaint);
    std::unique_ptr<RenderLayerStyle> replaced(RenderLayerStyleManager::createLayerStyle("test/a", layer.get()));
    // Index 1 comes from createC, although the name asked for is still "test/a".
    EXPECT_EQ(replaced->getIndex(), 1u);
}

TEST_F(LayerStyleTest, LoadingOrdersByIndexKeepsTheFirstOfAnIndexAndDeletesTheOther) {
    // The checks use the difference from this count, so styles alive elsewhere would not disturb
    // them.
    const int before = gLiveStyles;
    std::string log = kytest::captureLog([&] {
        load(R"({"layers": [{"type": 1, "uuid": "L", "layerStyles": [
            {"name": "test/a"}, {"name": "test/b"}, {"name": "unknown/enabled"}, {"name": "test/c"}, {}]}]})");
    });
    EXPECT_NE(log.find("Can not find layer style named unknown/enabled"), std::string::npos) << log;
    auto* layer = static_cast<RenderAVLayer*>(mManager->layer("L"));
    // Two of the five entries stay: "test/a" takes index 5, "test/b" finds it taken, the unknown
    // name is logged, "test/c" takes index 1 and the empty entry adds nothing.
    ASSERT_EQ(layer->layerStyles().size(), 2u);
    EXPECT_EQ(layer->layerStyles()[0]->matchName(), "test/c");
    EXPECT_EQ(layer->layerStyles()[1]->matchName(), "test/a");
    // The dropped "test/b" was deleted at once: only the two kept styles live.
    EXPECT_EQ(gLiveStyles - before, 2);
    EXPECT_TRUE(layer->break3DDepthTest());
    // Deletes the layer along with its styles, so the layer pointer must not be used after this.
    mManager.reset();
    EXPECT_EQ(gLiveStyles, before);
}

// The last style paints green; the chain lays it on the red layer below at the layer's opacity.
TEST_F(LayerStyleTest, ChainLaysTheLastStageOnTheBackgroundAtTheLayerOpacity) {
    solid("red", {255, 0, 0, 255});
    solid("blue", {0, 0, 255, 255});
    load(R"({"layers": [{"type": 1, "source": "red", "range": [0, 10]},
        {"type": 1, "source": "blue", "range": [0, 10], "blend": 3, "transform": {"t": 0.5},
         "layerStyles": [{"name": "test/c"}, {"name": "test/a"}]}]})");
    mManager->contentLoaded();
    mManager->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    const std::vector<uint8_t> rgba = kytest::readTextureRGBA(mManager->getOutputTexture().id, 8, 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Full green at opacity 0.5 over opaque red gives 127.5 in both channels, hence 128 within
        // 2. Had "test/c" come last, green would be only about 32. Blue stays 0 because the styles
        // paint over the layer's own picture.
        EXPECT_NEAR(rgba[i], 128, 2);
        EXPECT_NEAR(rgba[i + 1], 128, 2);
        EXPECT_NEAR(rgba[i + 2], 0, 2);
        EXPECT_EQ(rgba[i + 3], 255);
    }
}

}  // namespace
