#include "face/FaceSticker.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "face/FaceStandIn.h"
#include "gl/RenderTestUtil.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

constexpr int kSide = 256;

// Alpha is byte 3 of each pixel, so bytes 3, 7, 11 and so on become 255 and the rest stay 0.
// Several tests compare the output with this picture byte for byte, alpha included.
Picture opaqueBlack(int w, int h) {
    Picture p(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

class FaceStickerTest : public FaceEffectTest {
protected:
    void SetUp() override {
        FaceEffectTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        mFolder = std::make_unique<Config>(std::string("{}"), mDir.path() + "/");
    }
    void TearDown() override {
        mFolder.reset();
        FaceEffectTest::TearDown();
    }
    // A picture made by ImageMagick in the template folder.
    void picture(const std::string& name, const std::string& drawing) {
        // A failed assertion here leaves only this helper; the calling test carries on and fails
        // later on the absent picture. The single quotes keep a folder path with spaces in one
        // argument.
        ASSERT_EQ(runCommand("convert " + drawing + " '" + mDir.file(name) + "'"), 0) << drawing;
    }
    std::unique_ptr<FaceSticker> sticker(const std::string& items) {
        auto effect = std::make_unique<FaceSticker>(&layer());
        // items is the text of a whole JSON array, brackets included. The effect gets a plain
        // pointer to the folder, which the fixture keeps alive until TearDown.
        effect->loadFromJson(json(R"({"items": )" + items + "}"), mFolder.get());
        return effect;
    }
    // The box of pixels that are not black: left, top, right, bottom (inclusive).
    static std::array<int, 4> coloured(const Picture& p, int w, int h) {
        // The box starts inside out, so a picture with nothing coloured returns right = -1, less
        // than left = w. Callers can tell "nothing drawn" by right < left.
        std::array<int, 4> box = {w, h, -1, -1};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* c = &p[(static_cast<size_t>(y) * w + x) * 4];
                // The channels are summed, so full red (255) counts, while a faint blended edge
                // such as (40, 40, 40), sum 120, does not widen the box.
                if (c[0] + c[1] + c[2] < 128) continue;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        }
        return box;
    }
    static std::vector<int> at(const Picture& p, int w, int x, int y) {
        const uint8_t* c = &p[(static_cast<size_t>(y) * w + x) * 4];
        return {c[0], c[1], c[2], c[3]};
    }

    TempDir mDir;
    std::unique_ptr<Config> mFolder;
};

// The number goes before the last dot of the name, so the dot in the folder "a.b" is left alone; a
// name without an extension gets it at the end.
TEST(FaceStickerPathTest, SequencePicturesNumberTheName) {
    EXPECT_EQ(FaceSticker::sequencePath("eye.png", 12), "eye12.png");
    EXPECT_EQ(FaceSticker::sequencePath("a.b/eye.png", 0), "a.b/eye0.png");
    EXPECT_EQ(FaceSticker::sequencePath("eye", 3), "eye3");
}

TEST_F(FaceStickerTest, ASquareStickerAtPositionOneSitsOnTheNoseAsWideAsTheFace) {
    ASSERT_TRUE(loadStandIn());
    // Two 64x32 halves are stacked into one 64x64 picture, red above blue, so that a sticker drawn
    // upside down would show.
    picture("s.png", "-size 64x32 xc:'#FF0000' -size 64x32 xc:'#0000FF' -append");
    const Picture input = opaqueBlack(kSide, kSide);
    makeFaceLayer(kSide, kSide, input, 1);
    auto effect = sticker(R"([{"position": 1, "name": "s.png", "width": 64, "height": 64, "duration": 0}])");
    ASSERT_EQ(effect->stickers().size(), 1u);
    EXPECT_TRUE(effect->stickers()[0].loaded);
    const Picture out = drawEffect(*effect, texture(input, kSide, kSide));
    const std::vector<std::vector<double>> faces = standInFaces(kSide, kSide);
    ASSERT_EQ(faces.size(), 1u);
    // standInFaces stores x, y pairs, so landmark n is at 2n and 2n + 1: landmark 4 is read from
    // entries 8 and 9. The expected width is the distance between landmarks 127 and 356.
    const double anchorX = faces[0][2 * 4], anchorY = faces[0][2 * 4 + 1];
    const double span =
        std::hypot(faces[0][2 * 127] - faces[0][2 * 356], faces[0][2 * 127 + 1] - faces[0][2 * 356 + 1]);
    // The box is inclusive, hence the + 1 below: columns 10 to 13 are 4 pixels wide and centred on
    // (10 + 13 + 1) / 2 = 12.
    const std::array<int, 4> box = coloured(out, kSide, kSide);
    EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, anchorX, 2.0);
    EXPECT_NEAR((box[1] + box[3] + 1) / 2.0, anchorY, 2.0);
    EXPECT_NEAR(box[2] - box[0] + 1, span, 2.0);
    EXPECT_NEAR(box[3] - box[1] + 1, span, 2.0);
    // Upright: the picture's top half (red) is above its bottom half (blue).
    EXPECT_EQ(at(out, kSide, static_cast<int>(anchorX), box[1] + 3), (std::vector<int>{255, 0, 0, 255}));
    // Both colour probes stay 3 pixels inside the box, away from edge pixels that may be blended
    // with the background.
    EXPECT_EQ(at(out, kSide, static_cast<int>(anchorX), box[3] - 3), (std::vector<int>{0, 0, 255, 255}));
    // Outside the sticker the layer picture is kept.
    EXPECT_EQ(at(out, kSide, 5, 5), (std::vector<int>{0, 0, 0, 255}));
}

