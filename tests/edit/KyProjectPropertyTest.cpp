// Sessions generated from a seed (pictures, clips with AAC sound, texts and sounds, at random
// places, lengths, speeds, opacities, with keyframes of random easings, colour adjustments and
// nested composites)
// hold the properties every session holds: a save, a load and a save give the same text; the
// session loaded draws the frames the saved one drew; a frame drawn twice, with others drawn in
// between, is the same picture; two exports (every frame in order, and the sound) are the same.
// 20 seeds by default; KY_PROPERTY_SEEDS sets how many (a few hundred for a long run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyEditManagerInternal.h"

using namespace KyEdit;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kFps = 10;
constexpr int64_t kFrames = 15;
constexpr int kSamplesPerFrame = 44100 / kFps;

class KyProjectPropertyTest : public kytest::GLTest {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        // The clip's sound is AAC noise, decoded by substitution (where decoding starts shapes it).
        kytest::makeTestsrcClipWithNoise(sDir->file("clip.mp4"), "80x60", "10", "3", "-g 10");
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=40x30:rate=1 -frames:v 1 '" +
                           sDir->file("picture.png") + "'");
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=44100:duration=3 '" +
                           sDir->file("tone.wav") + "'");
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
    }

    // A session of the seed; null when a part cannot be made, named in a failure.
    std::unique_ptr<KyWYEditManager> generate(uint32_t seed) {
        auto failed = [](const char* what) {
            ADD_FAILURE() << what << " could not be made";
            return std::unique_ptr<KyWYEditManager>();
        };
        std::mt19937 random(seed);
        auto real = [&random](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        auto whole = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        auto session = edittest::newSession(kW, kH, kFps, true);
        session->setDurationInFrame(kFrames);
        session->setBackgroundColor(KyWYColor{static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1)),
                                              static_cast<float>(real(0, 1)), 1.0f});
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        const int count = whole(1, 4);
        for (int i = 0; i < count; ++i) {
            const int kind = whole(0, 4);
            if (kind == 3) {
                KyWYAudioTrack* sound = edittest::audioTrack(*session, sDir->file("tone.wav"));
                if (sound == nullptr) return failed("the sound");
                sound->setVolume(static_cast<float>(real(0.1, 1.0)));
                sound->setOffsetTime(real(0.0, 1.0));
                sound->setDuration(real(0.3, 1.5));
                group->addTrack(sound->trackId(), real(0.0, 1.0));
                continue;
            }
            KyWYRenderTrack* track = nullptr;
            if (kind == 2) {
                KyWYTextTrack* text = session->createTextTrack(real(0.5, 1.5), nullptr);
                if (text == nullptr) return failed("the text");
                text->setContent("T" + std::to_string(seed % 100));
                text->setFontSize(static_cast<float>(real(8.0, 20.0)));
                track = text;
            } else if (kind == 4) {
                // A nested composite of its own size, holding a picture placed before or after the
                // composite is shown.
                KyWYComposite* nested = session->createComposite(32, 24, kFrames, nullptr);
                if (nested == nullptr) return failed("the composite");
                KyWYMediaTrack* inner = nested->createMediaTrack(
                    KyWYResource(KyWYResourceTypeMediaFile, sDir->file("picture.png")), 1.5, nullptr);
                if (inner == nullptr) return failed("the composite's picture");
                nested->addGroupAtIndex(-1)->addTrack(inner->trackId(), 0.0);
                const bool placeFirst = whole(0, 1) == 1;
                const float x = static_cast<float>(real(0, 32));
                const float y = static_cast<float>(real(0, 24));
                if (placeFirst) inner->setTrackPosition(x, y);
                track = session->createMediaTrack(KyWYResource(nested), 0.0, nullptr);
                if (!placeFirst) inner->setTrackPosition(x, y);
            } else {
                const std::string file = sDir->file(kind == 0 ? "picture.png" : "clip.mp4");
                KyWYMediaTrack* media =
                    session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, file), real(0.5, 1.5), nullptr);
                if (media == nullptr) return failed("the media");
                if (kind == 1) {
                    media->setSpeed(real(0.5, 2.0));
                    media->setOffsetTime(real(0.0, 0.5));
                }
                track = media;
            }
            if (track == nullptr) return failed("the track");
            track->setTrackPosition(static_cast<float>(real(0, kW)), static_cast<float>(real(0, kH)));
            const float scale = static_cast<float>(real(0.3, 1.5));
            track->setTrackScale(scale, scale);
            track->setTrackRotation(static_cast<float>(real(-45, 45)));
            track->setTrackOpacity(static_cast<float>(real(0.3, 1.0)));
            if (whole(0, 1) == 1) {
                const auto easing = static_cast<KyWYProgressInterpolatorType>(whole(0, 31));
                track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(static_cast<float>(real(0, 1))), easing);
                track->addKeyframeData(KyWYKeyframeTypeOpacity, whole(200, 1200),
                                       KyWYVariant(static_cast<float>(real(0, 1))), easing);
            }
            if (whole(0, 2) == 2 && kind != 2) {  // a text track takes no colour adjustment
                KyWYGenericEffect* effect =
                    track->addGenericEffect(KyWYGenericEffectColorAdjustment, real(0.3, 1.2), -1, nullptr);
                if (effect == nullptr) return failed("the effect");
                effect->setAttribute("brightness", KyWYVariant(static_cast<float>(real(-0.5, 0.5))));
                effect->setAttribute("saturation", KyWYVariant(real(-0.5, 0.5)));
            }
            group->addTrack(track->trackId(), real(0.0, 1.0));
        }
        return session;
    }

    static std::vector<uint8_t> frame(KyWYEditManager& session, int64_t index) {
        return edittest::drawnFrame(session, index, kW, kH);
    }

    // Every frame in order and the sound from the start, as an export takes them.
    static std::vector<std::vector<uint8_t>> exported(KyWYEditManager& session, std::vector<float>& sound) {
        std::vector<std::vector<uint8_t>> frames;
        KyAudioManagerImpl* mixer = session.internal()->existingAudioManager();
        KyWYAudioManager* audio = session.audioManager();
        if (audio != nullptr) {
            audio->seek(0.0);
            if (mixer != nullptr) mixer->setWaitBufferReady(true);
            audio->start(kSamplesPerFrame);
        }
        sound.clear();
        for (int64_t f = 0; f < kFrames; ++f) {
            frames.push_back(frame(session, f));
            if (audio == nullptr) continue;
            std::vector<float*> blocks = audio->getNextBlock(kSamplesPerFrame);
            for (float* block : blocks) {
                if (block != nullptr) sound.insert(sound.end(), block, block + kSamplesPerFrame);
                std::free(block);
            }
        }
        if (audio != nullptr) {
            audio->stop();
            if (mixer != nullptr) mixer->setWaitBufferReady(false);
        }
        return frames;
    }

    static kytest::TempDir* sDir;
};

