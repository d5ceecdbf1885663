// The camera-template overlay: the loop rules of a template's main composition, a live feed fitted
// into a camera template (and over the whole output without one), pictures read back from GL,
// the settings records and their dirty bits, and what a template swap leaves behind.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/key/ChromaKeyEffect.h"
#include "face/FaceBeauty.h"
#include "face/FaceReshape.h"
#include "face/FaceTouch.h"
#include "platform/FaceLandmarkLibrary.h"
#include "render/CameraMainComp.h"
#include "render/CameraTemplateManager.h"
#include "render/OverlayContextTest.h"
#include "render/RenderContext.h"
#include "render/SyntheticFeed.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// ---- loop rules ----

CameraTemplateData camera(int loopType, bool loop, int start, int end, int loopNum, int interval) {
    CameraTemplateData c;
    c.loopType = loopType;
    c.loop = loop;
    c.startTime = start;
    c.endTime = end;
    c.loopNum = loopNum;
    c.interval = interval;
    return c;
}

TEST(CameraTemplateLoopTest, MainCompositionFramesFollowTheTemplatesLoopRules) {
    struct Case {
        const char* what;
        bool section;  // the template has a camera section
        CameraTemplateData data;
        int64_t duration;
        std::vector<std::pair<int64_t, int64_t>> frames;  // timeline frame -> composition frame
    } cases[] = {
        {"whole composition, no interval",
         true,
         camera(1, false, 0, 0, 0, 0),
         100,
         {{0, 0}, {57, 57}, {99, 99}, {100, 0}, {199, 99}, {250, 50}, {-1, 99}}},
        {"whole composition, interval 10: the last frame holds",
         true,
         camera(1, false, 0, 0, 0, 10),
         100,
         {{99, 99}, {100, 99}, {105, 99}, {109, 99}, {110, 0}, {219, 99}, {220, 0}}},
        {"endless segment 30..60",
         true,
         camera(0, true, 30, 60, 0, 0),
         100,
         {{0, 0}, {29, 29}, {30, 30}, {59, 59}, {60, 30}, {61, 31}, {89, 59}, {90, 30}, {1000, 40}}},
        {"endless segment, interval 5: the end frame holds",
         true,
         camera(0, true, 30, 60, 0, 5),
         100,
         {{59, 59}, {60, 60}, {64, 60}, {65, 30}, {99, 60}, {100, 30}}},
        {"segment played 1 + 1 times, then the tail",
         true,
         camera(2, false, 30, 60, 1, 0),
         100,
         {{0, 0}, {30, 30}, {59, 59}, {60, 30}, {89, 59}, {90, 30}, {91, 61}, {129, 99}, {130, 0}, {160, 30}}},
        {"segment played 1 + 2 times, interval 4",
         true,
         camera(2, false, 10, 20, 2, 4),
         30,
         // T = 30 + 14 x 2 = 58: lead-in 0..10, passes of 10 frames each followed by 4 frames of 20,
         // then the tail 21..29 at 49..57.
         {{10, 10}, {19, 19}, {20, 20}, {23, 20}, {24, 10}, {38, 10}, {48, 20}, {49, 21}, {57, 29}, {58, 0}}},
        {"no camera section: the composition repeats",
         false,
         CameraTemplateData(),
         40,
         {{0, 0}, {39, 39}, {40, 0}, {85, 5}, {-1, 39}}},
        {"zero duration leaves the frame", false, CameraTemplateData(), 0, {{7, 7}}},
        {"zero-length segment without interval: the end frame holds",
         true,
         camera(0, true, 5, 5, 0, 0),
         10,
         {{4, 4}, {5, 5}, {6, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [in, out] : c.frames) {
            EXPECT_EQ(CameraTemplateManager::loopedFrame(in, c.duration, c.section ? &c.data : nullptr), out)
                << "timeline frame " << in;
        }
    }
}

// Numbers a hostile template may carry: the result may be any frame (the composition keeps its
// time inside its duration), but nothing may overflow (checked by the sanitizer builds).
TEST(CameraTemplateLoopTest, ExtremeNumbersStayDefined) {
    const int big = std::numeric_limits<int>::max();
    const int small = std::numeric_limits<int>::min();
    for (const CameraTemplateData& c :
         {camera(0, false, small, big, big, big), camera(0, false, big, small, big, small),
          camera(1, false, 0, 0, 0, big), camera(0, true, small, big, 0, big)}) {
        for (int64_t f : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1} << 40}) {
            CameraTemplateManager::loopedFrame(f, 100, &c);
        }
    }
}

