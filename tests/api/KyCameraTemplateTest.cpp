// The public camera template and the settings a template object hands on for it: opening only
// camera templates, the defaults, one delegate call per setter (only to the methods a delegate
// has), and the engine's settings records as a template bound to a camera feed leaves them,
// including beauty switched off for good when the camera template goes.
#include "api/template/KyCameraTemplate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundTemplate.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "render/CameraTemplateManager.h"
#include "render/RenderContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

namespace {

const char* kCameraTemplate = R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main", "description": "cam",
  "camera": {"camera_Key": "cam", "filling": 0, "loop_type": 1},
  "assets": [],
  "comps": [{"name": "main", "size": [480, 640], "fps": 25, "duration": 50, "bg": "#FF000000", "layers": [
    {"type": 1, "source": "cam", "range": [0, 0, 50], "transform": {"a": [0, 0], "p": [0, 0]}}]}]})";

const char* kNormalTemplate = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
  "comps": [{"name": "main", "size": [64, 64], "fps": 25, "duration": 10, "layers": []}]})";

// Records every call it receives.
class Recorder : public KyCameraTemplateDelegate {
public:
    void setEnableChromaKey(bool enable) override { calls.push_back(enable ? "key on" : "key off"); }
    void updateChromaSimilarity(float value) override { calls.push_back("similarity " + std::to_string(int(value))); }
    void updateBeauty() override { calls.push_back("beauty"); }
    void updateFaceReshape() override { calls.push_back("reshape"); }
    std::vector<std::string> calls;
};

class KyCameraTemplateTest : public ::testing::Test {
protected:
    std::shared_ptr<KyCameraTemplate> open() {
        return KyCameraTemplate::createWithFilePath(kytest::writeTemplate(mDir.file("cam"), kCameraTemplate));
    }
    kytest::TempDir mDir;
};

}  // namespace

TEST_F(KyCameraTemplateTest, OnlyCameraTemplatesOpenAndStartFromTheDefaults) {
    std::shared_ptr<KyCameraTemplate> normal;
    const std::string log = kytest::captureLog([&] {
        normal = KyCameraTemplate::createWithFilePath(kytest::writeTemplate(mDir.file("normal"), kNormalTemplate));
    });
    EXPECT_EQ(normal, nullptr);
    EXPECT_NE(log.find("config is not match"), std::string::npos);

    auto c = open();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name(), "cam");
    EXPECT_EQ(c->version(), "2.4.0");
    EXPECT_EQ(c->complexion(), 50);
    EXPECT_EQ(c->adjust(), 50);
    for (int v : {c->smallChin(), c->bigEye(), c->chinStrength(), c->smallFace(), c->smallMouth(), c->noseStrength(),
                  c->noseWidth(), c->foreHeadStrength()}) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(c->chromaSimilarity(), 70.0f);
    EXPECT_EQ(c->chromaSmoothness(), 50.0f);
    EXPECT_EQ(c->chromaSpillReduce(), 50.0f);
    EXPECT_EQ(c->chromaColor().green, 1.0);
    EXPECT_EQ(c->chromaColor().red, 0.0);
    EXPECT_FALSE(c->enableBeauty() || c->enableFaceReshape() || c->enableChromaKey());
}

TEST_F(KyCameraTemplateTest, EachSetterStoresThenTellsTheDelegateOnce) {
    auto c = open();
    ASSERT_TRUE(c);
    auto recorder = std::make_shared<Recorder>();
    c->setDelegate(recorder);
    c->setChromaSimilarity(40);
    EXPECT_EQ(c->chromaSimilarity(), 40.0f);
    EXPECT_EQ(c->chromaSmoothness(), 50.0f);
    c->setBigEye(30);
    c->setAdjust(10);
    c->setEnableChromaKey(true);
    // The recorder has no colour method: that change is only stored.
    c->setChromaColor({1, 0, 0, 1});
    EXPECT_EQ(c->chromaColor().red, 1.0);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"similarity 40", "reshape", "beauty", "key on"}));
}

TEST_F(KyCameraTemplateTest, TemplateHandsTheSettingsToTheEnginesRecords) {
    auto camera = std::make_shared<KyCamera>(0, 2, 0);
    camera->setFeedSource("pattern");
    auto t = KyTemplate::createWithSize(480, 640, 25, camera);
    auto session = kytest::bindTemplate(t);
    ASSERT_TRUE(session && session->renderContext());
    Orrin::Core::CameraTemplateManager& manager = *session->renderContext()->cameraTemplateManager();

    auto c = open();
    ASSERT_TRUE(c);
    c->setEnableBeauty(true);
    c->setComplexion(80);
    c->setBigEye(25);
    c->setEnableFaceReshape(true);
    c->setChromaSimilarity(70.9f);
    c->setChromaSpillReduce(12.5f);
    c->setEnableChromaKey(true);
    t->setCameraTemplate(c);
    EXPECT_EQ(manager.faceBeautySettings2().enabled, true);
    EXPECT_EQ(manager.faceBeautySettings2().complexion, 80u);
    EXPECT_EQ(manager.faceBeautySettings2().adjust, 50u);
    EXPECT_TRUE(manager.faceReshapeSettings().enabled);
    EXPECT_EQ(manager.faceReshapeSettings().bigEye, 25);
    EXPECT_TRUE(manager.chromaKeySettings().enabled);
    EXPECT_EQ(manager.chromaKeySettings().similarity, 70u) << "70.9 truncated";
    EXPECT_EQ(manager.chromaKeySettings().spillReduce, 12u);

    // Later changes go through the delegate the template became.
    c->setChromaSmoothness(33.3f);
    EXPECT_EQ(manager.chromaKeySettings().smoothness, 33u);
    c->setChromaColor({0, 0, 1, 1});
    EXPECT_EQ(manager.chromaKeySettings().keyColor.b, 1.0f);
    c->setEnableChromaKey(false);
    EXPECT_FALSE(manager.chromaKeySettings().enabled);

    // Without the camera template, beauty is off in the record the camera template set, not only in
    // the other one, and reshaping is off.
    t->setCameraTemplate(nullptr);
    EXPECT_FALSE(manager.faceBeautySettings2().enabled);
    EXPECT_FALSE(manager.faceBeautySettings().enabled);
    EXPECT_FALSE(manager.faceReshapeSettings().enabled);
    EXPECT_TRUE(c->delegate().expired()) << "no longer the camera template's delegate";
    session.reset();
}
