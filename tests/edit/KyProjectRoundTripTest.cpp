// Saving and loading a project is a fixed point: after the first save, load -> save gives the same
// bytes, for every kind of track at speeds 0.5, 1 and 2 and with speed curves, and the picture stays
// where it was; so at any moment of a session (before its first draw, after a draw, after every
// frame), for a project holding every member of the format, and for a session without a length.
// Documents written before keep loading as they did.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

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
        sPicture = sDir->file("picture.png");
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=400x200:rate=1 -frames:v 1 '" + sPicture + "'");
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

    // A project of 6 s holding every member the format has: a picture and a clip cropped, a clip
    // with a mask, a speed, a freeze and its sound's settings, a text, a sound, a nested composite,
    // keyframes, an effect, flips, placements, extra data on every object that keeps it, the
    // background. Null when a part cannot be made.
    std::unique_ptr<KyWYEditManager> buildEveryMember() {
        auto session = edittest::newSession(kW, kH, 30, true);
        session->setDurationInFrame(180);
        session->setBackgroundColor(KyWYColor{0.2f, 0.4f, 0.6f, 1.0f});
        session->setField("session", "s");
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        group->setField("group", "g");
        // The picture: 100 of its 400 px, shifted, flipped, turned, half opaque, fading in.
        auto* picture = dynamic_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, sPicture), 6.0, nullptr));
        if (picture == nullptr) return nullptr;
        picture->setCropData(100, 200, KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, -100.0f, 0.0f});
        picture->setTrackPosition(100.0f, 90.0f);
        picture->setTrackScale(0.5f, 0.75f);
        picture->setTrackRotation(10.0f);
        picture->setTrackOpacity(0.5f);
        picture->setTrackHorizontalFlip(true);
        picture->setField("picture", "p");
        picture->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.2f), KyWYProgressInterpolatorLinear);
        picture->addKeyframeData(KyWYKeyframeTypeOpacity, 2000, KyWYVariant(1.0f), KyWYProgressInterpolatorLinear);
        if (picture->addGenericEffect(KyWYGenericEffectColorAdjustment, 3.0, -1, nullptr) == nullptr) return nullptr;
        group->addTrack(picture->trackId(), 0.0);
        // The clip: cropped to its lower right quarter, masked, at speed 2 from 1 s of it, its sound
        // quieter and faded.
        auto* clip = dynamic_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, sClip), 0.0, nullptr));
        if (clip == nullptr || clip->mediaAudio() == nullptr) return nullptr;
        clip->setCropData(160, 90, KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, -160.0f, -90.0f});
        KyWYShape mask;
        mask.ellipse(80.0f, 45.0f, 60.0f, 30.0f);
        clip->setMaskShape(mask);
        clip->setMaskShapeInverse(true);
        clip->setMaskTransform(KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 0.0f});
        clip->setSpeed(2.0);
        clip->setOffsetTime(1.0);
        clip->setDuration(3.0);
        clip->setTrackVerticalFlip(true);
        clip->setTrackPosition(220.0f, 90.0f);
        clip->setLoop(true);
        clip->mediaAudio()->setVolume(0.5f);
        clip->mediaAudio()->setFadeInDuration(0.5);
        clip->mediaAudio()->setFadeOutDuration(0.25);
        clip->mediaAudio()->setPitch(1.5f);
        group->addTrack(clip->trackId(), 0.5);
        // A frozen clip, disabled.
        auto* frozen = dynamic_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, sClip), 2.0, nullptr));
        if (frozen == nullptr) return nullptr;
        frozen->setFreezeTime(1.0);
        frozen->setEnable(false);
        group->addTrack(frozen->trackId(), 4.0);
        KyWYTextTrack* text = session->createTextTrack(4.0, nullptr);
        if (text == nullptr) return nullptr;
        text->setContent("Every member");
        text->setFontSize(40.0f);
        text->setFillColor(KyWYColor{1.0f, 1.0f, 0.0f, 1.0f});
        text->setStrokeColor(KyWYColor{0.0f, 0.0f, 1.0f, 1.0f});
        text->setStrokeWidth(2.0f);
        text->setTracking(20);
        session->addGroupAtIndex(-1)->addTrack(text->trackId(), 1.0);
        KyWYAudioTrack* sound = edittest::audioTrack(*session, sSound);
        if (sound == nullptr) return nullptr;
        sound->setVolume(0.75f);
        sound->setFadeInDuration(1.0);
        sound->setFadeOutDuration(0.5);
        sound->setPitch(0.8f);
        sound->setSpeed(1.25f);
        sound->setOffsetTime(2.0);
        sound->setDuration(3.0);
        group->addTrack(sound->trackId(), 0.0);
        // A composite of its own size and rate, shown by the root.
        KyWYComposite* nested = session->createComposite(160, 90, 60, nullptr);
        if (nested == nullptr) return nullptr;
        nested->setField("composite", "c");
        KyWYTextTrack* inner = nested->createTextTrack(2.0, nullptr);
        if (inner == nullptr) return nullptr;
        inner->setContent("Inside");
        nested->addGroupAtIndex(-1)->addTrack(inner->trackId(), 0.0);
        KyWYMediaTrack* shown = session->createMediaTrack(KyWYResource(nested), 0.0, nullptr);
        if (shown == nullptr) return nullptr;
        shown->setTrackPosition(240.0f, 40.0f);
        group->addTrack(shown->trackId(), 2.0);
        return session;
    }

    static kytest::TempDir* sDir;
    static std::string sClip;
    static std::string sSound;
    static std::string sPicture;
};

