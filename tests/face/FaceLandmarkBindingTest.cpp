#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "face/FaceLandmarkDisplay.h"
#include "face/FaceLandmarkTessellation.h"
#include "face/FaceReshape.h"
#include "face/FaceReshapeEffect.h"
#include "face/FaceStandIn.h"
#include "face/FaceSticker.h"
#include "gl/RenderTestUtil.h"
#include "source/FaceLandmarkFunctions.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

class FaceLandmarkBindingTest : public FaceEffectTest {
protected:
    // Every face effect on the layer, the reshapes with strengths that would move pixels.
    std::vector<std::unique_ptr<RenderEffect>> allEffects(Config* stickerFolder) {
        // The order matters: the hundred-frame test reaches entries 0 to 3 by index and casts them
        // statically to their concrete types, so a new effect belongs at the end.
        std::vector<std::unique_ptr<RenderEffect>> effects;
        auto reshape = std::make_unique<FaceReshape>(&layer());
        reshape->updateFaceSlimStrength(1.0f);
        reshape->updateEyeEnlargeStrength(1.0f);
        effects.push_back(std::move(reshape));
        auto old = std::make_unique<FaceReshapeEffect>(&layer());
        old->updateMouthAdjustStrength(1.0f);
        effects.push_back(std::move(old));
        effects.push_back(std::make_unique<FaceLandmarkTessellation>(&layer()));
        effects.push_back(std::make_unique<FaceLandmarkDisplay>(&layer()));
        auto sticker = std::make_unique<FaceSticker>(&layer());
        sticker->loadFromJson(json(R"({"items": [{"name": "s.png", "duration": 0}]})"), stickerFolder);
        effects.push_back(std::move(sticker));
        return effects;
    }
    void expectPassThrough(Config* folder) {
        const Picture ramp = uvRamp(48, 40);
        // Each orientation gets a freshly built set of effects, so nothing kept from the upright
        // draw can influence the flipped one. The read-back picture must equal the same upright
        // ramp both times.
        for (bool flipped : {false, true}) {
            for (std::unique_ptr<RenderEffect>& effect : allEffects(folder)) {
                EXPECT_EQ(drawEffect(*effect, texture(ramp, 48, 40, flipped)), ramp)
                    << effect->matchName() << (flipped ? " flipped" : "");
            }
        }
    }
};

TEST_F(FaceLandmarkBindingTest, WithoutALibraryNoGraphIsMadeAndEveryEffectPassesThrough) {
    KY_REQUIRE_TOOLS("convert");
    TempDir dir;
    ASSERT_EQ(runCommand("convert -size 8x8 xc:'#FFFFFF' '" + dir.file("s.png") + "'"), 0);
    Config folder(std::string("{}"), dir.path() + "/");
    // This is the precondition of the test: if a library were still installed from elsewhere, the
    // pass-through below would prove nothing about its absence.
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
    makeFaceLayer(48, 40, uvRamp(48, 40), 2);
    EXPECT_EQ(mSource->faceLandmarkGraph(), 0);
    expectPassThrough(&folder);
}

