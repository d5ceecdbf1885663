// The template's sound as the template object builds it in its bound render context's mixer: the
// template's own music, the owner's loop audio, the sound of the user's clips on request and the
// host's items; and that preview and export pull that mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiTestUtil.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyAudioItem.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "api/template/KyTemplateRender.h"
#include "audio/AudioTrackManager.h"
#include "foundation/ThreadTestUtil.h"
#include "platform/GLContextPool.h"
#include "platform/WavFileAudioSink.h"
#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "template/Config.h"

namespace {

using namespace std::chrono_literals;

class LoopOwner : public KyTemplateDelegate {
public:
    std::string getLoopAudioPath() override { return loop; }
    std::string loop;
};

// A 320 × 240, 25 fps, 100-frame template with a clip slot and, in its folder, 3 s of 440 Hz
// music (AAC); the user's clip sounds at 660 Hz.
class KyTemplateMixTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        mFolder = mDir.file("tpl") + "/";
        std::filesystem::create_directories(mFolder + "assets");
        ASSERT_TRUE(kytest::writeText(mFolder + "config.json", R"({
  "version": "2.4.0", "type": 1, "fps": 25, "main": "main",
  "assets": [{"key": "clip", "type": 1, "name": "slot.mp4", "size": [64, 48], "ui": {"type": 1}, "ui_key": "clip"}],
  "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": 100, "bg": "#FF000000",
             "layers": [{"type": 1, "source": "clip", "range": [0, 0, 100]}]}]
})"));
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=3' -ac 2 -c:a aac '" +
                                     mFolder +
                                     "music.aac' && "
                                     "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                                     "-f lavfi -i 'sine=frequency=660:duration=4' -c:v libx264 -pix_fmt yuv420p "
                                     "-ac 2 -c:a aac -shortest '" +
                                     mDir.file("clip.mp4") +
                                     "' && "
                                     "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=1' '" +
                                     mDir.file("loop.wav") + "'"),
                  0);
    }
    std::shared_ptr<KyTemplate> makeTemplate(uint32_t type) {
        auto t = KyTemplate::create(mFolder, type);
        EXPECT_TRUE(t && t->isVaild());
        EXPECT_TRUE(t->setFile(mDir.file("clip.mp4"), "clip"));
        return t;
    }
    static bool hasTrack(Orrin::Audio::AudioTrackManager* mixer, const std::string& id) {
        Orrin::Audio::AudioTrackInfo info;
        return mixer->getTrackInfo(id, info);
    }

    kytest::TempDir mDir;
    std::string mFolder;
};

// How an export ended: 0 running, 1 finished, 2 failed, 3 cancelled (set on the main queue).
struct Done : KyTemplateRenderDelegate {
    void templateRenderStarted() override {}
    void templateRenderProgress(float) override {}
    void templateRenderFinished(const std::string&) override { state = 1; }
    void templateRenderFailed(const KyError&) override { state = 2; }
    void templateRenderCancelled() override { state = 3; }
    int state = 0;
};

// Exports t to output; the final state.
int exportTo(const std::shared_ptr<KyTemplate>& t, const std::string& output) {
    auto done = std::make_shared<Done>();
    auto render = KyTemplateRender::create(t);
    if (!render) return -1;
    render->setDelegate(done);
    render->setOutputPath(output);
    if (!render->start()) return -1;
    KyCommon::drainMainQueueUntil([&] { return done->state != 0; }, std::chrono::seconds(110));
    return done->state;
}

// Power of one frequency over [begin, end) by the Goertzel recurrence, per sample.
double goertzel(const std::vector<int16_t>& s, size_t begin, size_t end, double hz) {
    const double w = 2.0 * M_PI * hz / 44100.0;
    const double k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end && i < s.size(); ++i) {
        const double s0 = double(s[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(end - begin);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

}  // namespace

TEST_F(KyTemplateMixTest, BindingBuildsTheMixAndTheCallsChangeItInPlace) {
    auto t = makeTemplate(KyTemplate::TypePreview);
    auto owner = std::make_shared<LoopOwner>();
    owner->loop = mDir.file("loop.wav");
    t->setDelegate(owner);
    auto item = std::make_shared<KyAudioItem>(mDir.file("loop.wav"));
    t->addAudioTrack(item);
    EXPECT_EQ(EngineAccess::mixer(*t), nullptr) << "no context bound";
    EXPECT_TRUE(item->audioIds().empty());
    EXPECT_FALSE(t->isKeepAssetVoice());

    ASSERT_TRUE(kytest::GLTestContext::instance().makeCurrent());
    auto context = std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*t), false, 0u, -1);
    EngineAccess::setRenderContext(*t, context.get());
    Orrin::Audio::AudioTrackManager* mixer = EngineAccess::mixer(*t);
    ASSERT_EQ(mixer, context->audioManager());
    ASSERT_NE(mixer, nullptr);
    // The template's music, the loop audio and the item; the clip's sound is not kept by default.
    EXPECT_EQ(mixer->allTracks().size(), 3u);
    EXPECT_FLOAT_EQ(mixer->getDuration(), 4.0f);
    ASSERT_TRUE(hasTrack(mixer, t->loopAudioId()));
    ASSERT_EQ(item->audioIds().size(), 1u);
    EXPECT_TRUE(hasTrack(mixer, item->audioIds()[0]));

    // The clip's sound comes once and goes again alone.
    t->setIsKeepAssetVoice(true);
    EXPECT_EQ(mixer->allTracks().size(), 4u);
    t->setIsKeepAssetVoice(true);
    EXPECT_EQ(mixer->allTracks().size(), 4u);
    t->setIsKeepAssetVoice(false);
    EXPECT_EQ(mixer->allTracks().size(), 3u);
    EXPECT_TRUE(hasTrack(mixer, t->loopAudioId()));
    EXPECT_TRUE(hasTrack(mixer, item->audioIds()[0]));

    // Rebuilding the mix makes the same tracks again, none twice.
    t->setIsKeepAssetVoice(true);
    t->manageAudio();
    EXPECT_EQ(mixer->allTracks().size(), 4u);
    t->addLoopAudio();
    EXPECT_EQ(mixer->allTracks().size(), 4u) << "the loop audio replaces its former track";

    // A second item mixes at once; deleting it takes its tracks.
    auto second = std::make_shared<KyAudioItem>(mDir.file("loop.wav"));
    t->addAudioTrack(second);
    t->addAudioTrack(second);
    EXPECT_EQ(mixer->allTracks().size(), 5u);
    t->deleteAudioTrack(second);
    EXPECT_EQ(mixer->allTracks().size(), 4u);
    EXPECT_EQ(t->audioTrackArray().size(), 1u);

    // Unbound, the sound switch is only recorded; the next context then starts without the
    // clip's sound and takes it again when asked (ids of the former mixer are forgotten).
    EngineAccess::clearRenderContext(*t);
    context.reset();
    t->setIsKeepAssetVoice(false);
    context = std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*t), false, 0u, -1);
    EngineAccess::setRenderContext(*t, context.get());
    mixer = EngineAccess::mixer(*t);
    EXPECT_EQ(mixer->allTracks().size(), 3u);
    t->setIsKeepAssetVoice(true);
    EXPECT_EQ(mixer->allTracks().size(), 4u);
    EngineAccess::clearRenderContext(*t);
    context.reset();
    kytest::GLTestContext::instance().releaseCurrent();
}