TEST(CameraTemplateValuesTest, SkinHueIsAFractionAndReshapeStrengthsAreScaled) {
    FaceBeautySettings touch;
    const std::vector<float> values = CameraTemplateManager::faceTouchValues(touch);
    ASSERT_EQ(values.size(), 6u);
    // The default hue of 5 hundredths is 0.05, not the 0 an integer division would give.
    EXPECT_FLOAT_EQ(values[5], 0.05f);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[4], 10.0f);
    FaceReshapeSettings reshape;
    reshape.smallChin = 25;
    reshape.smallMouth = 50;
    reshape.noseWidth = 25;
    const std::vector<float> strengths = CameraTemplateManager::faceReshapeValues(reshape);
    ASSERT_EQ(strengths.size(), 8u);
    EXPECT_FLOAT_EQ(strengths[0], 0.5f);
    EXPECT_FLOAT_EQ(strengths[4], 0.5f);
    EXPECT_FLOAT_EQ(strengths[6], -0.5f);
}

// ---- on GL ----

constexpr int kW = 720;
constexpr int kH = 1280;
constexpr uint32_t kGreen = 0x00FF00FF;
constexpr uint32_t kMagenta = 0xFF00FFFF;

std::string cameraTemplate(int filling) {
    return R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main",
      "camera": {"camera_Key": "cam", "filling": )" +
           std::to_string(filling) + R"(, "loop_type": 1},
      "assets": [],
      "comps": [
        {"name": "main", "size": [720, 1280], "fps": 25, "duration": 50, "bg": "#FF000000", "layers": [
          {"type": 1, "source": "cam", "range": [0, 0, 50], "transform": {"a": [0, 0], "p": [0, 0]}}]},
        {"name": "spare", "size": [16, 16], "fps": 25, "duration": 50, "layers": []}
      ]})";
}

class CameraTemplateTest : public kytest::OverlayContextTest {
protected:
    CameraTemplateTest() : OverlayContextTest(kW, kH) {}
    void SetUp() override {
        OverlayContextTest::SetUp();
        mManager = mContext->cameraTemplateManager();
    }

    kytest::SyntheticFeed mFeed{1280, 720, kGreen, kMagenta};
    kytest::SyntheticFeed mOtherFeed{640, 480, kMagenta, kMagenta};
    CameraTemplateManager* mManager = nullptr;
};

TEST_F(CameraTemplateTest, WithoutTemplateTheFeedCoversTheOutputCentred) {
    RenderAVLayer* output = mManager->outputLayer();
    ASSERT_NE(output, nullptr);
    // Made disabled at the front of the camera-template group.
    EXPECT_FALSE(output->enabled());
    EXPECT_EQ(mContext->layers()[mContext->groupRange(LayerGroupTypeCameraTemplate)[0]], output);

    mManager->setProvider(&mFeed);
    EXPECT_EQ(mManager->cameraSourceKey(), "camera_source___0");
    const std::vector<uint8_t> picture = drawAndRead();
    EXPECT_TRUE(output->enabled());
    EXPECT_EQ(output->avSource(), mContext->source("camera_source___0"));
    EXPECT_EQ(mManager->cameraLayers(), std::vector<RenderAVLayer*>{output});
    // max(720 / 1280, 1280 / 720): the feed covers the output.
    const float s = 1280.0f / 720.0f;
    EXPECT_FLOAT_EQ(output->getScale(0).x, s);
    EXPECT_FLOAT_EQ(output->getScale(0).y, s);
    EXPECT_FLOAT_EQ(output->getAnchor(0).x, 640.0f);
    EXPECT_FLOAT_EQ(output->getAnchor(0).y, 360.0f);
    EXPECT_FLOAT_EQ(output->getPosition(0).x, 360.0f);
    EXPECT_FLOAT_EQ(output->getPosition(0).y, 640.0f);
    // No camera effect until a setting asks for one.
    EXPECT_EQ(output->numEffects(), 0u);
    // The feed's halves meet at the output's centre column: green left of it, magenta right.
    EXPECT_EQ(pixel(picture, 40, 40), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(picture, 340, 640), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(picture, 380, 640), (std::vector<int>{255, 0, 255, 255}));
    EXPECT_EQ(pixel(picture, 700, 1250), (std::vector<int>{255, 0, 255, 255}));
}

