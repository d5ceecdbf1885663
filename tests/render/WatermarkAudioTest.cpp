// Watermarks over the render and the template's own sound in the render manager's mixer: where a
// watermark lies in time and on the picture, what removing one may touch, which of the Config's
// tracks and which video stretches become mixer tracks, and what the mixer then plays.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioSource.h"
#include "audio/AudioTrackManager.h"
#include "comp/RenderAVLayer.h"
#include "comp/TimeData.h"
#include "render/RenderContext.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

// A 320 × 240, 25 fps, 100-frame (4 s) template over a black background; extraAssets and
// extraLayers are spliced into its lists.
std::string templateJson(const std::string& extraAssets = "", const std::string& extraLayers = "") {
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [)" + extraAssets +
           R"(], "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": 100, "bg": "#FF000000",
              "layers": [)" +
           extraLayers + "]}]}";
}

class WatermarkAudioTest : public kytest::GLTest {
protected:
    void TearDown() override {
        mContext.reset();
        if (mOutput != 0) glDeleteTextures(1, &mOutput);
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    // Loads the template text from a folder of its own (drawn into a texture); fill may set the
    // user's files first.
    void load(const std::string& json, bool audio = true, const std::function<void(Config&)>& fill = {}) {
        ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        mContext.reset();
        mConfig = std::make_unique<Config>(mDir.path() + "/");
        mConfig->getSettings()->setAudioEnable(audio);
        if (fill) fill(*mConfig);
        if (mOutput == 0) mOutput = kytest::makeTextureRGBA(kW, kH);
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, mOutput, -1);
        ASSERT_TRUE(mContext->isValid());
    }
    RenderAVLayer* layerShowing(const std::string& key) {
        for (RenderLayer* layer : mContext->layers()) {
            auto* av = dynamic_cast<RenderAVLayer*>(layer);
            if (av != nullptr && av->sourceID() == key) return av;
        }
        return nullptr;
    }
    // The next `seconds` of the mix, left channel.
    std::vector<float> pull(Orrin::Audio::AudioTrackManager& mixer, double seconds) {
        constexpr int kBlock = 1024;
        mixer.prepareToPlay(kBlock, 44100.0);
        mixer.setWaitBufferReady(true);
        mixer.setPosition(0.0f);
        mixer.start();
        Orrin::Audio::AudioBuffer<float> block(2, kBlock);
        std::vector<float> left;
        while (left.size() < static_cast<size_t>(seconds * 44100.0)) {
            mixer.getNextAudioBlock(Orrin::Audio::AudioSourceChannelInfo(&block, 0, kBlock));
            left.insert(left.end(), block.getReadPointer(0), block.getReadPointer(0) + kBlock);
        }
        return left;
    }

    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
    GLuint mOutput = 0;
};

// Frequency from the rising zero crossings of [begin, end).
double zeroCrossingHz(const std::vector<float>& s, size_t begin, size_t end) {
    long first = -1, last = -1, count = 0;
    for (size_t i = begin + 1; i < end && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * 44100.0 / static_cast<double>(last - first);
}

double rmsOf(const std::vector<float>& s, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

}  // namespace

TEST_F(WatermarkAudioTest, WatermarkTimesFollowTheRecord) {
    KY_REQUIRE_TOOLS("convert");
    const std::string png = mDir.file("mark.png");
    ASSERT_EQ(kytest::runCommand("convert -size 16x8 xc:'#FF0000' '" + png + "'"), 0);
    load(templateJson());
    struct Case {
        Vec2 time;
        double inSeconds;
        double durationSeconds;
    } cases[] = {
        {Vec2(2.0f, 0.0f), 0.0, 4.0},    // no duration: the whole composition, the start ignored
        {Vec2(2.0f, 0.001f), 0.0, 4.0},  // 0.001 still counts as none
        {Vec2(-1.0f, 3.0f), 0.0, 3.0},   // a negative start is taken as 0
        {Vec2(1.0f, 2.0f), 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time.x) + ", " + std::to_string(c.time.y));
        const std::string id = mContext->addWatermark(png, Vec2(10, 20), c.time, Vec2(1, 1));
        ASSERT_FALSE(id.empty());
        RenderAVLayer* layer = layerShowing(id);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(mContext->layers().back(), layer) << "a new watermark lies over everything";
        EXPECT_NEAR(layer->layerInPoint().seconds(), c.inSeconds, 1e-6);
        EXPECT_NEAR(layer->layerDuration().seconds(), c.durationSeconds, 1e-6);
        EXPECT_EQ(mContext->source(id)->sourceType(), AVSource::SourceTypeFile);
    }
}

