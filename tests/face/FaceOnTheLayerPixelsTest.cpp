// The face effects place a face where the layer's own pixels lie: the graph finds it in the
// layer's picture and a host hands its points in the layer's pixels; the beauty's half-size grid
// is laid from the layer's corner. On a canvas that earlier effects grew (a blur, a glow: the
// picture further in, transparent around it) or that the chain cut to the part the composition
// shows, the same layer pixels come out as on the layer's own canvas. A face stretched over the
// canvas, or a grid measured from its corner, moves with the canvas. Besides: the reshape and the
// smoothings draw alike at any ratio, the reshape from the part of its input its largest
// displacement reaches, and the skin retouch states the reach of its blur at the frame asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainScale.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "effects/ParamListJson.h"
#include "effects/PictureOnCanvas.h"
#include "face/FaceLandmarkDisplay.h"
#include "face/FaceReshape.h"
#include "face/FaceReshapeEffect.h"
#include "face/FaceStandIn.h"
#include "face/FaceSticker.h"
#include "face/FaceWarpReference.h"
#include "face/HostFace.h"
#include "render/RenderManager.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;
using namespace kytest;
using namespace kytest::facewarp;

namespace {

constexpr int kSide = kHostFaceSide;
// The part compared, in the layer's pixels: the middle of the face.
constexpr int kPartX = 36, kPartY = 40, kPartW = 56, kPartH = 56;

class FaceOnTheLayerPixelsTest : public FaceEffectTest {
protected:
    struct Canvas {
        const char* what;
        int x, y;  // where the layer's top-left lies in the canvas
        int width, height;
    };

    // The face effect of name, its faces and strengths set as the cases need.
    std::unique_ptr<RenderEffect> made(const std::string& name) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
        if (effect == nullptr) return nullptr;
        if (auto* warp = dynamic_cast<FaceWarpEffect*>(effect.get())) {
            warp->updateFaceSlimStrength(1.0f);
            warp->updateEyeEnlargeStrength(0.8f);
            warp->updateChinChangeStrength(1.0f);
            warp->updateMouthAdjustStrength(0.6f);
            warp->updateForeHeadStrength(1.0f);
        }
        const std::vector<float> face = hostFace();
        if (auto* host = dynamic_cast<FaceReshapeEffect*>(effect.get())) host->addFace(face.data(), face.size());
        if (auto* dots = dynamic_cast<FaceLandmarkDisplay*>(effect.get()))
            dots->updateLandmark(face.data(), face.size());
        return effect;
    }