TEST_F(CameraTemplateTest, ContainedFeedInAPortraitTemplateHasABlurredCoverBehindIt) {
    mManager->setProvider(&mFeed);
    std::unique_ptr<Config> tpl = loadTemplate(cameraTemplate(1));
    ASSERT_TRUE(tpl->isValid());
    bool loaded = false;
    ASSERT_TRUE(mManager->setTemplate(tpl.get(), [&] { loaded = true; }));
    EXPECT_FALSE(loaded);  // picked up by the next frame
    const std::vector<uint8_t> picture = drawAndRead();
    EXPECT_TRUE(loaded);
    ASSERT_NE(mManager->currentTemplate(), nullptr);
    EXPECT_TRUE(mManager->currentTemplate()->configContent().empty());  // released after loading

    const std::string mainName = tpl->mainCompName();
    RenderComp* main = mContext->comp(mainName);
    ASSERT_NE(main, nullptr);
    EXPECT_NE(dynamic_cast<CameraMainComp*>(main), nullptr);
    EXPECT_EQ(mManager->mainCompSourceKey(), mainName);
    EXPECT_EQ(mManager->outputLayer()->avSource(), mContext->source(mainName));
    EXPECT_EQ(mManager->outputLayer()->getScale(0).x, 1.0f);

    ASSERT_EQ(mManager->cameraLayers().size(), 1u);
    RenderAVLayer* cameraLayer = mManager->cameraLayers()[0];
    EXPECT_EQ(cameraLayer->avSource(), mContext->source("camera_source___0"));
    // Contain: min(720 / 1280, 1280 / 720).
    EXPECT_NEAR(cameraLayer->getScale(0).x, 0.5625f, 1e-6);
    EXPECT_FLOAT_EQ(cameraLayer->getAnchor(0).x, 640.0f);
    EXPECT_FLOAT_EQ(cameraLayer->getPosition(0).y, 640.0f);

    // The blurred cover is the first layer of the template group, beneath the camera layer.
    const std::vector<RenderLayer*> layers = main->layers();
    const std::vector<int> group = main->groupRange(LayerGroupTypeTemplate);
    ASSERT_EQ(group[1] - group[0], 2);
    auto* background = dynamic_cast<RenderAVLayer*>(layers[group[0]]);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(layers[group[0] + 1], cameraLayer);
    EXPECT_EQ(background->avSource(), mContext->source("camera_source___0"));
    EXPECT_NEAR(background->getScale(0).x, 1280.0f / 720.0f, 1e-5);
    auto* blur = dynamic_cast<GaussianBlurEffect*>(background->getEffectByName("WY_Gaussian_Blur"));
    ASSERT_NE(blur, nullptr);
    int64_t radius = 0;
    float sigma = 0.0f;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(20.0f, radius, sigma);
    EXPECT_EQ(blur->sigma(), sigma);
    EXPECT_EQ(blur->sampleRadius(), radius);

    // The picture: the sharp feed across the middle band (405 rows high), the blurred cover above
    // and below it where the template's black background would otherwise show.
    EXPECT_EQ(pixel(picture, 200, 640), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(picture, 520, 640), (std::vector<int>{255, 0, 255, 255}));
    EXPECT_EQ(pixel(picture, 100, 100), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(picture, 620, 1200), (std::vector<int>{255, 0, 255, 255}));
    // Where the halves meet, the cover is blurred (a mix) while the camera layer stays sharp.
    const std::vector<int> mixed = pixel(picture, 362, 100);
    EXPECT_GT(mixed[0], 40);
    EXPECT_GT(mixed[1], 40);
    const std::vector<int> sharp = pixel(picture, 366, 640);
    EXPECT_EQ(sharp, (std::vector<int>{255, 0, 255, 255}));
}