TEST_F(FaceStickerTest, SequencesDecodeEachPictureOnceAndKeepTheGLObjectsSteady) {
    ASSERT_TRUE(loadStandIn());
    picture("f0.png", "-size 8x8 xc:'#FF0000'");
    picture("f1.png", "-size 8x8 xc:'#00FF00'");
    picture("f2.png", "-size 8x8 xc:'#0000FF'");
    const Picture input = opaqueBlack(kSide, kSide);
    makeFaceLayer(kSide, kSide, input, 1);
    // With 3 frames, "f.png" stands for f0.png, f1.png and f2.png, numbered as sequencePath does.
    // Position 5 takes its anchor and span landmarks from the item itself.
    auto effect = sticker(
        R"([{"position": 5, "centerIndexList": [4], "startIndex": 127, "endIndex": 356, "name": "f.png",
             "frames": 3, "duration": 0}])");
    const GLTexture in = texture(input, kSide, kSide);
    const std::vector<std::vector<int>> colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::string printed;
    // Capturing runs until GetCapturedStdout below and covers all 203 draws, so one line printed
    // per draw would fail the test.
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame) {
        const Picture out = drawEffect(*effect, in, frame);
        EXPECT_EQ(at(out, kSide, kSide / 2, kSide / 2), colours[frame]) << frame;
    }
    // Every picture is in memory: the files are no longer needed.
    for (const char* name : {"f0.png", "f1.png", "f2.png"}) std::remove(mDir.file(name).c_str());
    // These 200 draws run with the files deleted. Frames 3, 4 and 5 must show red, green and blue
    // again, which they can do only from pictures kept in memory.
    std::vector<GLuint> textures, framebuffers, buffers;
    for (int frame = 3; frame < 203; ++frame) {
        const Picture out = drawEffect(*effect, in, frame);
        if (frame < 6) {
            EXPECT_EQ(at(out, kSide, kSide / 2, kSide / 2), colours[frame % 3]) << frame;
        }
        // The names are noted after 11 draws, when first-use objects exist. The 192 draws that
        // follow must leave the same lists, so an object leaked per draw would show.
        if (frame == 10) {
            textures = liveNames(glIsTexture);
            framebuffers = liveNames(glIsFramebuffer);
            buffers = liveNames(glIsBuffer);
        }
    }
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(effect->drawCounter(), 203);
    EXPECT_EQ(liveNames(glIsTexture), textures);
    EXPECT_EQ(liveNames(glIsFramebuffer), framebuffers);
    EXPECT_EQ(liveNames(glIsBuffer), buffers);
}