    // The part of the layer drawn by the effect of name on canvas c.
    Picture drawnPart(const std::string& name, const Canvas& c, const Picture& picture) {
        setCanvas(Vec2i(c.width, c.height), Vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        std::unique_ptr<RenderEffect> effect = made(name);
        if (effect == nullptr) {
            ADD_FAILURE() << name << " is not registered";
            return Picture();
        }
        Vec2i size;
        const Picture out = drawEffect(
            *effect, texture(placedOnCanvas(picture, kSide, kSide, c.x, c.y, c.width, c.height), c.width, c.height), 0,
            &size);
        effect->unprepare();
        if (size != Vec2i(c.width, c.height)) {
            ADD_FAILURE() << c.what << ": the effect changed the canvas";
            return Picture();
        }
        return crop(out, size.x, kPartX + c.x, kPartY + c.y, kPartW, kPartH);
    }
};

TEST_F(FaceOnTheLayerPixelsTest, EveryFaceEffectDrawsTheSameLayerPixelsOnAnyCanvas) {
    ASSERT_TRUE(loadStandIn());
    const Picture picture = stripedRamp(kSide);
    makeFaceLayer(kSide, kSide, picture, 1);
    ASSERT_NE(mSource->faceLandmarkGraph(), 0);
    const Canvas own{"its own canvas", 0, 0, kSide, kSide};
    const std::vector<Canvas> canvases = {
        {"a canvas grown around it", 5, 3, kSide + 12, kSide + 7},
        {"a canvas grown further", 37, 21, kSide + 80, kSide + 50},
        {"a part cut around what is shown", -(kPartX - 23), -(kPartY - 21), kPartW + 48, kPartH + 44},
    };
    for (const char* name : {"WY_Face_ReShape_Mediapipe", "WY_Face_ReShape", "WY_Face_Landmark_Tessellation",
                             "WY_Face_Landmark_Display", "WY_Face_Beauty", "WY_Face_Touch"}) {
        SCOPED_TRACE(name);
        const Picture model = drawnPart(name, own, picture);
        ASSERT_FALSE(model.empty());
        // The effect drew something in the part: a face that left it would compare trivially.
        EXPECT_GT(meanAbsDifference(model, crop(picture, kSide, kPartX, kPartY, kPartW, kPartH), kPartW, kPartH,
                                    [](int, int) { return true; }),
                  1.0);
        for (const Canvas& c : canvases) {
            SCOPED_TRACE(c.what);
            const Picture part = drawnPart(name, c, picture);
            ASSERT_EQ(part.size(), model.size());
            EXPECT_LE(maxChannelDifference(part, model), 1);
        }
    }
}

// A sticker pinned to the face sits on the same layer pixels on a canvas grown around the layer.
TEST_F(FaceOnTheLayerPixelsTest, AStickerSitsOnTheSameLayerPixelsOnAGrownCanvas) {
    KY_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(loadStandIn());
    TempDir dir;
    ASSERT_TRUE(makeOrangeStickerPicture(dir));
    Config folder(std::string("{}"), dir.path() + "/");
    const Picture picture = stripedRamp(kSide);
    makeFaceLayer(kSide, kSide, picture, 1);
    const auto drawn = [&](const Canvas& c) {
        setCanvas(Vec2i(c.width, c.height), Vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        FaceSticker sticker(&layer());
        sticker.loadFromJson(json(kOrangeSticker), &folder);
        const Picture out = drawEffect(
            sticker, texture(placedOnCanvas(picture, kSide, kSide, c.x, c.y, c.width, c.height), c.width, c.height));
        sticker.unprepare();
        return crop(out, c.width, c.x, c.y, kSide, kSide);
    };
    const Picture model = drawn(Canvas{"its own canvas", 0, 0, kSide, kSide});
    EXPECT_GT(meanAbsDifference(model, picture, kSide, kSide, [](int, int) { return true; }), 1.0);
    EXPECT_LE(maxChannelDifference(drawn(Canvas{"a canvas grown around it", 21, 13, kSide + 40, kSide + 30}), model),
              1);
}

TEST_F(FaceOnTheLayerPixelsTest, TheReshapeAndTheSmoothingsDrawnSmallerAreTheFullPictureSeenSmaller) {
    ASSERT_TRUE(loadStandIn());
    const Picture picture = uvRamp(kSide, kSide);
    makeFaceLayer(kSide, kSide, picture, 1);
    for (const char* name : {"WY_Face_ReShape_Mediapipe", "WY_Face_ReShape", "WY_Face_Beauty", "WY_Face_Touch"}) {
        SCOPED_TRACE(name);
        canvas().resetToSourceSize();
        std::unique_ptr<RenderEffect> effect = made(name);
        ASSERT_NE(effect, nullptr);
        EXPECT_TRUE(effect->drawsAtAnyRatio());
        const Picture full = drawEffect(*effect, texture(picture, kSide, kSide));
        EXPECT_GT(meanAbsDifference(full, picture, kSide, kSide, [](int, int) { return true; }), 0.5);
        effect->unprepare();
        for (int oneIn : {2, 4}) {
            SCOPED_TRACE(oneIn);
            const int side = kSide / oneIn;
            const std::string area = "scale=" + std::to_string(side) + ":" + std::to_string(side) + ":flags=area";
            const Picture input = ffmpegFilter(picture, kSide, kSide, area);
            ASSERT_FALSE(input.empty()) << "ffmpeg is needed";
            canvas().resetToSourceSize();
            std::unique_ptr<RenderEffect> smallerEffect = made(name);
            Vec2i size;
            Picture smaller;
            {
                const EffectChainScale::Drawing drawing(mManager->getRenderSettings(), 1.0f / float(oneIn));
                smaller = drawEffect(*smallerEffect, texture(input, side, side), 0, &size);
            }
            smallerEffect->unprepare();
            ASSERT_EQ(size, Vec2i(side, side));
            // Seen as the composition shows a chain drawn smaller: two texels a pixel.
            const std::string seenArea =
                "scale=" + std::to_string(side / 2) + ":" + std::to_string(side / 2) + ":flags=area";
            const Picture seen = ffmpegFilter(smaller, side, side, seenArea);
            const Picture model = ffmpegFilter(full, kSide, kSide, seenArea);
            ASSERT_EQ(seen.size(), model.size());
            EXPECT_LE(meanAbsDifference(seen, model, side / 2, side / 2, [](int, int) { return true; }), 2.0);
        }
    }
}

// The chain draws a part of the reshape's canvas from the part of its input inputPartFor names:
// with the input cut to that part, and with the whole input and the output narrowed to the part
// (the canvas record's offset and content offset moved by the part's corner).
TEST_F(FaceOnTheLayerPixelsTest, TheReshapeDrawsAPartFromThePartOfItsInputItReads) {
    ASSERT_TRUE(loadStandIn());
    const Picture picture = stripedRamp(kSide);
    makeFaceLayer(kSide, kSide, picture, 1);
    const EffectChainCrop::Part output{kPartX, kPartY, 20, 24};
    for (const char* name : {"WY_Face_ReShape_Mediapipe", "WY_Face_ReShape"}) {
        SCOPED_TRACE(name);
        canvas().resetToSourceSize();
        std::unique_ptr<RenderEffect> effect = made(name);
        ASSERT_NE(effect, nullptr);
        const Picture full = drawEffect(*effect, texture(picture, kSide, kSide));
        const Picture model = crop(full, kSide, output.x, output.y, output.width, output.height);
        ASSERT_NE(model, crop(picture, kSide, output.x, output.y, output.width, output.height));
        canvas().resetToSourceSize();
        EffectChainCrop::Part input;
        ASSERT_TRUE(effect->inputPartFor(canvas(), output, input));
        // The part read holds the part drawn and saves some of the canvas.
        EXPECT_LE(input.x, output.x);
        EXPECT_LE(input.y, output.y);
        EXPECT_GE(input.x + input.width, output.x + output.width);
        EXPECT_GE(input.y + input.height, output.y + output.height);
        EXPECT_LT(int64_t(input.width) * input.height, int64_t(kSide) * kSide * 3 / 4);

        // The input cut to the part: the canvas is that part.
        setCanvas(Vec2i(input.width, input.height), Vec2(float(-input.x), float(-input.y)));
        Vec2i size;
        const Picture fromCut = drawEffect(
            *effect,
            texture(crop(picture, kSide, input.x, input.y, input.width, input.height), input.width, input.height), 0,
            &size);
        ASSERT_EQ(size, Vec2i(input.width, input.height));
        EXPECT_LE(
            maxChannelDifference(
                crop(fromCut, size.x, output.x - input.x, output.y - input.y, output.width, output.height), model),
            1);

        // The whole input, the output narrowed to the part.
        LayerSizeExtendData& data = canvas();
        data.resetToSourceSize();
        const Vec2 corner(float(output.x), float(output.y));
        data.extendedSize = Vec2i(output.width, output.height);
        data.offset -= corner;
        data.contentOffset -= corner;
        // Drawn as the chain draws it (drawEffect would take the content offset off).
        effect->draw(texture(picture, kSide, kSide), TimeUnit(int64_t(0), 25.0));
        const Picture narrowed = readBack(effect->getOutputTexture(), output.width, output.height);
        EXPECT_LE(maxChannelDifference(narrowed, model), 1);
        effect->unprepare();
    }
}

// The bound inputPartFor grows a part by holds every displacement of the warp model, for each
// warp alone, shrinking and magnifying, and all together.
TEST_F(FaceOnTheLayerPixelsTest, TheReshapesLargestDisplacementBoundsTheWarpModel) {
    makeLayer(kSide, kSide);
    FaceReshapeEffect effect(&layer());
    const std::vector<float> face = hostFace();
    effect.addFace(face.data(), face.size());
    const std::vector<double> model(face.begin(), face.end());
    struct Case {
        const char* what;
        Strengths s;
        double eye;
    };
    const auto only = [](double Strengths::*member, double value) {
        Strengths s;
        s.*member = value;
        return s;
    };
    Strengths all;
    all.shave = all.slim = all.chin = all.mouth = all.noseLength = all.noseWidth = all.forehead = 1.0;
    std::vector<Case> cases = {{"all", all, 1.0}, {"eyes shrunk", Strengths(), -1.5}};
    for (double value : {1.0, -1.0, 3.0}) {
        cases.push_back({"shave", only(&Strengths::shave, value), 0.0});
        cases.push_back({"slim", only(&Strengths::slim, value), 0.0});
        cases.push_back({"chin", only(&Strengths::chin, value), 0.0});
        cases.push_back({"mouth", only(&Strengths::mouth, value), 0.0});
        cases.push_back({"nose length", only(&Strengths::noseLength, value), 0.0});
        cases.push_back({"nose width", only(&Strengths::noseWidth, value), 0.0});
        cases.push_back({"forehead", only(&Strengths::forehead, value), 0.0});
        cases.push_back({"eyes", Strengths(), value});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effect.updateFaceShaveStrength(float(c.s.shave));
        effect.updateFaceSlimStrength(float(c.s.slim));
        effect.updateChinChangeStrength(float(c.s.chin));
        effect.updateMouthAdjustStrength(float(c.s.mouth));
        effect.updateNoseAdjustStrength(float(c.s.noseLength));
        effect.updateNoseWidthStrength(float(c.s.noseWidth));
        effect.updateForeHeadStrength(float(c.s.forehead));
        effect.updateEyeEnlargeStrength(float(c.eye));
        const double bound = effect.largestDisplacement(effect.faces()[0]);
        ASSERT_TRUE(std::isfinite(bound));
        double most = 0.0;
        for (double y = -20.0; y < kSide + 20; y += 0.5) {
            for (double x = -20.0; x < kSide + 20; x += 0.5) {
                const V p{x, y};
                most = std::max(most, dist(warp(p, {model}, kPoints68, c.s, c.eye), p));
            }
        }
        EXPECT_LE(most, bound + 1e-3);
    }
}

TEST_F(FaceOnTheLayerPixelsTest, TheSkinRetouchStatesItsBlursReachAtTheFrameAsked) {
    makeLayer(kSide, kSide);
    struct Case {
        int64_t frame;
        int reach;  // half the kernel: (amount - 1) / 2, truncated
    };
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect("WY_Face_Touch", &layer()));
    ASSERT_NE(effect, nullptr);
    effect->loadFromJson(json(paramListJson("WY_Face_Touch", {{1, 5, "[3, 29, 0, 12]", 4}})), mConfig.get());
    for (const Case& c : {Case{0, 1}, Case{1, 14}, Case{2, 0}, Case{3, 5}}) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(effect->chainReach(TimeUnit(c.frame, 25.0)), c.reach);
    }
    EXPECT_TRUE(effect->drawsAtAnyRatio());
}

}  // namespace
