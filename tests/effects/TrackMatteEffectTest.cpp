// The track matte effect on a composition layer, with white, black, half-grey and half-alpha
// matte pictures made by ffmpeg; its matte source's life in the render manager.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "effects/StyleTestUtil.h"
#include "effects/key/TrackMatteEffect.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"

using namespace Orrin::Core;

namespace {

// Draws one flat-coloured layer through a track matte and checks the pixels' alpha, then follows
// the matte's source as it is opened, kept, replaced and released. ffmpeg writes the matte
// pictures into the fixture's folder, the effect gets a file and a type, and the next drawFrame
// puts them to use. So the source and shader can be checked only after a draw, and a changed file
// or type shows up at the draw that follows.
constexpr int kSide = 16;

class TrackMatteEffectTest : public kytest::StyleGLTest {
protected:
    // A 16 x 16 layer of one colour in a transparent composition, with a track matte effect.
    TrackMatteEffect* layerWithMatte(const std::string& file, int type) {
        makeAt(kSide, kSide, 100);
        textureSource("pic", picture(kSide, kSide, kColour, {}, 0, 0, 0), kSide, kSide);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic", "range": [0, 10]}]})");
        mLayer = static_cast<RenderAVLayer*>(mManager->layer("L"));
        // The layer takes over the raw pointer; the caller borrows it and must not delete it.
        auto* matte = new TrackMatteEffect(mLayer);
        matte->setMatteFile(file);
        matte->setMatteType(type);
        mLayer->addEffect(matte);
        return matte;
    }
    // ffmpeg's single-frame picture of a lavfi colour source.
    std::string matte(const std::string& name, const std::string& colour) {
        // The name becomes the file name and ffmpeg overwrites, so two mattes in one test need
        // different names. The 16x16 below is kSide written out by hand.
        const std::string path = mDir.file(name + ".png");
        EXPECT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=" + colour +
                                     ":s=16x16,format=rgba "
                                     "-frames:v 1 '" +
                                     path + "'"),
                  0);
        return path;
    }

    // Opaque, so the alpha read back is the matte's factor alone; three different channels would
    // expose a swap.
    static constexpr kytest::Rgba kColour{200, 100, 50, 255};
    kytest::TempDir mDir;
    // Borrowed from mManager and replaced by each layerWithMatte call.
    RenderAVLayer* mLayer = nullptr;
};

// Grey 0x80 is 128, so luma leaves alpha 128 and inverted luma 255 - 128 = 127. The type picks
// what is read: opaque black clears the layer by luma but keeps it by alpha.
TEST_F(TrackMatteEffectTest, MatteTypesKeepClearInvertOrHalveTheLayer) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string white = matte("white", "white");
    const std::string black = matte("black", "black");
    const std::string grey = matte("grey", "0x808080");
    const std::string halfAlpha = matte("half", "white@0.5");
    // Never written. The expected alphas are those of a fully transparent black matte: 0 for the
    // plain types, 255 for the inverted ones.
    const std::string missing = mDir.file("no such matte.png");
    struct Case {
        const char* name;
        std::string file;
        int type;
        int alpha;
    } cases[] = {
        {"luma, white: kept", white, 0, 255},
        {"luma, black: cleared", black, 0, 0},
        {"luma, grey: halved", grey, 0, 128},
        {"inverted luma, white: cleared", white, 1, 0},
        {"inverted luma, black: kept", black, 1, 255},
        {"inverted luma, grey: halved", grey, 1, 127},
        {"alpha, half: halved", halfAlpha, 2, 127},
        {"alpha, opaque black: kept", black, 2, 255},
        {"inverted alpha, half: halved", halfAlpha, 3, 128},
        {"inverted alpha, opaque: cleared", white, 3, 0},
        {"type 7: unchanged", black, 7, 255},
        {"missing file, luma: hidden", missing, 0, 0},
        {"missing file, inverted luma: unchanged", missing, 1, 255},
        {"missing file, alpha: hidden", missing, 2, 0},
        {"missing file, inverted alpha: unchanged", missing, 3, 255},
    };
    for (const Case& c : cases) {
        TrackMatteEffect* effect = layerWithMatte(c.file, c.type);
        const std::vector<uint8_t> out = drawFrame(0);
        // A source object exists even for the missing file; only its isValid() tells the two
        // apart.
        ASSERT_NE(effect->matteSource(), nullptr) << c.name;
        EXPECT_EQ(effect->matteSource()->isValid(), c.file != missing) << c.name;
        for (int i = 0; i < kSide * kSide; ++i) {
            const kytest::Rgba p = pixel(out, kSide, i % kSide, i / kSide);
            ASSERT_NEAR(p[3], c.alpha, 1) << c.name << " pixel " << i;
            // The colour is kept as it is (not multiplied by the matte).
            if (c.alpha == 0) continue;
            // Exact, unlike alpha: at half alpha a multiplied red would read about 100 instead of
            // 200. Cleared pixels are skipped, their colour being left open.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], kColour[k]) << c.name << " pixel " << i;
        }
    }
}