// The source asks for two faces. A sticker on a second face in the right half would push the box
// past the middle, so the bound on its right edge shows that one face is served.
TEST_F(FaceStickerTest, DurationsCountDrawsAndOnlyTheFirstFaceGetsStickers) {
    ASSERT_TRUE(loadStandIn());
    picture("s.png", "-size 8x8 xc:'#FFFFFF'");
    const Picture input = opaqueBlack(kSide, kSide);
    makeFaceLayer(kSide, kSide, input, 2);
    auto effect = sticker(R"([{"position": 1, "name": "s.png"}])");  // duration 1: the first two draws
    const GLTexture in = texture(input, kSide, kSide);
    for (int frame = 0; frame < 3; ++frame) {
        const Picture out = drawEffect(*effect, in, frame);
        const std::array<int, 4> box = coloured(out, kSide, kSide);
        // The second check is needed because an empty box, with right = -1, would also pass the
        // first.
        if (frame < 2) {
            EXPECT_LT(box[2], kSide / 2) << "the first face, left half";
            EXPECT_GE(box[2], box[0]) << "drawn";
        } else {
            EXPECT_EQ(out, input);
        }
    }
}

TEST_F(FaceStickerTest, NamesOutsideTheFolderBadIndicesAndFramesAreRefused) {
    ASSERT_TRUE(loadStandIn());
    picture("s.png", "-size 8x8 xc:'#FFFFFF'");
    const Picture input = opaqueBlack(64, 64);
    makeFaceLayer(64, 64, input, 1);
    // The first three names lead out of the folder by "..", by ".." further along, and by a full
    // path, refused although that picture exists. Then come an empty name, landmark 468 where the
    // last valid one is 467, a negative landmark, and position 7, which is not a known one.
    for (const std::string& item :
         {std::string(R"({"name": "../s.png", "duration": 0})"), std::string(R"({"name": "a/../../s.png"})"),
          R"({"name": ")" + mDir.file("s.png") + R"("})", std::string(R"({"name": ""})"),
          std::string(R"({"name": "s.png", "position": 2, "centerIndexList": [4, 468]})"),
          std::string(R"({"name": "s.png", "position": 5, "startIndex": -1, "endIndex": 3})"),
          std::string(R"({"name": "s.png", "position": 7})")}) {
        std::unique_ptr<FaceSticker> effect;
        const std::string log = captureLog([&] { effect = sticker("[" + item + "]"); });
        EXPECT_FALSE(log.empty()) << item;
        // A refused item keeps its place in the list and is marked unusable, so indices into
        // stickers() still match the JSON. Drawing it must return the input unchanged.
        ASSERT_EQ(effect->stickers().size(), 1u);
        EXPECT_FALSE(effect->stickers()[0].usable) << item;
        EXPECT_EQ(drawEffect(*effect, texture(input, 64, 64)), input) << item;
    }
    // No frames: one picture, no division by zero.
    for (const char* frames : {"0", "-3"}) {
        std::unique_ptr<FaceSticker> effect;
        const std::string log = captureLog(
            [&] { effect = sticker(std::string(R"([{"name": "s.png", "duration": 0, "frames": )") + frames + "}]"); });
        EXPECT_NE(log.find("frames"), std::string::npos);
        ASSERT_EQ(effect->stickers().size(), 1u);
        // The count is raised to 1, and a single picture is looked up under its plain name: only
        // s.png exists here, so a search for s0.png would leave loaded false.
        EXPECT_EQ(effect->stickers()[0].frames, 1);
        EXPECT_TRUE(effect->stickers()[0].loaded);
        EXPECT_NE(drawEffect(*effect, texture(input, 64, 64)), input);
    }
}

TEST_F(FaceStickerTest, WithoutFacesTheLayerPictureIsCopiedUpright) {
    picture("s.png", "-size 8x8 xc:'#FFFFFF'");
    const Picture ramp = uvRamp(64, 64);
    makeFaceLayer(64, 64, ramp, 1);  // no library
    auto effect = sticker(R"([{"name": "s.png", "duration": 0}])");
    // The input is stored flipped, and the output must still equal the ramp as written, so the
    // copy has to honour the texture's orientation even when no sticker is drawn.
    EXPECT_EQ(drawEffect(*effect, texture(ramp, 64, 64, true)), ramp);
    EXPECT_EQ(effect->matchName(), "WY_Face_Sticker");
}

}  // namespace