TEST_F(CameraTemplateTest, SettingsSetTwiceSetNoDirtyBitAndDrivesTheChromaKey) {
    mManager->setProvider(&mFeed);
    drawAndRead();
    EXPECT_EQ(mManager->dirtyFlags(), 0);
    ChromaKeySettings key = mManager->chromaKeySettings();
    key.enabled = true;
    key.similarity = 120;
    mManager->setChromaKeySettings(key);
    EXPECT_EQ(mManager->dirtyFlags(), CameraTemplateManager::DirtyChromaKey);
    drawAndRead();
    EXPECT_EQ(mManager->dirtyFlags(), 0);
    // The same record again: nothing to do.
    mManager->setChromaKeySettings(key);
    mManager->setFaceBeautySettings(FaceBeautySettings());
    mManager->setFaceBeautySettings2(FaceBeautySettings2());
    mManager->setFaceReshapeSettings(FaceReshapeSettings());
    EXPECT_EQ(mManager->dirtyFlags(), 0);

    auto* chroma = dynamic_cast<ChromaKeyEffect*>(mManager->outputLayer()->getEffectByName("WY_Chroma_Key"));
    ASSERT_NE(chroma, nullptr);
    EXPECT_EQ(chroma->similarity(), 120.0f);
    EXPECT_EQ(chroma->smoothness(), 50.0f);
    EXPECT_EQ(chroma->spillReduce(), 50.0f);

    // Skin retouch and beauty take the settings through their setters.
    FaceBeautySettings touch;
    touch.enabled = true;
    touch.blurAmount = 7;
    touch.whiten = 20;
    touch.redden = 10;
    touch.pinking = 5;
    touch.skinColorRange = 15;
    touch.skinHue = 8;
    mManager->setFaceBeautySettings(touch);
    FaceBeautySettings2 beautySettings;
    beautySettings.enabled = true;
    beautySettings.complexion = 30;
    beautySettings.adjust = 60;
    mManager->setFaceBeautySettings2(beautySettings);
    drawAndRead();
    auto* retouch = dynamic_cast<FaceTouch*>(mManager->outputLayer()->getEffectByName("WY_Face_Touch"));
    ASSERT_NE(retouch, nullptr);
    EXPECT_EQ(retouch->getBlurAmount(), 7.0f);
    EXPECT_EQ(retouch->getWhiten(), 20.0f);
    EXPECT_EQ(retouch->getRedden(), 10.0f);
    EXPECT_EQ(retouch->getPinking(), 5.0f);
    EXPECT_EQ(retouch->getSkinColorRange(), 15.0f);
    EXPECT_FLOAT_EQ(retouch->getSkinHue(), 0.08f);
    auto* beauty = dynamic_cast<FaceBeauty*>(mManager->outputLayer()->getEffectByName("WY_Face_Beauty"));
    ASSERT_NE(beauty, nullptr);
    EXPECT_EQ(beauty->complexionIntensity(), 30u);
    EXPECT_EQ(beauty->adjustIntensity(), 60u);
    touch.enabled = false;
    mManager->setFaceBeautySettings(touch);
    beautySettings.enabled = false;
    mManager->setFaceBeautySettings2(beautySettings);
    // Face reshaping adds the reshape with the scaled strengths; without a landmark library the
    // feed gets no graph, the reshape finds no face and the feed goes on unchanged.
    const std::vector<uint8_t> unshaped = drawAndRead();
    FaceReshapeSettings reshape;
    reshape.enabled = true;
    reshape.smallFace = 50;
    reshape.bigEye = 25;
    reshape.smallMouth = 50;
    reshape.noseWidth = 25;
    mManager->setFaceReshapeSettings(reshape);
    const std::vector<uint8_t> reshaped = drawAndRead();
    EXPECT_EQ(mManager->outputLayer()->numEffects(), 2u);
    auto* faces = dynamic_cast<FaceReshape*>(mManager->outputLayer()->getEffectByName("WY_Face_ReShape_Mediapipe"));
    ASSERT_NE(faces, nullptr);
    EXPECT_FLOAT_EQ(faces->faceSlimStrength(), 1.0f);
    EXPECT_FLOAT_EQ(faces->eyeEnlargeStrength(), 0.5f);
    EXPECT_FLOAT_EQ(faces->mouthAdjustStrength(), 0.5f);
    EXPECT_FLOAT_EQ(faces->noseWidthStrength(), -0.5f);
    EXPECT_EQ(mContext->source("camera_source___0")->faceLandmarkGraph(), 0);
    EXPECT_TRUE(faces->faces().empty());
    // The reshape says which part of its input the part shown reads, so the feed's chain is cut to
    // what the output shows: its texels are composited from the cut canvas, whose bilinear weights
    // round a level apart at most from the whole canvas's.
    ASSERT_EQ(reshaped.size(), unshaped.size());
    int largest = 0;
    for (size_t i = 0; i < reshaped.size(); ++i) {
        largest = std::max(largest, std::abs(static_cast<int>(reshaped[i]) - static_cast<int>(unshaped[i])));
    }
    EXPECT_LE(largest, 1);
    // New strengths reach the reshape already on the layer.
    reshape.smallFace = 25;
    mManager->setFaceReshapeSettings(reshape);
    drawAndRead();
    EXPECT_FLOAT_EQ(faces->faceSlimStrength(), 0.5f);
    EXPECT_EQ(mManager->outputLayer()->numEffects(), 2u);
    reshape.enabled = false;
    mManager->setFaceReshapeSettings(reshape);
    drawAndRead();
    EXPECT_EQ(mManager->outputLayer()->getEffectByName("WY_Face_ReShape_Mediapipe"), nullptr);

    key.enabled = false;
    mManager->setChromaKeySettings(key);
    drawAndRead();
    EXPECT_EQ(mManager->outputLayer()->getEffectByName("WY_Chroma_Key"), nullptr);
}