TEST_F(KyTemplateMixTest, PreviewPlaysTheTemplatesOwnMusic) {
    auto t = makeTemplate(KyTemplate::TypePreview);
    const std::string wav = mDir.file("preview.wav");
    Orrin::Core::WavFileAudioSink* sink = nullptr;
    // No loop audio: what the sink hears is the template's music (the clip's sound is not kept).
    auto player = EngineAccess::makeTemplatePlayer(t, "", [&]() -> std::unique_ptr<Orrin::Core::AudioSink> {
        auto made = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, true, 44100);
        sink = made.get();
        return made;
    });
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    ASSERT_NE(sink, nullptr);
    kytest::waitUntil([&] { return sink->framesWritten() >= 44100; }, "one second of preview sound");
    player->stop();
    const auto left = kytest::decodeLeftChannel(wav);
    ASSERT_GE(left.size(), 40000u);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(left, 4410, 40000), 440.0, 3.0);
    EXPECT_GT(kytest::rms(left, 4410, 40000), 1000.0);
}

TEST_F(KyTemplateMixTest, ExportCarriesTheMusicAndTheKeptClipSound) {
    KY_REQUIRE_TOOLS("ffprobe");
    auto t = makeTemplate(KyTemplate::TypeExport);
    t->setIsKeepAssetVoice(true);
    const std::string output = mDir.file("out.mp4");
    ASSERT_EQ(exportTo(t, output), 1);
    // The music (440 Hz, 3 s) and the clip (660 Hz) both sound in the first three seconds; after
    // the music ends only the clip is left.
    const auto left = kytest::decodeLeftChannel(output);
    ASSERT_GE(left.size(), size_t(3.9 * 44100));
    const size_t a = size_t(0.5 * 44100), b = size_t(2.5 * 44100);
    const size_t c = size_t(3.2 * 44100), d = size_t(3.9 * 44100);
    EXPECT_GT(goertzel(left, a, b, 440.0), 100.0 * goertzel(left, a, b, 550.0));
    EXPECT_GT(goertzel(left, a, b, 660.0), 100.0 * goertzel(left, a, b, 550.0));
    EXPECT_NEAR(goertzel(left, a, b, 440.0) / goertzel(left, a, b, 660.0), 1.0, 0.3) << "equal levels";
    EXPECT_GT(goertzel(left, c, d, 660.0), 100.0 * goertzel(left, c, d, 440.0));
    EXPECT_NEAR(kytest::zeroCrossingFrequency(left, c, d), 660.0, 3.0);
}

TEST(KyTemplateShowcaseSoundTest, ShowcaseExportCarriesItsMusic) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const std::string showcase = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase/";
    auto t = KyTemplate::create(showcase, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    // A sixteenth of the pixels: the sound is what is checked here, and the full picture would
    // take the slowest test machines minutes.
    t->setResolutionRatio(25);
    kytest::TempDir dir;
    const std::string output = dir.file("showcase.mp4");
    ASSERT_EQ(exportTo(t, output), 1);

    auto audio = kytest::ffprobeValues(output, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["channels"], "2");
    // The export's sound against ffmpeg's own decode of the music: the same level and the same two
    // tones (330 and 495 Hz) over the middle of the 8 s.
    const auto exported = kytest::decodeLeftChannel(output);
    const auto music = kytest::decodeLeftChannel(showcase + "music.aac");
    const size_t a = 1 * 44100, b = 7 * 44100;
    ASSERT_GE(exported.size(), b);
    ASSERT_GE(music.size(), b);
    EXPECT_NEAR(kytest::decibels(kytest::rms(exported, a, b), kytest::rms(music, a, b)), 0.0, 0.5);
    for (double hz : {330.0, 495.0}) {
        EXPECT_GT(goertzel(exported, a, b, hz), 100.0 * goertzel(exported, a, b, 440.0)) << hz << " Hz";
        EXPECT_NEAR(goertzel(exported, a, b, hz) / goertzel(music, a, b, hz), 1.0, 0.15) << hz << " Hz";
    }
}