TEST_F(WatermarkAudioTest, PictureWatermarkIsDrawnAtItsPositionAndScale) {
    KY_REQUIRE_TOOLS("convert");
    const std::string png = mDir.file("mark.png");
    // 20 × 10 red, drawn twice its size with its corner at (100, 60).
    ASSERT_EQ(kytest::runCommand("convert -size 20x10 xc:'#FF0000' '" + png + "'"), 0);
    load(templateJson());
    const std::string id = mContext->addWatermark(png, Vec2(100, 60), Vec2(0, 0), Vec2(2, 2));
    ASSERT_FALSE(id.empty());
    mContext->draw(GLTexture());
    const std::vector<uint8_t> px = kytest::readTextureRGBA(mOutput, kW, kH);
    // Rows of the output come top row first (the output is not flipped for a texture).
    auto at = [&](int x, int y) { return px.data() + (static_cast<size_t>(y) * kW + x) * 4; };
    int minX = kW, minY = kH, maxX = -1, maxY = -1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (at(x, y)[0] > 128 && at(x, y)[1] < 64) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    }
    EXPECT_EQ(minX, 100);
    EXPECT_EQ(maxX, 139);
    EXPECT_EQ(minY, 60);
    EXPECT_EQ(maxY, 79);
    EXPECT_LT(at(50, 30)[0], 8) << "the background stays black";

    // Gone once removed: the next frame is black where it was.
    mContext->removeWatermark(id);
    mContext->draw(GLTexture());
    const std::vector<uint8_t> after = kytest::readTextureRGBA(mOutput, kW, kH);
    EXPECT_LT(after[(static_cast<size_t>(70) * kW + 120) * 4], 8);
}

TEST_F(WatermarkAudioTest, RemovingTouchesOnlyWatermarks) {
    KY_REQUIRE_TOOLS("convert");
    const std::string a = mDir.file("a.png"), b = mDir.file("b.png");
    ASSERT_EQ(kytest::runCommand("convert -size 8x8 xc:red '" + a + "' && convert -size 8x8 xc:blue '" + b + "'"), 0);
    load(templateJson(R"({"key": "solid", "type": 4, "name": "#FF336699", "size": [320, 240]})",
                      R"({"type": 1, "source": "solid", "range": [0, 0, 100]})"));
    const std::string solid = mConfig->prefix() + "solid";
    ASSERT_NE(mContext->source(solid), nullptr);
    ASSERT_NE(layerShowing(solid), nullptr);
    const size_t layersBefore = mContext->layers().size();
    const size_t sourcesBefore = mContext->allSources().size();

    // A template source's key and an empty id change nothing: the template's layer and the
    // source it draws stay.
    mContext->removeWatermark(solid);
    mContext->removeWatermark("");
    mContext->removeWatermark("no such watermark");
    EXPECT_NE(mContext->source(solid), nullptr);
    EXPECT_NE(layerShowing(solid), nullptr);
    EXPECT_EQ(mContext->layers().size(), layersBefore);

    // Two pictures make one sequence source and one layer; its id removes both.
    const std::string sequence =
        mContext->addWatermark(std::vector<std::string>{a, b}, Vec2(0, 0), Vec2(0, 0), Vec2(1, 1));
    const std::string single = mContext->addWatermark(a, Vec2(0, 0), Vec2(0, 0), Vec2(1, 1));
    ASSERT_FALSE(sequence.empty());
    ASSERT_NE(sequence, single);
    EXPECT_EQ(mContext->source(sequence)->fileType(), AVSource::FileTypeImageSequence);
    EXPECT_EQ(mContext->layers().size(), layersBefore + 2);
    mContext->removeWatermark(sequence);
    EXPECT_EQ(mContext->source(sequence), nullptr);
    EXPECT_EQ(layerShowing(sequence), nullptr);
    EXPECT_NE(layerShowing(single), nullptr) << "the other watermark stays";
    mContext->removeWatermark(sequence);  // a second time: nothing left to remove
    mContext->removeWatermark(single);
    EXPECT_EQ(mContext->layers().size(), layersBefore);
    EXPECT_EQ(mContext->allSources().size(), sourcesBefore);
    mContext->draw(GLTexture());

    // An empty list makes nothing.
    EXPECT_TRUE(mContext->addWatermark(std::vector<std::string>{}, Vec2(0, 0), Vec2(0, 0), Vec2(1, 1)).empty());
}