kytest::TempDir* KyProjectRoundTripTest::sDir = nullptr;
std::string KyProjectRoundTripTest::sClip;
std::string KyProjectRoundTripTest::sSound;
std::string KyProjectRoundTripTest::sPicture;

KyWYTrack* onlyTrack(KyWYEditManager& session) {
    return session.tracks().size() == 1 ? session.tracks().begin()->second : nullptr;
}

std::unique_ptr<KyWYEditManager> reload(const std::string& text) {
    auto session = std::make_unique<KyWYEditManager>(KyWYOptions(kW, kH, 30), text, false, 0u, -1);
    return session;
}

}  // namespace

// A media track at speed 2 with a 2 s offset used to start 1 s later on every load; a speed was
// rounded to a millionth.
TEST_F(KyProjectRoundTripTest, SaveLoadSaveIsAFixedPointForEveryKindAndSpeed) {
    struct Case {
        const char* kind;
        double speed;
        bool curve;
    };
    const Case cases[] = {
        {"media", 0.5, false},
        {"media", 1.0, false},
        {"media", 2.0, false},
        {"media", 0.5, true},
        {"media", 2.0, true},
        {"audio", 0.5, false},
        {"audio", 1.0, false},
        {"audio", 2.0, false},
        {"text", 1.0, false},
        // A speed of more digits than a millionth keeps them all, in the session and through a load.
        {"media", 0.6494431234567, false},
        {"media", 1.0 / 3.0, false},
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
        if (std::string(c.kind) == "media" && !c.curve) {
            EXPECT_EQ(dynamic_cast<KyWYMediaTrack*>(original)->speed(), c.speed) << what;
            EXPECT_EQ(dynamic_cast<KyWYMediaTrack*>(track)->speed(), c.speed) << what;
        }
        const std::string second = loaded->toJson();
        EXPECT_EQ(second, first) << what;
        auto again = reload(second);
        EXPECT_EQ(again->toJson(), first) << what;
    }
}

// A save made before the first draw used to leave out a crop (it was written only once drawn),
// and every later save kept the loss: the picture was drawn whole.
TEST_F(KyProjectRoundTripTest, LoadSaveIsAFixedPointAtAnyMomentForEveryMember) {
    auto built = buildEveryMember();
    ASSERT_NE(built, nullptr);
    const std::string written = built->toJson();
    // The members the document holds, each written before anything is drawn.
    for (const char* member :
         {"\"crop\"",        "\"mask\"",        "\"inverse\"",   "\"keyframe\"",     "\"extra_data\"", "\"speed\"",
          "\"freeze\"",      "\"audio\"",       "\"vol\"",       "\"fade_in\"",      "\"fade_out\"",   "\"pitch\"",
          "\"h_flip\":true", "\"v_flip\":true", "\"loop\":true", "\"enable\":false", "\"mat\"",        "\"t_sta\"",
          "\"t_off\"",       "\"t_dur\"",       "\"dur_f\"",     "\"fps\"",          "\"follow\"",     "\"groups\"",
          "\"resources\"",   "\"bg\"",          "\"cont\"",      "\"f_size\"",       "\"s_width\"",    "\"tracking\"",
          "\"offset\"",      "\"dur\""}) {
        EXPECT_NE(written.find(member), std::string::npos) << member << " missing from " << written;
    }
    const std::string reference = reload(written)->toJson();
    struct Moment {
        const char* name;
        std::function<void(KyWYEditManager&)> reach;
    };
    const Moment moments[] = {
        {"before the first draw", [](KyWYEditManager&) {}},
        {"after a draw", [](KyWYEditManager& s) { edittest::drawnFrame(s, 45, kW, kH); }},
        {"after every frame",
         [](KyWYEditManager& s) {
             for (int64_t frame = 0; frame < s.frames(); frame += 3) edittest::drawnFrame(s, frame, kW, kH);
         }},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        auto first = reload(reference);
        m.reach(*first);
        const std::string saved = first->toJson();
        EXPECT_EQ(saved, reference);
        auto second = reload(saved);
        m.reach(*second);
        EXPECT_EQ(second->toJson(), saved);
        // The frames too: each at 1.5 s and 3 s as the session it was saved from draws it.
        for (int64_t frame : {45, 90}) {
            const std::vector<uint8_t> before = edittest::drawnFrame(*first, frame, kW, kH);
            const std::vector<uint8_t> after = edittest::drawnFrame(*second, frame, kW, kH);
            ASSERT_EQ(before.size(), after.size());
            EXPECT_GE(kytest::psnr(before, after), 45.0) << "frame " << frame;
        }
    }
}

