// A layer that is hidden is unprepared, and an unprepared effect gives back the GL programs it
// built: a template whose layers come and go (scenes of layers of their own) would otherwise hold
// a compiled program for every layer it has drawn until the template is closed (a few MiB of
// generated code each on a software rasterizer). Every effect of the registry is drawn on a layer,
// unprepared, and drawn again: the live programs go back to where they were before it drew, and
// its second drawing (its programs built again) is the first one.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/color/MultiColorAdjustEffect.h"
#include "gl/GLShader.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 48;
constexpr int kH = 32;

// A picture with soft waves, a hard square and transparent corners, premultiplied.
Picture testPicture() {
    Picture out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool corner = (x < 4 || x >= kW - 4) && (y < 4 || y >= kH - 4);
            const bool square = x >= 20 && x < 28 && y >= 12 && y < 20;
            const uint8_t a = corner ? 0 : 255;
            out.push_back(corner ? 0 : static_cast<uint8_t>(40 + (x * 5) % 200));
            out.push_back(corner ? 0 : static_cast<uint8_t>(60 + (y * 7) % 180));
            out.push_back(corner ? 0 : (square ? 250 : 30));
            out.push_back(a);
        }
    }
    return out;
}

// A Bezier patch over the layer with its top-right corner pulled in and its tangents bent.
constexpr const char* kBentPatch =
    "[-4, -2, 14, -6, 34, 2, 44, 4, 50, 12, 52, 22, 52, 34, 34, 30, 14, 38, -4, 34, -8, 22, 0, 10]";

// Values for the effects whose defaults draw nothing or pass their input through.
const std::map<std::string, std::string>& parameters() {
    static const std::map<std::string, std::string> table = {
        {"ADBE Gaussian Blur 2", R"("data": 4)"},
        {"ADBE Gaussian Blur", R"("data": 4)"},
        {"ADBE Fast Blur", R"("data": 4)"},
        {"ADBE Box Blur2", R"("data": 4)"},
        {"WY_Gaussian_Blur", R"("data": 4)"},
        {"WY_Glow", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 40},
                                {"param_index": 3, "type": 5, "frames": 1, "value": 80},
                                {"param_index": 4, "type": 10, "frames": 1, "value": 2}])"},
        {"ADBE Tile", R"("data": [24, 16, 100, 100, 300, 300, 0, 0, 0])"},
        {"ADBE Motion Blur", R"("data": [30, 4])"},
        {"WY_Bilateral_Blur", R"("data": 5)"},
        {"WY_Super_Mosaic", R"("data": [1, 8, 1, 0, 1, 0, 0, 0, 1, 30, 0, 20, 1])"},
        {"ADBE Corner Pin", R"("data": [-10, -5, 55, 2, -3, 40, 50, 35])"},
        {"CC Power Pin", R"("data": [-10, -5, 55, 2, -3, 40, 50, 35])"},
        {"WY_Corner_Pin", R"("data": [-10, -5, 55, 2, -3, 40, 50, 35])"},
        {"ADBE BEZMESH", std::string(R"("data": {"corner": )") + kBentPatch + "}"},
        {"WY_Bezier_Warp", std::string(R"("data": {"corner": )") + kBentPatch + "}"},
        {"ADBE Venetian Blinds", R"("data": [50, 0, 8, 0])"},
        {"WY_Linear_Wipe", R"("data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": 1, "value": 40},
                                       {"name": "Feather", "param_index": 0, "type": 10, "frames": 1, "value": 12},
                                       {"name": "Feather Type", "param_index": 0, "type": 10, "frames": 1, "value": 1}])"},
    };
    return table;
}

class EffectProgramsGivenBackTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    std::unique_ptr<RenderEffect> made(const std::string& name) {
        std::unique_ptr<RenderEffect> effect = madeWithValues(name, parameters());
        if (effect == nullptr) return nullptr;
        // Its values are set by the host, not loaded.
        if (auto* multi = dynamic_cast<MultiColorAdjustEffect*>(effect.get())) {
            multi->setValueForSetting(MultiColorAdjustEffect::Settings::Contrast, 0.2f);
        }
        return effect;
    }

    Picture drawn(RenderEffect& effect, const Picture& picture) {
        canvas().resetToSourceSize();
        return drawEffect(effect, texture(picture, kW, kH), 0);
    }
};

TEST_F(EffectProgramsGivenBackTest, EveryEffectGivesBackItsProgramsWhenUnprepared) {
    const Picture picture = testPicture();
    for (const std::string& name : RenderEffectManager::knownMatchNames()) {
        SCOPED_TRACE(name);
        // A first effect of the kind builds whatever the layer's drawing shares (the harness's
        // own passes, shared programs): gone with it, the live programs are the baseline.
        {
            std::unique_ptr<RenderEffect> first = made(name);
            ASSERT_NE(first, nullptr);
            drawn(*first, picture);
            first->unprepare();
        }
        const int64_t before = GLShader::liveProgramCount();
        std::unique_ptr<RenderEffect> effect = made(name);
        const Picture once = drawn(*effect, picture);
        // Only those that need other layers or a face draw without a program of their own here.
        const bool needsMore =
            name == "WY_Look_Up_Image" || name == "WY_Super_Frame" || name == "WY_Face_Landmark_Tessellation";
        if (!needsMore) {
            EXPECT_GT(GLShader::liveProgramCount(), before) << "drew without a program of its own";
        }
        effect->unprepare();
        EXPECT_EQ(GLShader::liveProgramCount(), before) << "programs kept by an unprepared effect";
        // Drawn again: its programs built anew (every uniform set again) draw the same picture.
        const Picture twice = drawn(*effect, picture);
        EXPECT_EQ(twice, once);
        effect->unprepare();
        EXPECT_EQ(GLShader::liveProgramCount(), before);
    }
}

}  // namespace

// Tiles drawn in turn share one program of the render's cache: each sets every uniform it reads,
// so a tile drawn after another of other values draws what it drew alone.
TEST_F(EffectProgramsGivenBackTest, TilesShareOneProgramAndDrawAsAlone) {
    const Picture picture = testPicture();
    std::unique_ptr<RenderEffect> first(RenderEffectManager::createEffect("ADBE Tile", &layer()));
    std::unique_ptr<RenderEffect> second(RenderEffectManager::createEffect("ADBE Tile", &layer()));
    first->loadFromJson(kytest::json(R"({"name": "ADBE Tile", "data": [24, 16, 100, 100, 300, 300, 0, 0, 0]})"),
                        mConfig.get());
    second->loadFromJson(kytest::json(R"({"name": "ADBE Tile", "data": [10, 6, 60, 40, 250, 200, 1, 30, 1]})"),
                         mConfig.get());
    const int64_t before = GLShader::liveProgramCount();
    const Picture alone = drawn(*first, picture);
    const Picture other = drawn(*second, picture);
    EXPECT_NE(other, alone);
    EXPECT_EQ(GLShader::liveProgramCount(), before + 1);
    EXPECT_EQ(drawn(*first, picture), alone);
    first->unprepare();
    EXPECT_EQ(GLShader::liveProgramCount(), before + 1) << "the other tile still holds it";
    second->unprepare();
    EXPECT_EQ(GLShader::liveProgramCount(), before);
}