TEST_F(WatermarkAudioTest, InvalidManagerAddsNoWatermarkLayer) {
    // No size: the manager is invalid and its sources cannot be made.
    ASSERT_TRUE(kytest::writeText(mDir.file("config.json"),
                                  R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
                                      "comps": [{"name": "main", "fps": 25, "duration": 10, "layers": []}]})"));
    mConfig = std::make_unique<Config>(mDir.path() + "/");
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    ASSERT_FALSE(mContext->isValid());
    // The overlay managers may own layers of their own (the camera output): count, not emptiness.
    const size_t layersBefore = mContext->layers().size();
    const std::string log = kytest::captureLog(
        [&] { EXPECT_TRUE(mContext->addWatermark(mDir.file("x.png"), Vec2(0, 0), Vec2(0, 0), Vec2(1, 1)).empty()); });
    EXPECT_EQ(mContext->layers().size(), layersBefore);
    EXPECT_NE(log.find("watermark source"), std::string::npos) << log;
}

TEST(TimeDataTest, EqualWithinTheSecondsTolerance) {
    const TimeData base(1.0, 3.0, 0.5);
    EXPECT_EQ(base.clipStart, -1.0);
    EXPECT_EQ(base.clipEnd, -1.0);
    EXPECT_FALSE(base.loop);
    EXPECT_EQ(base.volume, 1.0f);
    struct Case {
        const char* what;
        void (*change)(TimeData&);
        bool equal;
    } cases[] = {
        {"same", [](TimeData&) {}, true},
        {"start 5e-7 later", [](TimeData& d) { d.start += 5e-7; }, true},
        {"start 2e-6 later", [](TimeData& d) { d.start += 2e-6; }, false},
        {"end", [](TimeData& d) { d.end = 3.5; }, false},
        {"offset", [](TimeData& d) { d.offset = 0; }, false},
        {"clip start", [](TimeData& d) { d.clipStart = 0; }, false},
        {"clip end", [](TimeData& d) { d.clipEnd = 2; }, false},
        {"loop", [](TimeData& d) { d.loop = true; }, false},
        {"volume", [](TimeData& d) { d.volume = 0.5f; }, false},
    };
    for (const Case& c : cases) {
        TimeData other = base;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.what;
        EXPECT_EQ(other == base, c.equal) << c.what;
    }
}

TEST_F(WatermarkAudioTest, ConfigMusicReachesTheMixerAndMissingFilesAreSkipped) {
    KY_REQUIRE_TOOLS("ffmpeg");
    // The folder's default music: 3 s of 440 Hz, AAC.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=3' -ac 2 -c:a aac '" +
                                 mDir.file("music.aac") + "'"),
              0);
    load(templateJson());
    ASSERT_EQ(mConfig->musicFile(), mDir.path() + "/music.aac");
    Orrin::Public::AudioTrackInfo missing;
    missing.path = mDir.file("missing.aac");
    mConfig->addAudioTrack(missing);

    Orrin::Audio::AudioTrackManager* mixer = mContext->audioManager();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mContext->audioManager(), mixer) << "made once";
    mixer->setTotalLength(4.0f);
    const std::string log = kytest::captureLog([&] { mContext->pushAudioTrackToAudioManager(); });
    EXPECT_NE(log.find("Add audio track OK, id: "), std::string::npos) << log;
    EXPECT_NE(log.find("path : " + mConfig->musicFile()), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid audio track file : " + missing.path), std::string::npos) << log;
    ASSERT_EQ(mixer->allTracks().size(), 1u);

    // The music plays from the start: 440 Hz while it lasts, silence after its 3 s.
    const std::vector<float> left = pull(*mixer, 3.5);
    EXPECT_NEAR(zeroCrossingHz(left, 4410, 3 * 44100 - 4410), 440.0, 2.0);
    EXPECT_GT(rmsOf(left, 4410, 2 * 44100), 0.05);
    EXPECT_LT(rmsOf(left, size_t(3.1 * 44100), size_t(3.5 * 44100)), 1e-3);
    mixer->stop();
}

TEST_F(WatermarkAudioTest, ConfigTrackRecordBecomesAPlacedMixerTrack) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string tone = mDir.file("tone.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=3' -ac 2 '" + tone + "'"),
              0);
    load(templateJson());
    Orrin::Public::AudioTrackInfo track;
    track.id = "voice";
    track.path = tone;
    track.startTime = 1.0f;
    track.duration = 0.0f;  // no activation end
    track.clipStart = 0.5f;
    track.clipEnd = 2.5f;
    track.volume = 0.5f;
    track.loop = true;
    track.fadeIn = 0.25f;
    mConfig->addAudioTrack(track);
    const std::string log = kytest::captureLog([&] { mContext->pushAudioTrackToAudioManager(); });
    EXPECT_NE(log.find("Add audio track OK, id: voice, path : " + tone +
                       ", inPoint: 1.000000, outPoint: 0.000000, start: 1.000000, clipStart: 0.500000, "
                       "clipEnd: 2.500000, volume: 0.500000, loop : 1, fadeIn: 0.250000, fadeout: 0.000000"),
              std::string::npos)
        << log;
    Orrin::Audio::AudioTrackInfo info;
    ASSERT_TRUE(mContext->audioManager()->getTrackInfo("voice", info));
    EXPECT_FLOAT_EQ(info.displayTime, 1.0f);
    EXPECT_FLOAT_EQ(info.endTime, 0.0f);
    EXPECT_FLOAT_EQ(info.startTime, 1.0f);
    EXPECT_FLOAT_EQ(info.inPoint, 0.5f);
    EXPECT_FLOAT_EQ(info.outPoint, 2.5f);
    EXPECT_FLOAT_EQ(info.gain, 0.5f);
    EXPECT_TRUE(info.loop);
}