// A session whose length was never given saved "dur_f": 1, and loaded back had a length of one
// frame: it exported one frame where the session it came from refused to export.
TEST_F(KyProjectRoundTripTest, ASessionWithoutALengthHasNoneAfterASaveAndALoad) {
    auto session = edittest::newSession(kW, kH, 30, true);
    ASSERT_NE(edittest::groupedMediaTrack(*session, sClip, 0.0), nullptr);
    ASSERT_FALSE(session->lengthSet());
    const std::string saved = session->toJson();
    auto loaded = reload(saved);
    EXPECT_FALSE(loaded->lengthSet());
    EXPECT_EQ(loaded->toJson(), saved);
    const std::string base = saved.substr(saved.find("\"base\":"));
    EXPECT_EQ(base.find("\"dur_f\""), std::string::npos) << base;
    // A length given stays given, 0 included.
    for (int64_t frames : {int64_t{0}, int64_t{90}}) {
        session->setDurationInFrame(frames);
        auto again = reload(session->toJson());
        EXPECT_TRUE(again->lengthSet()) << frames;
        EXPECT_EQ(again->frames(), frames);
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

// Numbers were written cut to 6 decimals (0.7 became 0.699999, then 0.699998 on the next pass),
// and a generic effect's attributes changed their tags on the first reload (8 -> 32, 4 -> 2) with
// floats gaining digits. Every number now reads back to the value written, of the same kind.
TEST_F(KyProjectRoundTripTest, NumbersAndAttributeTagsReadBackExactly) {
    auto session = edittest::newSession(kW, kH, 30, true);
    session->setDurationInFrame(90);
    KyWYTrackGroup* group = session->addGroupAtIndex(-1);
    KyWYMediaTrack* picture =
        session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, sPicture), 2.7, nullptr);
    ASSERT_NE(picture, nullptr);
    picture->setTrackOpacity(0.7f);
    picture->setTrackPosition(0.1f, 100.0f / 3.0f);
    picture->setTrackRotation(1e-7f);
    group->addTrack(picture->trackId(), 0.1);
    KyWYGenericEffect* effect = picture->addGenericEffect(KyWYGenericEffectColorAdjustment, 1.3, -1, nullptr);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->setAttribute("brightness", KyWYVariant(0.7f)));
    ASSERT_TRUE(effect->setAttribute("contrast", KyWYVariant(0.1)));
    ASSERT_TRUE(effect->setAttribute("hue", KyWYVariant(3)));
    ASSERT_TRUE(effect->setAttribute("shadow", KyWYVariant(7u)));
    const std::string first = session->toJson();
    for (const char* written :
         {R"("brightness":{"type":2,"value":0.7})", R"("contrast":{"type":4,"value":0.1})",
          R"("hue":{"type":8,"value":3})", R"("shadow":{"type":16,"value":7})", "0.7", "33.333332"}) {
        EXPECT_NE(first.find(written), std::string::npos) << written << " not in " << first;
    }
    EXPECT_EQ(first.find("0.699999"), std::string::npos) << first;
    std::string text = first;
    for (int pass = 0; pass < 3; ++pass) {
        auto loaded = reload(text);
        const std::string again = loaded->toJson();
        EXPECT_EQ(again, first) << "pass " << pass;
        text = again;
        KyWYMediaTrack* track = dynamic_cast<KyWYMediaTrack*>(loaded->track(picture->trackId()));
        ASSERT_NE(track, nullptr);
        std::vector<KyWYGenericEffect*> effects;
        track->getGenericEffects(effects);
        ASSERT_EQ(effects.size(), 1u);
        const std::map<std::string, KyWYVariant> attributes = effects[0]->getAttributes();
        EXPECT_EQ(attributes.at("brightness").type(), 2);
        EXPECT_EQ(attributes.at("brightness").getFloat(), 0.7f);
        EXPECT_EQ(attributes.at("contrast").type(), 4);
        EXPECT_EQ(attributes.at("contrast").getDouble(), 0.1);
        EXPECT_EQ(attributes.at("hue").type(), 8);
        EXPECT_EQ(attributes.at("shadow").type(), 16);
    }
}