TEST_F(CameraTemplateTest, WithALandmarkLibraryTheReshapeReceivesTheFeedsFaces) {
    // The library goes after the feed's graph, which the context destroys with its sources.
    struct Unload {
        ~Unload() { FaceLandmarkLibrary::unload(); }
    } unload;
    ASSERT_TRUE(FaceLandmarkLibrary::load(KY_FACE_STANDIN));
    mManager->setProvider(&mFeed);
    drawAndRead();
    FaceReshapeSettings reshape;
    reshape.enabled = true;
    reshape.smallFace = 50;
    reshape.bigEye = 50;
    mManager->setFaceReshapeSettings(reshape);
    drawAndRead();
    AVSource* feed = mContext->source("camera_source___0");
    ASSERT_NE(feed, nullptr);
    EXPECT_NE(feed->faceLandmarkGraph(), 0);
    auto* faces = dynamic_cast<FaceReshape*>(mManager->outputLayer()->getEffectByName("WY_Face_ReShape_Mediapipe"));
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->faces().size(), 1u);
    // The stand-in's face lies in the middle of the 1280 x 720 feed.
    EXPECT_NEAR(faces->faces()[0].getLandmark(4).x, 640.0f, 1.0f);
    EXPECT_EQ(faces->faceSlimStrength(), 1.0f);
    reshape.enabled = false;
    mManager->setFaceReshapeSettings(reshape);
    drawAndRead();
    EXPECT_EQ(feed->faceLandmarkGraph(), 0);
}

