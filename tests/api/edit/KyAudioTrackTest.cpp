// Audio track handles through the edit manager: level, fades, speed and pitch round-trip, the
// values the mixer would divide by are refused, and a deleted track or a stopped or released
// manager leaves handles that answer the defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "EditApiTestUtil.h"
#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyEditManager.h"

namespace {

// Each case gets a fresh 160 × 120 session with one audio track made from a 12.5 s tone, and works
// on it through the public handle. The cases write through that handle, then read back through it,
// through a second handle looked up by id, or from a session loaded from edited JSON. Others take
// the track or the session away first and expect the handle to answer with fixed fallbacks.
// Members are destroyed in reverse order, so track and manager go before dir, which holds the
// sound file.
class KyAudioTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        path = editapitest::makeMedia(dir, "tone.wav", "sine=frequency=440:sample_rate=44100:duration=12.5",
                                      "-ac 2 -c:a pcm_s16le");
        // enableAudioManager keeps its default here: a session created with it false hands out no
        // audio track.
        KyEditOptions options;
        options.width = 160;
        options.height = 120;
        options.fps = 30;
        manager = KyEditManager::create(options);
        track =
            std::dynamic_pointer_cast<KyAudioTrack>(manager->createAudioTrack(KyResource(KyResource::AudioFile, path)));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the cases dereference
        // track unchecked.
        ASSERT_TRUE(track) << "the factory hands out the audio class";
    }

    kytest::TempDir dir;
    std::string path;
    std::shared_ptr<KyEditManager> manager;
    std::shared_ptr<KyAudioTrack> track;
};

// Volume, speed and pitch of 0 tell a handle without a track from a new track, where all three are
// 1. The writes at the end must have no effect, so volume still reads 0 after setting 0.3.
void expectDefaults(KyAudioTrack& t) {
    EXPECT_FLOAT_EQ(t.volume(), 0.0f);
    EXPECT_FLOAT_EQ(t.speed(), 0.0f);
    EXPECT_FLOAT_EQ(t.pitch(), 0.0f);
    EXPECT_FLOAT_EQ(t.fadeInDuration(), 0.0f);
    EXPECT_FLOAT_EQ(t.fadeOutDuration(), 0.0f);
    EXPECT_FLOAT_EQ(t.resourceDuration(), 0.0f);
    EXPECT_EQ(t.filePath(), std::nullopt);
    EXPECT_FALSE(t.isValid());
    t.setVolume(0.3f);
    t.setSpeed(2.0f);
    EXPECT_FLOAT_EQ(t.volume(), 0.0f);
}

}  // namespace