TEST_F(WatermarkAudioTest, AudioSwitchedOffMakesNoMixer) {
    load(templateJson(), false);
    EXPECT_EQ(mContext->audioManager(), nullptr);
    std::vector<std::string> ids;
    mContext->pushAudioTrackToAudioManager();
    mContext->addAudiosOfVideo(ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(WatermarkAudioTest, VideoSoundIsOneTrackPerDistinctStretch) {
    KY_REQUIRE_TOOLS("ffmpeg");
    // A 4 s clip with a 440 Hz sound, and the same picture without sound.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                                 "-f lavfi -i 'sine=frequency=440:duration=4' -c:v libx264 -pix_fmt yuv420p "
                                 "-c:a aac -shortest '" +
                                 mDir.file("clip.mp4") +
                                 "' && "
                                 "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                                 "-c:v libx264 -pix_fmt yuv420p '" +
                                 mDir.file("mute.mp4") + "'"),
              0);
    // The user's clips in two slots (a template's own videos are silent). Two identical layers of
    // the clip over the whole template, one over its second half, one stretched (silent), and the
    // soundless clip.
    const auto userFiles = [&](Config& config) {
        ASSERT_TRUE(config.setFileForAsset("clip", mDir.file("clip.mp4")));
        ASSERT_TRUE(config.setFileForAsset("mute", mDir.file("mute.mp4")));
    };
    load(templateJson(
             R"({"key": "clip", "type": 1, "name": "slot.mp4", "size": [64, 48], "ui": {"type": 1}, "ui_key": "clip"},
                         {"key": "mute", "type": 1, "name": "slot.mp4", "size": [64, 48], "ui": {"type": 1}, "ui_key": "mute"})",
             R"({"type": 1, "source": "clip", "range": [0, 0, 100]},
                         {"type": 1, "source": "clip", "range": [0, 0, 100]},
                         {"type": 1, "source": "clip", "range": [0, 50, 50]},
                         {"type": 1, "source": "clip", "range": [0, 0, 100], "stretch": 2},
                         {"type": 1, "source": "mute", "range": [0, 0, 100]})"),
         true, userFiles);
    const std::string clip = mDir.file("clip.mp4");
    ASSERT_EQ(mContext->source(mConfig->prefix() + "clip")->mainFile(), clip);
    std::vector<std::string> ids{"kept"};
    const std::string log = kytest::captureLog([&] { mContext->addAudiosOfVideo(ids); });
    ASSERT_EQ(ids.size(), 3u) << log;
    EXPECT_EQ(ids.front(), "kept") << "new ids are appended";
    Orrin::Audio::AudioTrackManager* mixer = mContext->audioManager();
    ASSERT_EQ(mixer->allTracks().size(), 2u);
    Orrin::Audio::AudioTrackInfo whole, half;
    ASSERT_TRUE(mixer->getTrackInfo(ids[1], whole));
    ASSERT_TRUE(mixer->getTrackInfo(ids[2], half));
    EXPECT_EQ(whole.path, clip);
    EXPECT_FLOAT_EQ(whole.displayTime, 0.0f);
    EXPECT_FLOAT_EQ(whole.endTime, 4.0f);
    EXPECT_FLOAT_EQ(half.startTime, 0.0f) << "the layer starts at 0, so its file's time 0 lies at 0";
    EXPECT_FLOAT_EQ(half.displayTime, 2.0f);
    EXPECT_FLOAT_EQ(half.endTime, 4.0f);
    EXPECT_NE(log.find("Add audio of Video:  " + clip + ", inPoint: 2.000000, outPoint: 4.000000, start: 0.000000"),
              std::string::npos)
        << log;
    // A video without sound is normal: it adds nothing, and says so at debug level at most.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("mute.mp4") != std::string::npos) {
            EXPECT_NE(line.find("[DEBUG]"), std::string::npos) << line;
        }
    }

    // The clip's sound is what the mixer plays.
    mixer->setTotalLength(4.0f);
    const std::vector<float> left = pull(*mixer, 1.5);
    EXPECT_NEAR(zeroCrossingHz(left, 4410, 44100), 440.0, 2.0);
    mixer->stop();
}