kytest::TempDir* KyProjectPropertyTest::sDir = nullptr;

// Where two sounds of one length first differ and by how much at most ("" when equal).
std::string soundDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " against " + std::to_string(b.size()) + " samples";
    size_t first = a.size();
    float most = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        first = std::min(first, i);
        most = std::max(most, std::fabs(a[i] - b[i]));
    }
    if (first == a.size()) return {};

    return "from sample " + std::to_string(first) + " of " + std::to_string(a.size()) + ", by up to " +
           std::to_string(most);
}

uint32_t seedCount() {
    if (const char* given = std::getenv("KY_PROPERTY_SEEDS")) {
        const long n = std::strtol(given, nullptr, 10);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    return 20;
}

}  // namespace

TEST_F(KyProjectPropertyTest, GeneratedSessionsArePureFunctionsOfTheirDocument) {
    const uint32_t seeds = seedCount();
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto session = generate(seed);
        ASSERT_NE(session, nullptr);
        // The same frame drawn twice, others drawn between.
        const std::vector<uint8_t> first = frame(*session, 7);
        frame(*session, 2);
        frame(*session, 12);
        EXPECT_EQ(frame(*session, 7), first) << "frame 7 drawn again";
        // Save, load, save.
        const std::string saved = session->toJson();
        auto loaded = std::make_unique<KyWYEditManager>(KyWYOptions(kW, kH, kFps), saved, false, 0u, -1);
        ASSERT_EQ(loaded->loadError(), "");
        EXPECT_EQ(loaded->toJson(), saved);
        for (int64_t f : {int64_t{0}, int64_t{7}, kFrames - 1}) {
            EXPECT_EQ(frame(*loaded, f), frame(*session, f)) << "frame " << f << " before and after the load";
        }
        // Two exports of one session.
        std::vector<float> soundA;
        std::vector<float> soundB;
        const std::vector<std::vector<uint8_t>> a = exported(*session, soundA);
        const std::vector<std::vector<uint8_t>> b = exported(*session, soundB);
        ASSERT_EQ(a.size(), b.size());
        for (size_t f = 0; f < a.size(); ++f) EXPECT_EQ(a[f], b[f]) << "exported frame " << f;
        EXPECT_EQ(soundA.size(), static_cast<size_t>(kFrames * kSamplesPerFrame * 2)) << "the sound of an export";
        EXPECT_EQ(soundDifference(soundA, soundB), "") << "the sound of two exports, sample for sample";
        if (HasFailure()) break;  // one seed's report is enough
    }
}