TEST_F(FaceLandmarkBindingTest, ALibraryLackingAnEntryPointIsNeverCalled) {
    KY_REQUIRE_TOOLS("convert");
    TempDir dir;
    ASSERT_EQ(runCommand("convert -size 8x8 xc:'#FFFFFF' '" + dir.file("s.png") + "'"), 0);
    Config folder(std::string("{}"), dir.path() + "/");
    // Held open here, so that its call counter can be read after the refused load.
    void* handle = dlopen(KY_FACE_STANDIN_PARTIAL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    // dlopen keeps one image per library file in a process, so the counter read here is the one
    // that calls made after the load attempt would raise.
    auto calls = reinterpret_cast<int (*)()>(dlsym(handle, "ky_standin_calls"));
    ASSERT_NE(calls, nullptr);
    const std::string log = captureLog([] { EXPECT_FALSE(FaceLandmarkLibrary::load(KY_FACE_STANDIN_PARTIAL)); });
    // The log has to name the missing symbol, which shows that the load failed for that reason and
    // not because the file could not be opened.
    EXPECT_NE(log.find("lacks ky_getFaceLandmarkData"), std::string::npos) << log;
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
    EXPECT_EQ(FaceLandmarkFunctions::installed(), nullptr);
    makeFaceLayer(48, 40, uvRamp(48, 40), 2);
    EXPECT_EQ(mSource->faceLandmarkGraph(), 0);
    expectPassThrough(&folder);
    // Read after the load attempt, the layer setup and both rounds of drawing, so a call from any
    // of them would count. It must come before dlclose, as the function lives in the library.
    EXPECT_EQ(calls(), 0);
    dlclose(handle);
}

TEST_F(FaceLandmarkBindingTest, AHundredFramesWithTwoFacesKeepTheGLObjectsAndReleaseEverything) {
    KY_REQUIRE_TOOLS("convert");
    TempDir dir;
    ASSERT_EQ(runCommand("convert -size 16x16 xc:'#FFFF00' '" + dir.file("s0.png") + "'"), 0);
    ASSERT_EQ(runCommand("convert -size 16x16 xc:'#00FFFF' '" + dir.file("s1.png") + "'"), 0);
    Config folder(std::string("{}"), dir.path() + "/");
    ASSERT_TRUE(loadStandIn());
    const Picture ramp = uvRamp(96, 96);
    makeFaceLayer(96, 96, ramp, 2);
    ASSERT_NE(mSource->faceLandmarkGraph(), 0);
    std::vector<std::unique_ptr<RenderEffect>> effects = allEffects(&folder);
    // This sticker adds a two-frame item beside a still one, so the comparison of GL objects also
    // covers a sticker with several pictures.
    auto sequence = std::make_unique<FaceSticker>(&layer());
    sequence->loadFromJson(json(R"({"items": [{"name": "s.png", "frames": 2, "duration": 0}, {"name": "s0.png",
        "position": 3, "duration": 0}]})"),
                           &folder);
    effects.push_back(std::move(sequence));
    // 136 values are 68 points, all at (40, 40). The two effects below take their points from the
    // host, so without this the layer's two faces would not reach them.
    const std::vector<float> face68(136, 40.0f);
    static_cast<FaceReshapeEffect*>(effects[1].get())->addFace(face68.data(), face68.size());
    static_cast<FaceLandmarkDisplay*>(effects[3].get())->updateLandmark(face68.data(), face68.size());
    // One input texture serves the whole loop; making it per frame would change the list of live
    // textures by itself.
    const GLTexture in = texture(ramp, 96, 96);
    std::vector<GLuint> textures, buffers, programs;
    for (int frame = 0; frame < 100; ++frame) {
        for (std::unique_ptr<RenderEffect>& effect : effects) drawEffect(*effect, in, frame);
        // The baseline is taken after six frames, not at the start, so that objects made during
        // the first draws are already in it. The 94 frames that follow must leave the same names
        // live.
        if (frame == 5) {
            textures = liveNames(glIsTexture);
            buffers = liveNames(glIsBuffer);
            programs = liveNames(glIsProgram);
        }
    }
    // Confirms that both faces were still found at the last frame; a loop without faces would keep
    // its GL objects steady trivially.
    EXPECT_EQ(static_cast<FaceReshape*>(effects[0].get())->faces().size(), 2u);
    EXPECT_EQ(static_cast<FaceLandmarkTessellation*>(effects[2].get())->faces().size(), 2u);
    EXPECT_EQ(liveNames(glIsTexture), textures);
    EXPECT_EQ(liveNames(glIsBuffer), buffers);
    EXPECT_EQ(liveNames(glIsProgram), programs);
    // The effects are released and destroyed inside the test body, while the layer whose pointer
    // they were built with still exists.
    for (std::unique_ptr<RenderEffect>& effect : effects) effect->unprepare();
    effects.clear();
}

}  // namespace
