// A face effect whose layer is hidden is unprepared and gives back the GL programs it built: a
// template whose layers come and go would otherwise hold a compiled program for every face layer
// it has drawn. Each face effect draws a face on a layer, is unprepared and draws again: the live
// programs go back to where they were before it drew, and the second drawing (its programs built
// again) is the first one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "face/FaceLandmarkDisplay.h"
#include "face/FaceReshapeEffect.h"
#include "face/FaceStandIn.h"
#include "face/FaceSticker.h"
#include "face/FaceWarpEffect.h"
#include "gl/GLShader.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

constexpr int kSide = 128;

// A 68-point face on a 128 layer: an oval with the eyes, the nose, the mouth and the chin where
// the warps read them.
std::vector<float> hostFace() {
    std::vector<float> f(136);
    for (int k = 0; k < 68; ++k) {
        f[2 * k] = 64.0f + 44.0f * std::cos(k * 0.0924f);
        f[2 * k + 1] = 66.0f + 52.0f * std::sin(k * 0.0924f);
    }
    const auto set = [&](int k, float x, float y) { f[2 * k] = x, f[2 * k + 1] = y; };
    set(36, 36, 50), set(39, 54, 50), set(42, 74, 50), set(45, 92, 50);
    set(48, 44, 90), set(54, 84, 90), set(51, 64, 80), set(57, 64, 102);
    set(31, 56, 74), set(35, 72, 74), set(30, 64, 68), set(33, 64, 76), set(29, 64, 58);
    set(28, 64, 52), set(2, 26, 74), set(14, 102, 74), set(5, 36, 100), set(11, 92, 100);
    set(6, 48, 112), set(10, 80, 112), set(8, 64, 120), set(19, 42, 40), set(24, 86, 40);
    set(0, 20, 44), set(16, 108, 44);
    return f;
}

// Position in red and green, stripes in blue.
Picture stripedRamp() {
    Picture out = uvRamp(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) out[size_t((y * kSide + x) * 4 + 2)] = (x + y) % 8 < 4 ? 30 : 230;
    }
    return out;
}

class FaceEffectProgramsGivenBackTest : public FaceEffectTest {};

TEST_F(FaceEffectProgramsGivenBackTest, EveryFaceEffectGivesBackItsProgramsWhenUnprepared) {
    KY_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(loadStandIn());
    TempDir dir;
    ASSERT_EQ(runCommand("convert -size 32x32 xc:'#FF8000' '" + dir.file("s.png") + "'"), 0);
    Config folder(std::string("{}"), dir.path() + "/");
    const Picture picture = stripedRamp();
    makeFaceLayer(kSide, kSide, picture, 1);
    const std::vector<float> face = hostFace();
    // Each effect made with its face and strengths set.
    const auto made = [&](const std::string& name) -> std::unique_ptr<RenderEffect> {
        if (name == "sticker") {
            auto sticker = std::make_unique<FaceSticker>(&layer());
            sticker->loadFromJson(json(R"({"items": [{"position": 1, "name": "s.png", "width": 32, "height": 32,
                                                      "duration": 0}]})"),
                                  &folder);
            return sticker;
        }
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
        if (auto* warp = dynamic_cast<FaceWarpEffect*>(effect.get())) {
            warp->updateFaceSlimStrength(1.0f);
            warp->updateEyeEnlargeStrength(0.8f);
            warp->updateChinChangeStrength(1.0f);
        }
        if (auto* host = dynamic_cast<FaceReshapeEffect*>(effect.get())) host->addFace(face.data(), face.size());
        if (auto* dots = dynamic_cast<FaceLandmarkDisplay*>(effect.get())) {
            dots->updateLandmark(face.data(), face.size());
        }
        return effect;
    };
    const auto drawn = [&](RenderEffect& effect) {
        canvas().resetToSourceSize();
        return drawEffect(effect, texture(picture, kSide, kSide));
    };
    for (const char* name : {"WY_Face_ReShape_Mediapipe", "WY_Face_ReShape", "WY_Face_Landmark_Tessellation",
                             "WY_Face_Landmark_Display", "WY_Face_Beauty", "WY_Face_Touch", "sticker"}) {
        SCOPED_TRACE(name);
        // A first one builds what the drawing shares; gone with it, the live programs are the baseline.
        {
            std::unique_ptr<RenderEffect> first = made(name);
            ASSERT_NE(first, nullptr);
            drawn(*first);
            first->unprepare();
        }
        const int64_t before = GLShader::liveProgramCount();
        std::unique_ptr<RenderEffect> effect = made(name);
        const Picture once = drawn(*effect);
        EXPECT_NE(once, picture) << "the effect drew nothing";
        EXPECT_GT(GLShader::liveProgramCount(), before);
        effect->unprepare();
        EXPECT_EQ(GLShader::liveProgramCount(), before) << "programs kept by an unprepared effect";
        EXPECT_EQ(drawn(*effect), once);
        effect->unprepare();
        EXPECT_EQ(GLShader::liveProgramCount(), before);
    }
}

}  // namespace
