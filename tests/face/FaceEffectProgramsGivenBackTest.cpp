// A face effect whose layer is hidden is unprepared and gives back the GL programs it built: a
// template whose layers come and go would otherwise hold a compiled program for every face layer
// it has drawn. Each face effect draws a face on a layer, is unprepared and draws again: the live
// programs go back to where they were before it drew, and the second drawing (its programs built
// again) is the first one.

#include <gtest/gtest.h>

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
#include "face/HostFace.h"
#include "gl/GLShader.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

constexpr int kSide = kHostFaceSide;

class FaceEffectProgramsGivenBackTest : public FaceEffectTest {};

TEST_F(FaceEffectProgramsGivenBackTest, EveryFaceEffectGivesBackItsProgramsWhenUnprepared) {
    KY_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(loadStandIn());
    TempDir dir;
    ASSERT_TRUE(makeOrangeStickerPicture(dir));
    Config folder(std::string("{}"), dir.path() + "/");
    const Picture picture = stripedRamp(kSide);
    makeFaceLayer(kSide, kSide, picture, 1);
    const std::vector<float> face = hostFace();
    // Each effect made with its face and strengths set.
    const auto made = [&](const std::string& name) -> std::unique_ptr<RenderEffect> {
        if (name == "sticker") {
            auto sticker = std::make_unique<FaceSticker>(&layer());
            sticker->loadFromJson(json(kOrangeSticker), &folder);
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
