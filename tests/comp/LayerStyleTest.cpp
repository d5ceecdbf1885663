// The layer-style registry, loading of "layerStyles" (order by index, one style per index, unknown
// names logged) and the style chain drawn on headless GL.

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/CompTestUtil.h"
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

int gLiveStyles = 0;

// Paints the whole bound target in one colour; the index and colour come from the registration.
class PaintStyle : public RenderLayerStyle {
public:
    PaintStyle(RenderAVLayer* layer, uint32_t index, std::string name, float green)
        : RenderLayerStyle(layer, index), name_(std::move(name)), green_(green) {
        ++gLiveStyles;
    }
    PaintStyle(const PaintStyle& other) : RenderLayerStyle(other), name_(other.name_), green_(other.green_) {
        ++gLiveStyles;
    }
    ~PaintStyle() override { --gLiveStyles; }
    std::string matchName() const override { return name_; }
    void drawSelf(GLTexture, const TimeUnit&) override {
        glClearColor(0.0f, green_, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    std::string name_;
    float green_;
};

void* createA(RenderAVLayer* layer) { return new PaintStyle(layer, 5, "test/a", 1.0f); }
void* createB(RenderAVLayer* layer) { return new PaintStyle(layer, 5, "test/b", 0.5f); }
void* createC(RenderAVLayer* layer) { return new PaintStyle(layer, 1, "test/c", 0.25f); }
void* clonePaint(RenderLayerStyle* style, RenderAVLayer* layer) {
    auto* copy = new PaintStyle(*static_cast<PaintStyle*>(style));
    copy->setParent(layer);
    return copy;
}

class LayerStyleTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        RenderLayerStyleManager::registerLayerStyle("test/a", createA, clonePaint);
        RenderLayerStyleManager::registerLayerStyle("test/b", createB, clonePaint);
        RenderLayerStyleManager::registerLayerStyle("test/c", createC, clonePaint);
        config_ = std::make_unique<Config>(8, 4, 25.0, 10, "main", TemplateNormal);
        manager_ = std::make_unique<RenderManager>(config_.get(), false, 0u, -1);
        manager_->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    void TearDown() override {
        manager_.reset();
        config_.reset();
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kytest::GLTest::TearDown();
    }
    void solid(const std::string& key, std::array<uint8_t, 4> c) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 32; ++i) rgba.insert(rgba.end(), c.begin(), c.end());
        GLuint id = kytest::makeTextureRGBA(8, 4, rgba.data());
        textures_.push_back(id);
        new AVSource(key, manager_.get(), GLTexture(id, false), ColorFormatRGBA, 8, 4);
    }
    void load(const std::string& json) {
        rapidjson::Document d = kytest::parseJson(json);
        manager_->loadFromJson(d, config_.get());
    }
    std::unique_ptr<Config> config_;
    std::unique_ptr<RenderManager> manager_;
    std::vector<GLuint> textures_;
};

TEST_F(LayerStyleTest, RegistryCreatesAndClonesByName) {
    auto layer = std::make_unique<RenderAVLayer>(manager_.get());
    EXPECT_EQ(RenderLayerStyleManager::createLayerStyle("no such style", layer.get()), nullptr);
    std::unique_ptr<RenderLayerStyle> a(RenderLayerStyleManager::createLayerStyle("test/a", layer.get()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getIndex(), 5u);
    auto other = std::make_unique<RenderAVLayer>(manager_.get());
    std::unique_ptr<RenderLayerStyle> copy(RenderLayerStyleManager::cloneLayerStyle(a.get(), other.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "test/a");
    EXPECT_EQ(copy->parent(), other.get());
    // A second registration replaces the first.
    RenderLayerStyleManager::registerLayerStyle("test/a", createC, clonePaint);
    std::unique_ptr<RenderLayerStyle> replaced(RenderLayerStyleManager::createLayerStyle("test/a", layer.get()));
    EXPECT_EQ(replaced->getIndex(), 1u);
}

TEST_F(LayerStyleTest, LoadingOrdersByIndexKeepsTheFirstOfAnIndexAndDeletesTheOther) {
    const int before = gLiveStyles;
    std::string log = kytest::captureLog([&] {
        load(R"({"layers": [{"type": 1, "uuid": "L", "layerStyles": [
            {"name": "test/a"}, {"name": "test/b"}, {"name": "unknown/enabled"}, {"name": "test/c"}, {}]}]})");
    });
    EXPECT_NE(log.find("Can not find layer style named unknown/enabled"), std::string::npos) << log;
    auto* layer = static_cast<RenderAVLayer*>(manager_->layer("L"));
    ASSERT_EQ(layer->layerStyles().size(), 2u);
    EXPECT_EQ(layer->layerStyles()[0]->matchName(), "test/c");
    EXPECT_EQ(layer->layerStyles()[1]->matchName(), "test/a");
    // The dropped "test/b" was deleted at once: only the two kept styles live.
    EXPECT_EQ(gLiveStyles - before, 2);
    EXPECT_TRUE(layer->break3DDepthTest());
    manager_.reset();
    EXPECT_EQ(gLiveStyles, before);
}

// The last style paints green; the chain lays it on the red layer below at the layer's opacity.
TEST_F(LayerStyleTest, ChainLaysTheLastStageOnTheBackgroundAtTheLayerOpacity) {
    solid("red", {255, 0, 0, 255});
    solid("blue", {0, 0, 255, 255});
    load(R"({"layers": [{"type": 1, "source": "red", "range": [0, 10]},
        {"type": 1, "source": "blue", "range": [0, 10], "blend": 3, "transform": {"t": 0.5},
         "layerStyles": [{"name": "test/c"}, {"name": "test/a"}]}]})");
    manager_->contentLoaded();
    manager_->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    const std::vector<uint8_t> rgba = kytest::readTextureRGBA(manager_->getOutputTexture().id, 8, 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_NEAR(rgba[i], 128, 2);
        EXPECT_NEAR(rgba[i + 1], 128, 2);
        EXPECT_NEAR(rgba[i + 2], 0, 2);
        EXPECT_EQ(rgba[i + 3], 255);
    }
}

}  // namespace
