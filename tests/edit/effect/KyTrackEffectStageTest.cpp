// The effect managers of a render track as stages: every one hands its picture on untouched when
// it has nothing to draw, and the track's own chain draws the generic effects, the filters and the
// video effects in that order, each over the one before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EffectTestUtil.h"
#include "TemplateEffectTestUtil.h"
#include "comp/CompTreeQuery.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/effect/KyAnimationManager.h"
#include "edit/effect/KyFilterManager.h"
#include "edit/effect/KyGenericEffectImpl.h"
#include "edit/effect/KyGenericEffectManager.h"
#include "edit/effect/KyTrackAnimationManager.h"
#include "edit/effect/KyTrackEffectStage.h"
#include "edit/effect/KyVideoEffectManager.h"
#include "effects/key/TrackMatteEffect.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "source/AVSource.h"
#include "support/PictureUtil.h"

using namespace KyEdit;
using Orrin::Core::GLTexture;
using Orrin::Core::TimeUnit;

namespace {

[[maybe_unused]] constexpr int kSize = templatetest::PictureSessionTest::kSize;

class KyTrackEffectStageTest : public templatetest::PictureSessionTest {};

struct StageCase {
    const char* name;
    std::function<KyTrackEffectStage*(KyRenderTrackImpl&)> make;
};

}  // namespace

TEST_F(KyTrackEffectStageTest, EveryStageHandsItsPictureOnWhenItDrawsNothing) {
    KyMediaTrackImpl* track = edittest::groupedMediaTrack(*session, picture, 10.0);
    ASSERT_NE(track, nullptr);
    const std::vector<StageCase> cases = {
        {"generic effects", [](KyRenderTrackImpl& t) { return t.genericEffectManager(); }},
        {"filters", [](KyRenderTrackImpl& t) { return t.filterManager(); }},
        {"video effects", [](KyRenderTrackImpl& t) { return t.videoEffectManager(); }},
        {"animations", [](KyRenderTrackImpl& t) { return t.animationManager(); }},
        {"track animations", [](KyRenderTrackImpl& t) { return t.trackAnimationManager(); }},
    };
    unsigned int name = Orrin::Core::CreateTexture(8, 8, true, nullptr);
    const GLTexture given(name, true);
    for (const StageCase& c : cases) {
        KyTrackEffectStage* stage = c.make(*track);
        ASSERT_NE(stage, nullptr) << c.name;
        stage->setSourceTexture(given);
        stage->draw(TimeUnit(1.0, 25.0));
        EXPECT_EQ(stage->getOutputTexture().id, given.id) << c.name;
        EXPECT_EQ(stage->getOutputTexture().flip, given.flip) << c.name;
        std::map<std::string, std::vector<double>> needed;
        stage->generateSourceTime(TimeUnit(1.0, 25.0), needed);
        EXPECT_TRUE(needed.empty()) << c.name;
        stage->markTrackContentChanged();
        stage->unprepare();
    }
    Orrin::Core::Driver::GL()->glDeleteTextures(1, &name);
}

// Left half green, right half red. The chroma key (a generic effect) clears the green; the
// inverting filter then turns the red cyan and leaves the cleared half white (the white of the
// filter over nothing); the video effect last shows that picture at half size on its blue ground.
// Any other order shows itself: a filter before the key would leave magenta on the left, a video
// effect before the filter would turn the ground yellow.
TEST_F(KyTrackEffectStageTest, TheTrackDrawsGenericEffectsThenFiltersThenVideoEffects) {
    const std::string halves = dir.file("halves.png");
    edittest::run("convert -size 200x200 xc:red -fill '#00FF00' -draw 'rectangle 0,0 99,199' PNG24:'" + halves + "'");
    KyMediaTrackImpl* track = edittest::groupedMediaTrack(*session, halves, 10.0);
    ASSERT_NE(track, nullptr);
    // Added in the reverse of the drawing order: the order is the track's, not the adds'.
    ASSERT_NE(track->addVideoEffect(templatetest::videoEffect(dir, "frame", 200, 200, 0, 0.5), 10.0, -1, nullptr),
              nullptr);
    ASSERT_NE(track->addFilter(templatetest::invertFilter(dir), 10.0, -1, nullptr), nullptr);
    ASSERT_NE(track->addGenericEffect(KyWYGenericEffectChromaKey, 10.0, -1, nullptr), nullptr);

    const std::vector<uint8_t> out = frameAt(5);
    auto expectNear = [&](int x, int y, int r, int g, int b, const char* what) {
        const uint8_t* p = &out[(y * kSize + x) * 4];
        EXPECT_NEAR(p[0], r, 24) << what;
        EXPECT_NEAR(p[1], g, 24) << what;
        EXPECT_NEAR(p[2], b, 24) << what;
    };
    expectNear(10, 10, 0, 0, 255, "the video effect's ground, drawn last");
    expectNear(190, 190, 0, 0, 255, "the video effect's ground, drawn last");
    expectNear(75, 100, 255, 255, 255, "the keyed half under the filter");
    expectNear(125, 100, 0, 255, 255, "the red half inverted");
}

// The generic effects take part in the look-ahead: a track matte names the frames of its matte
// video, once it has drawn (an effect is made on the GL thread, where it draws).
TEST_F(KyTrackEffectStageTest, GenericEffectsNameTheirSourcesOnceTheyDrew) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string matte = dir.file("matte.mp4");
    edittest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=200x200:rate=25:duration=2 -pix_fmt yuv420p '" + matte +
                  "'");
    KyMediaTrackImpl* track = edittest::groupedMediaTrack(*session, picture, 10.0);
    ASSERT_NE(track, nullptr);
    auto* effect =
        static_cast<KyGenericEffectImpl*>(track->addGenericEffect(KyWYGenericEffectTrackMatte, 10.0, -1, nullptr));
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->setAttribute("path", KyWYVariant(matte)));
    auto namedAt = [&](int64_t frame) {
        std::map<std::string, std::vector<double>> needed;
        Orrin::Core::CompTreeQuery::generateSourceTime(track->parentComp(), TimeUnit(frame, 25.0), needed);
        return needed;
    };
    frameAt(5);
    auto* engine = static_cast<Orrin::Core::TrackMatteEffect*>(effect->internalEffect());
    ASSERT_NE(engine->matteSource(), nullptr);
    const auto needed = namedAt(10);
    const auto times = needed.find(engine->matteSource()->key());
    ASSERT_NE(times, needed.end()) << "the matte video's frames are named";
    ASSERT_FALSE(times->second.empty());
    EXPECT_NEAR(times->second.front(), 0.4, 1e-3);
}