TEST_F(KyAudioTrackTest, NewTrackHasTheEnginesDefaultsAndItsFile) {
    EXPECT_EQ(track->type(), 3u);
    EXPECT_FLOAT_EQ(track->volume(), 1.0f);
    EXPECT_FLOAT_EQ(track->speed(), 1.0f);
    EXPECT_FLOAT_EQ(track->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(track->fadeInDuration(), 0.0f);
    EXPECT_FLOAT_EQ(track->fadeOutDuration(), 0.0f);
    EXPECT_EQ(track->filePath(), path);
    EXPECT_FLOAT_EQ(track->resourceDuration(), 12.5f);
    track->setDuration(3.0);
    track->setSpeed(2.0f);
    EXPECT_FLOAT_EQ(track->resourceDuration(), 12.5f) << "the file's length, whatever the track's";
}

TEST_F(KyAudioTrackTest, ValuesRoundTripThroughTheHandle) {
    struct Case {
        void (KyAudioTrack::*set)(float);
        float (KyAudioTrack::*get)();
        float value;
        const char* name;
    };
    // The rows share one track, so earlier settings stay in place while later ones are tested.
    // Volume 0 is a legal value, unlike a speed or pitch of 0.
    for (const Case c : {Case{&KyAudioTrack::setVolume, &KyAudioTrack::volume, 0.5f, "volume"},
                         Case{&KyAudioTrack::setVolume, &KyAudioTrack::volume, 0.0f, "volume 0"},
                         Case{&KyAudioTrack::setFadeInDuration, &KyAudioTrack::fadeInDuration, 1.25f, "fade in"},
                         Case{&KyAudioTrack::setFadeOutDuration, &KyAudioTrack::fadeOutDuration, 2.5f, "fade out"},
                         Case{&KyAudioTrack::setSpeed, &KyAudioTrack::speed, 1.5f, "speed"},
                         Case{&KyAudioTrack::setPitch, &KyAudioTrack::pitch, 0.75f, "pitch"}}) {
        ((*track).*c.set)(c.value);
        EXPECT_FLOAT_EQ(((*track).*c.get)(), c.value) << c.name;
        // A second handle of the same track sees it too.
        auto again = std::dynamic_pointer_cast<KyAudioTrack>(manager->track(track->trackId()));
        ASSERT_TRUE(again);
        EXPECT_FLOAT_EQ(((*again).*c.get)(), c.value) << c.name;
    }
    track->setVolume(0.5f);
    track->setVolume(0.5000001f);
    // 0.5000001f is a different float from 0.5f, two steps above it. EXPECT_FLOAT_EQ tolerates
    // four steps and would pass even if the write had been stored, hence the exact comparison.
    EXPECT_EQ(track->volume(), 0.5f) << "a change below a millionth is ignored";
}

// The mixer divides by speed and pitch: 0, negatives and non-numbers are refused before they
// reach it, and a negative fade is no fade.
TEST_F(KyAudioTrackTest, SpeedAndPitchOfZeroOrBelowAreRefusedAndNegativeFadesClamped) {
    // Values other than 1 let the loop tell a refused write from a reset to the default.
    track->setSpeed(1.5f);
    track->setPitch(1.25f);
    const double displayTime = track->displayTime();
    const double duration = track->duration();
    // NaN compares false with everything, so a plain "<= 0" test would let it through, and
    // infinity passes any "above 0" test.
    for (float bad :
         {0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        track->setSpeed(bad);
        track->setPitch(bad);
        EXPECT_FLOAT_EQ(track->speed(), 1.5f) << bad;
        EXPECT_FLOAT_EQ(track->pitch(), 1.25f) << bad;
    }
    EXPECT_DOUBLE_EQ(track->displayTime(), displayTime);
    EXPECT_DOUBLE_EQ(track->duration(), duration);
    // Two equal infinities would pass the comparison above, so finiteness is checked separately.
    EXPECT_TRUE(std::isfinite(track->duration()));

    // Starting from 1 makes the clamp visible, since 0 is also the default. NaN follows another
    // rule below: it is ignored and the earlier fade stays.
    track->setFadeInDuration(1.0f);
    track->setFadeInDuration(-2.0f);
    EXPECT_FLOAT_EQ(track->fadeInDuration(), 0.0f);
    track->setFadeOutDuration(1.0f);
    track->setFadeOutDuration(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(track->fadeOutDuration(), 1.0f);
    track->setFadeOutDuration(-0.5f);
    EXPECT_FLOAT_EQ(track->fadeOutDuration(), 0.0f);

    // A saved project with a pitch of 0 loads with the engine's pitch instead.
    std::optional<std::string> json = manager->toJson();
    ASSERT_TRUE(json);
    const std::string saved = "\"pitch\":1.25";
    const size_t at = json->find(saved);
    // replace() throws when given npos, so a save without this exact text must end the test here.
    ASSERT_NE(at, std::string::npos) << *json;
    json->replace(at, saved.size(), "\"pitch\":0");
    KyEditOptions options;
    options.width = 160;
    options.height = 120;
    auto loaded = KyEditManager::create(options, *json);
    // Track ids survive the save, so the original's id finds the copy. Its speed of 1.5 shows that
    // only the bad pitch was replaced.
    auto copy = std::dynamic_pointer_cast<KyAudioTrack>(loaded->track(track->trackId()));
    ASSERT_TRUE(copy) << *json;
    EXPECT_FLOAT_EQ(copy->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(copy->speed(), 1.5f);
}

TEST_F(KyAudioTrackTest, ADeletedTrackAnswersTheDefaults) {
    track->setVolume(0.5f);
    manager->deleteTrack(track->trackId());
    expectDefaults(*track);
}

TEST_F(KyAudioTrackTest, HandlesOutliveAStoppedAndAReleasedManager) {
    // This handle is first read after the manager is released, while track covers the stopped
    // state.
    auto second =
        std::dynamic_pointer_cast<KyAudioTrack>(manager->createAudioTrack(KyResource(KyResource::AudioFile, path)));
    ASSERT_TRUE(second);
    manager->stop();
    expectDefaults(*track);
    manager.reset();
    expectDefaults(*second);
    EXPECT_TRUE(second->fields().empty());
}

// A new edit size lays the project out again from its document: the tracks are new objects with
// the same ids, and the handles find them.
TEST_F(KyAudioTrackTest, HandlesFindTheirTrackAgainAfterTheProjectIsRebuilt) {
    track->setVolume(0.25f);
    track->setPitch(1.5f);
    ASSERT_TRUE(manager->resetEditSize(KySize{320, 240}));
    EXPECT_FLOAT_EQ(track->volume(), 0.25f);
    EXPECT_FLOAT_EQ(track->pitch(), 1.5f);
    EXPECT_EQ(track->filePath(), path);
    // Deleting by the old id must reach the rebuilt track, and the handle must then lose it as
    // well.
    manager->deleteTrack(track->trackId());
    expectDefaults(*track);
}
