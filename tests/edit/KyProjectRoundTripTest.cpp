// Saving and loading a project is a fixed point: after the first save, load -> save gives the same
// bytes, for every kind of track at speeds 0.5, 1 and 2 and with speed curves, and the picture stays
// where it was. Documents written before keep loading as they did.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EditTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;

class KyProjectRoundTripTest : public kytest::GLTest {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        sClip = sDir->file("clip.mp4");
        sSound = sDir->file("tone.wav");
        kytest::runCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=30:duration=10 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -pix_fmt yuv420p -crf 12 "
            "-c:a aac -shortest '" +
            sClip + "'");
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=300:sample_rate=44100:duration=10 '" +
                           sSound + "'");
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
    }

    // A project of one kind of track, 6 s long: grouped, displayed from 1 s, 2 s of its media
    // skipped (track time), at the speed (a curve when curve is set).
    std::unique_ptr<KyWYEditManager> build(const std::string& kind, double speed, bool curve) {
        auto session = edittest::newSession(kW, kH, 30, true);
        session->setDurationInFrame(180);
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        if (kind == "audio") {
            KyWYAudioTrack* audio = edittest::audioTrack(*session, sSound);
            if (audio == nullptr) return nullptr;
            audio->setSpeed(static_cast<float>(speed));
            audio->setOffsetTime(2.0);
            audio->setDuration(3.0);
            group->addTrack(audio->trackId(), 1.0);
            return session;
        }
        if (kind == "text") {
            KyWYTextTrack* text = session->createTextTrack(4.0, nullptr);
            if (text == nullptr) return nullptr;
            text->setContent("Round trip");
            text->setOffsetTime(2.0);
            group->addTrack(text->trackId(), 1.0);
            return session;
        }
        auto* media = dynamic_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, sClip), 0.0, nullptr));
        if (media == nullptr) return nullptr;
        if (curve) {
            KyWYSegmentPath path;
            path.moveTo(0.0f, static_cast<float>(speed));
            path.lineTo(0.5f, static_cast<float>(speed) * 1.5f);
            path.lineTo(1.0f, static_cast<float>(speed));
            media->setSpeedByCurve(path, 1.0);
        } else {
            media->setSpeed(speed);
        }
        media->setOffsetTime(2.0);
        media->setDuration(3.0);
        group->addTrack(media->trackId(), 1.0);
        return session;
    }

    static kytest::TempDir* sDir;
    static std::string sClip;
    static std::string sSound;
};

kytest::TempDir* KyProjectRoundTripTest::sDir = nullptr;
std::string KyProjectRoundTripTest::sClip;
std::string KyProjectRoundTripTest::sSound;

KyWYTrack* onlyTrack(KyWYEditManager& session) {
    return session.tracks().size() == 1 ? session.tracks().begin()->second : nullptr;
}

std::unique_ptr<KyWYEditManager> reload(const std::string& text) {
    auto session = std::make_unique<KyWYEditManager>(KyWYOptions(kW, kH, 30), text, false, 0u, -1);
    return session;
}

}  // namespace

// A media track at speed 2 with a 2 s offset used to start 1 s later on every load.
TEST_F(KyProjectRoundTripTest, SaveLoadSaveIsAFixedPointForEveryKindAndSpeed) {
    struct Case {
        const char* kind;
        double speed;
        bool curve;
    };
    const Case cases[] = {
        {"media", 0.5, false}, {"media", 1.0, false}, {"media", 2.0, false}, {"media", 0.5, true}, {"media", 2.0, true},
        {"audio", 0.5, false}, {"audio", 1.0, false}, {"audio", 2.0, false}, {"text", 1.0, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.kind) + " at " + std::to_string(c.speed) + (c.curve ? " (curve)" : "");
        auto session = build(c.kind, c.speed, c.curve);
        ASSERT_NE(session, nullptr) << what;
        KyWYTrack* original = onlyTrack(*session);
        ASSERT_NE(original, nullptr) << what;
        const double start = original->trackStartTime();
        const double display = original->trackDisplayTime();
        const double duration = original->trackDuration();
        const std::string first = session->toJson();
        auto loaded = reload(first);
        KyWYTrack* track = onlyTrack(*loaded);
        ASSERT_NE(track, nullptr) << what;
        EXPECT_NEAR(track->trackStartTime(), start, 1e-6) << what;
        EXPECT_NEAR(track->trackDisplayTime(), display, 1e-6) << what;
        EXPECT_NEAR(track->trackDuration(), duration, 1e-6) << what;
        const std::string second = loaded->toJson();
        EXPECT_EQ(second, first) << what;
        auto again = reload(second);
        EXPECT_EQ(again->toJson(), first) << what;
    }
}

// The picture at 3 s is the same media frame before a save and after the load.
TEST_F(KyProjectRoundTripTest, FrameStaysAfterTheRoundTrip) {
    for (double speed : {0.5, 2.0}) {
        auto session = build("media", speed, false);
        ASSERT_NE(session, nullptr);
        const std::vector<uint8_t> before = edittest::drawnFrame(*session, 90, kW, kH);
        auto loaded = reload(session->toJson());
        const std::vector<uint8_t> after = edittest::drawnFrame(*loaded, 90, kW, kH);
        ASSERT_EQ(before.size(), after.size());
        EXPECT_GE(kytest::psnr(before, after), 45.0) << "speed " << speed;
    }
}

// A document written before kept "t_sta" as the track's start; it loads as it always did (the
// start moved by the offset's change of time base), and from then on stays put.
TEST_F(KyProjectRoundTripTest, EarlierDocumentsLoadAsBefore) {
    auto session = build("media", 2.0, false);
    ASSERT_NE(session, nullptr);
    std::string text = session->toJson();
    // The earlier writer: "t_sta" 0 with "t_off" 4 (source seconds) at speed 2.
    const size_t at = text.find("\"t_sta\":");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find(',', at);
    text.replace(at, end - at, "\"t_sta\":0.0");
    auto loaded = reload(text);
    KyWYTrack* track = onlyTrack(*loaded);
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->trackStartTime(), 2.0, 1e-6) << "0 + 4 - 4 / 2, as the earlier reader gave";
    EXPECT_NEAR(track->trackDisplayTime(), 4.0, 1e-6);
    const std::string saved = loaded->toJson();
    EXPECT_EQ(reload(saved)->toJson(), saved);
    EXPECT_NEAR(onlyTrack(*reload(saved))->trackStartTime(), 2.0, 1e-6);
}