TEST_F(CameraTemplateTest, RequestsWithoutFeedOrFitTemplateAreRefused) {
    std::unique_ptr<Config> tpl = loadTemplate(cameraTemplate(2));
    bool loaded = false;
    std::string log =
        kytest::captureLog([&] { EXPECT_FALSE(mManager->setTemplate(tpl.get(), [&] { loaded = true; })); });
    EXPECT_NE(log.find("no camera provider"), std::string::npos) << log;

    mManager->setProvider(&mFeed);
    Config notCamera(kW, kH, 25.0, 10, "x", TemplateNormal);
    EXPECT_FALSE(mManager->setTemplate(&notCamera, nullptr));
    EXPECT_FALSE(mManager->setTemplate(nullptr, nullptr));
    // Removing while nothing is loaded only clears the request; the feed is shown.
    drawAndRead();
    EXPECT_EQ(mManager->currentTemplate(), nullptr);
    EXPECT_TRUE(mManager->outputLayer()->enabled());
    EXPECT_FALSE(loaded);
}

TEST_F(CameraTemplateTest, SwapLoadsOnlyTheLastTemplateAndRemovalLeavesNothingBehind) {
    mManager->setProvider(&mFeed);
    drawAndRead();
    const size_t compsBefore = mContext->allComps().size();
    const size_t sourcesBefore = mContext->allSources().size();

    std::unique_ptr<Config> first = loadTemplate(cameraTemplate(0));
    std::unique_ptr<Config> second = loadTemplate(cameraTemplate(5));
    ASSERT_TRUE(mManager->setTemplate(first.get(), nullptr));
    ASSERT_TRUE(mManager->setTemplate(second.get(), nullptr));
    drawAndRead();
    EXPECT_EQ(mContext->comp(first->mainCompName()), nullptr);
    ASSERT_NE(mContext->comp(second->mainCompName()), nullptr);
    ASSERT_EQ(mManager->cameraLayers().size(), 1u);
    // Fit height: 1280 / 720.
    EXPECT_NEAR(mManager->cameraLayers()[0]->getScale(0).x, 1280.0f / 720.0f, 1e-5);
    EXPECT_EQ(mContext->allComps().size(), compsBefore + 2);

    ASSERT_FALSE(mManager->setTemplate(nullptr, nullptr));
    drawAndRead();
    EXPECT_EQ(mManager->currentTemplate(), nullptr);
    EXPECT_EQ(mContext->allComps().size(), compsBefore);
    EXPECT_EQ(mContext->allSources().size(), sourcesBefore);
    EXPECT_TRUE(mManager->outputLayer()->enabled());
    EXPECT_EQ(mManager->outputLayer()->avSource(), mContext->source("camera_source___0"));
}

TEST_F(CameraTemplateTest, TemplateWithoutMainCompositionShowsTheFeedAndKeepsNothing) {
    mManager->setProvider(&mFeed);
    drawAndRead();
    std::unique_ptr<Config> tpl = loadTemplate(cameraTemplate(1));
    // Another owner holds the main composition's name: the template's is not built.
    ASSERT_EQ(mContext->createPreComp(8, 8, 1, 25.0, tpl->mainCompName()), tpl->mainCompName());
    const size_t compsBefore = mContext->allComps().size();
    const size_t sourcesBefore = mContext->allSources().size();
    bool loaded = false;
    ASSERT_TRUE(mManager->setTemplate(tpl.get(), [&] { loaded = true; }));
    const std::string log = kytest::captureLog([&] { drawAndRead(); });
    EXPECT_NE(log.find("has no main composition"), std::string::npos) << log;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(mManager->currentTemplate(), nullptr);
    EXPECT_NE(log.find("is already registered"), std::string::npos) << log;
    EXPECT_EQ(mContext->allComps().size(), compsBefore);
    EXPECT_EQ(mContext->allSources().size(), sourcesBefore);
    EXPECT_EQ(mManager->cameraLayers(), std::vector<RenderAVLayer*>{mManager->outputLayer()});
}

TEST_F(CameraTemplateTest, ANewProviderIsShownByTheLayersOfTheOldOne) {
    mManager->setProvider(&mFeed);
    drawAndRead();
    // Kept by the fixture: a provider outlives the sources made over it.
    mManager->setProvider(&mOtherFeed);
    AVSource* now = mContext->source("camera_source___0");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(mManager->outputLayer()->avSource(), now);
    const std::vector<uint8_t> picture = drawAndRead();
    EXPECT_EQ(pixel(picture, 40, 40), (std::vector<int>{255, 0, 255, 255}));
}

}  // namespace