TEST_F(TrackMatteEffectTest, MatteSourceIsReplacedOnlyForANewFileAndShaderOnlyForANewType) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string white = matte("white", "white");
    const std::string black = matte("black", "black");
    TrackMatteEffect* effect = layerWithMatte(white, 0);
    EXPECT_EQ(effect->matchName(), "WY_TrackMatte");
    EXPECT_EQ(effect->matteSource(), nullptr);
    drawFrame(0);
    AVSource* first = effect->matteSource();
    ASSERT_NE(first, nullptr);
    // Copied, because first may no longer be used once the source is replaced, while the key is
    // still looked up then.
    const std::string firstKey = first->key();
    EXPECT_EQ(mManager->source(firstKey), first);
    EXPECT_EQ(first->mainFile(), white);
    EXPECT_EQ(first->passesUseThisSource().count(mLayer), 1u);
    const GLShader* shader = effect->shader();
    // The frame cache learns which matte frame a time needs.
    std::map<std::string, std::vector<double>> times;
    effect->generateSourceTime(TimeUnit(int64_t{3}, 25.0), times);
    EXPECT_EQ(times.count(firstKey), 1u);

    // Setting the same values again must not reopen or rebuild anything: the next draw has to find
    // the same pointers.
    effect->setMatteFile(white);
    effect->setMatteType(0);
    drawFrame(1);
    EXPECT_EQ(effect->matteSource(), first);
    EXPECT_EQ(effect->shader(), shader);

    // unprepare frees the frames but keeps the source registered.
    mManager->unprepare();
    EXPECT_EQ(effect->shader(), nullptr);
    EXPECT_EQ(mManager->source(firstKey), first);

    effect->setMatteFile(black);
    effect->setMatteType(1);
    const std::vector<uint8_t> out = drawFrame(2);
    ASSERT_NE(effect->matteSource(), nullptr);
    EXPECT_EQ(effect->matteSource()->mainFile(), black);
    EXPECT_EQ(mManager->source(firstKey), nullptr);
    // Proves that both changes took hold: inverted luma keeps the layer under black, whereas black
    // with type 0 or white with type 1 would clear it.
    EXPECT_EQ(pixel(out, kSide, 3, 3), kColour);

    // A copy takes the file and type and opens a source of its own.
    TrackMatteEffect copy(*effect);
    EXPECT_EQ(copy.matteFile(), black);
    EXPECT_EQ(copy.matteType(), 1);
    EXPECT_EQ(copy.matteSource(), nullptr);
}

// Reports, when deleted, whether its render manager was still a whole render manager (its
// registries alive) or only the layer-list part of it that outlives the rest.
class ProbeMatte : public TrackMatteEffect {
public:
    ProbeMatte(RenderLayer* layer, LayerManager* root, int* state)
        : TrackMatteEffect(layer), mRoot(root), mState(state) {}
    // Once a RenderManager's own destructor has finished, the object is just its LayerManager base
    // and the cast gives null. This body runs before the base effect's destructor, so it records
    // the state that one will meet.
    ~ProbeMatte() override { *mState = dynamic_cast<RenderManager*>(mRoot) != nullptr ? 1 : 2; }

private:
    LayerManager* mRoot;
    // Points at the test's local, which must outlive the probe; it stays 0 until the probe is
    // deleted.
    int* mState;
};

TEST_F(TrackMatteEffectTest, RootLayerMatteReleasesItsSourceWhileTheRegistriesExist) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string white = matte("white", "white");
    makeAt(kSide, kSide, 100);
    textureSource("pic", picture(kSide, kSide, kColour, {}, 0, 0, 0), kSide, kSide);
    loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic", "range": [0, 10]}]})");
    auto* layer = static_cast<RenderAVLayer*>(mManager->layer("L"));
    int state = 0;
    auto* probe = new ProbeMatte(layer, mManager.get(), &state);
    probe->setMatteFile(white);
    layer->addEffect(probe);
    // The draw opens the matte source, so that there is something to release; a white luma matte
    // leaves the colour whole.
    EXPECT_EQ(pixel(drawFrame(0), kSide, 1, 1), kColour);
    ASSERT_NE(probe->matteSource(), nullptr);
    // Deletes the layer and its probe too, so neither pointer may be used afterwards.
    mManager.reset();
    // 2 would mean the effect died after the registries, 0 that it was not deleted at all.
    EXPECT_EQ(state, 1);
}

}  // namespace
