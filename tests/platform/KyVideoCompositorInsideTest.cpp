#include "platform/KyVideoCompositorInside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TempFolder.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Media made once for the suite, small and short.
class CompositorMedia {
public:
    CompositorMedia() {
        // 8 s of test pattern at 30 frames per second with a 440 Hz tone.
        ok = kytest::makeTestsrcClipWithTone(withSound(), "160x120", "30", "8", 440) &&
             // 10 s at 30 frames per second without sound.
             kytest::makeTestsrcClip(silent(), "160x120", "30", "10") &&
             // The tones of 4, 12 and 3 s in one run (each the start of the same tone).
             run("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=12 -t 4 -c:a aac '" + tone(4) +
                 "' -t 12 -c:a aac '" + tone(12) + "' -t 3 -c:a aac '" + tone(3) + "'") &&
             run("convert -size 160x120 xc:'rgba(255,0,0,1)' '" + red() + "'") &&
             run("convert -size 160x120 xc:'rgba(0,0,255,1)' '" + blue() + "'") &&
             run("convert -size 32x24 xc:'rgba(0,255,0,1)' '" + smallGreen() + "'");
    }
    static bool run(const std::string& command) { return kytest::runCommand(command) == 0; }
    std::string withSound() const { return dir.file("sound.mp4"); }
    std::string silent() const { return dir.file("silent.mp4"); }
    std::string tone(int seconds) const { return dir.file("tone" + std::to_string(seconds) + ".m4a"); }
    std::string red() const { return dir.file("red.png"); }
    std::string blue() const { return dir.file("blue.png"); }
    std::string smallGreen() const { return dir.file("green.png"); }
    kytest::TempDir dir;
    bool ok = false;
};

class KyVideoCompositorInsideTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (kytest::haveTool("ffmpeg") && kytest::haveTool("convert")) sMedia = new CompositorMedia();
    }
    static void TearDownTestSuite() {
        delete sMedia;
        sMedia = nullptr;
    }
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
        ASSERT_NE(sMedia, nullptr);
        ASSERT_TRUE(sMedia->ok) << "test media could not be made";
    }
    const CompositorMedia& media() const { return *sMedia; }

    // Runs the export and waits for its completion.
    static bool exportNow(KyVideoCompositorInside& compositor, int preset = KyVideoCompositorInside::PresetMedium) {
        std::promise<bool> done;
        if (!compositor.finish(preset, [&](bool ok) { done.set_value(ok); })) return false;
        const bool ok = done.get_future().get();
        compositor.wait();
        return ok;
    }
    // The presentation times of the video frames, in milliseconds.
    static std::vector<long> frameTimes(const std::string& path) {
        std::string text;
        kytest::runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'", &text);
        std::vector<long> times;
        const std::regex number("[0-9]+\\.[0-9]+");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
            times.push_back(std::lround(std::atof(it->str().c_str()) * 1000));
        }
        return times;
    }
    // The first channel of the first sound track as ffmpeg decodes it, at 44,100 Hz (its decoder
    // drops what the file's edit list hides; an AAC file's padding at the end stays).
    static std::vector<float> monoSound(const std::string& path, const kytest::TempDir& dir) {
        const std::string raw = dir.file("sound.f32");
        if (kytest::runCommand("ffmpeg -v error -y -i '" + path +
                               "' -map 0:a:0 -af 'pan=mono|c0=c0' -ar 44100 -f f32le '" + raw + "'") != 0) {
            return {};
        }
        const std::vector<uint8_t> bytes = kytest::readBytes(raw);
        std::vector<float> samples(bytes.size() / sizeof(float));
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
    static double duration(const std::string& path) {
        return std::atof(kytest::ffprobeValues(path, "v:0", "format=duration")["duration"].c_str());
    }
    // The R, G, B of the pixel at (x, y) of a frame.
    static std::vector<int> pixelOf(const std::vector<uint8_t>& frame, int x, int y, int width) {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        if (frame.size() < at + 3) return {};
        return {frame[at], frame[at + 1], frame[at + 2]};
    }
    // The same of frame `index` of a file.
    static std::vector<int> pixel(const std::string& path, int index, int x, int y, int width = 160) {
        return pixelOf(kytest::ffmpegFrame(path, index, "rgb24"), x, y, width);
    }
    // The same of frame `index` of frames read at once (kytest::ffmpegFramesRGB).
    static std::vector<int> pixel(const std::map<int, std::vector<uint8_t>>& frames, int index, int x, int y,
                                  int width = 160) {
        const auto frame = frames.find(index);
        return frame == frames.end() ? std::vector<int>{} : pixelOf(frame->second, x, y, width);
    }
    static bool near(const std::vector<int>& rgb, int r, int g, int b) {
        return rgb.size() == 3 && std::abs(rgb[0] - r) < 40 && std::abs(rgb[1] - g) < 40 && std::abs(rgb[2] - b) < 40;
    }
    // ffmpeg's testsrc2 (saturated colour edges, where chroma detail shows) at 25 frames per second,
    // encoded with codec in yuv420p.
    static bool makeTestsrc2(const std::string& path, const std::string& size, int seconds, const std::string& codec) {
        return CompositorMedia::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25:d=" +
                                    std::to_string(seconds) + " -c:v " + codec + " -pix_fmt yuv420p '" + path + "'");
    }
    // ffmpeg's own encode of input (through filter, when given) at the settings of the highest
    // preset: the reference an export at that preset is held to.
    static bool encodeAsHighest(const std::string& input, const std::string& output, const std::string& filter = "") {
        return CompositorMedia::run(
            "ffmpeg -v error -y -i '" + input + "'" + (filter.empty() ? "" : " -vf " + filter) +
            " -c:v libx264 -preset " + KyVideoCompositorInside::x264Preset(KyVideoCompositorInside::PresetHighest) +
            " -crf " + std::to_string(KyVideoCompositorInside::crf(KyVideoCompositorInside::PresetHighest)) +
            " -pix_fmt yuv420p '" + output + "'");
    }

    static CompositorMedia* sMedia;
    kytest::TempDir mDir;
};

CompositorMedia* KyVideoCompositorInsideTest::sMedia = nullptr;

}  // namespace

TEST(KyVideoCompositorSniffTest, TellsPictureKindsByTheirFirstBytes) {
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"GIF89a", "gif"},
        {std::string("II*\0", 4), "tiff"},
        {std::string("MM\0*", 4), "tiff"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {std::string("RIFF\x10\0\0\0WEBP", 12), "webp"},
        {std::string("RIFF\x10\0\0\0WEB", 11), ""},
        {std::string("RIFF\x10\0\0\0AVI LIST", 16), ""},
        {"\x89PNG\r\n", "png"},
        {"\xFF\xD8\xFF", "jpeg"},
        {std::string("\0\0\0\x18"
                     "ftypmp42",
                     12),
         ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(KyVideoCompositorInside::contentTypeWithImageData(data, c.bytes.size()), c.type) << c.bytes;
        EXPECT_EQ(KyVideoCompositorInside::isGifWithImageData(data, c.bytes.size()), std::string(c.type) == "gif");
    }
    EXPECT_EQ(KyVideoCompositorInside::contentTypeWithImageData(nullptr, 0), "");
}

TEST(KyVideoCompositorSniffTest, WatermarkKeysRampOverTheFrameBeforeAndAfterTheRange) {
    const auto keys = KyVideoCompositorInside::watermarkKeyTimes({3, 2}, 10, 30);
    EXPECT_NEAR(keys[0], 0.2966667, 1e-6);
    EXPECT_NEAR(keys[1], 0.3, 1e-9);
    EXPECT_NEAR(keys[2], 0.5, 1e-9);
    EXPECT_NEAR(keys[3], 0.5033333, 1e-6);
    const struct {
        CompositorRange range;
        double t;
        double opacity;
    } cases[] = {
        {{3, 2}, 2.5, 0},
        {{3, 2}, 3 - 1.0 / 30, 0},
        {{3, 2}, 3 - 0.5 / 30, 0.5},
        {{3, 2}, 3, 1},
        {{3, 2}, 4, 1},
        {{3, 2}, 5, 1},
        {{3, 2}, 5 + 0.5 / 30, 0.5},
        {{3, 2}, 5.5, 0},
        {{0, 10}, 0, 1},
        {{0, 10}, 9.99, 1},
        {{8, 5}, 9.5, 1},  // cut at the end of the output
        {{8, 5}, 10 + 0.5 / 30, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KyVideoCompositorInside::watermarkOpacity(c.range, 10, 30, c.t), c.opacity, 1e-6)
            << c.range.start << "+" << c.range.duration << " at " << c.t;
    }
    // A watermark from 0 shorter than the output starts with a key before the output.
    EXPECT_LT(KyVideoCompositorInside::watermarkKeyTimes({0, 2}, 10, 30)[0], 0);
    EXPECT_NEAR(KyVideoCompositorInside::watermarkKeyTimes({8, 5}, 10, 30)[2], 1.0, 1e-9);
}

TEST(KyVideoCompositorSniffTest, PresetsMapToEncoderSettings) {
    EXPECT_STREQ(KyVideoCompositorInside::x264Preset(0), "veryfast");
    EXPECT_STREQ(KyVideoCompositorInside::x264Preset(2), "medium");
    for (int kind : {1, 4, -1}) {
        EXPECT_STREQ(KyVideoCompositorInside::x264Preset(kind), "fast");
        EXPECT_EQ(KyVideoCompositorInside::crf(kind), 23);
    }
    EXPECT_GT(KyVideoCompositorInside::crf(0), KyVideoCompositorInside::crf(1));
    EXPECT_LT(KyVideoCompositorInside::crf(2), KyVideoCompositorInside::crf(1));
}

TEST_F(KyVideoCompositorInsideTest, SettingsLowerTheRateAndCutTheRange) {
    for (const auto& [asked, expected] :
         std::vector<std::pair<int, int>>{{24, 24}, {0, 30}, {-5, 30}, {30, 30}, {60, 30}}) {
        auto compositor = KyVideoCompositorInside::create(media().withSound(), mDir.file("o.mp4"));
        ASSERT_NE(compositor, nullptr);
        EXPECT_EQ(compositor->frameRate(), 30);
        compositor->setOutputFrameRate(asked);
        EXPECT_EQ(compositor->frameRate(), expected) << asked;
    }
    auto compositor = KyVideoCompositorInside::create(media().withSound(), mDir.file("o.mp4"));
    ASSERT_NE(compositor, nullptr);
    EXPECT_EQ(compositor->renderWidth(), 160);
    EXPECT_EQ(compositor->renderHeight(), 120);
    EXPECT_FALSE(compositor->isGif());
    EXPECT_NEAR(compositor->timeRange().duration, 8.0, 0.05);
    EXPECT_EQ(compositor->sourceVolumes(), std::vector<float>{1.0f});
    compositor->setOutputRange({2, 10});
    EXPECT_DOUBLE_EQ(compositor->timeRange().start, 2);
    EXPECT_NEAR(compositor->timeRange().duration, 6.0, 0.05);
    compositor->setSourceVolume(0.25f);
    EXPECT_EQ(compositor->sourceVolumes(), std::vector<float>{0.25f});
}

TEST_F(KyVideoCompositorInsideTest, MusicClipsArePlacedCutAndLooped) {
    auto compositor = KyVideoCompositorInside::create(media().silent(), mDir.file("o.mp4"));
    ASSERT_NE(compositor, nullptr);
    EXPECT_TRUE(compositor->sourceVolumes().empty());
    compositor->addMusic(media().tone(4), 0, {0, 0.1}, 1);
    EXPECT_TRUE(compositor->musicClips().empty()) << "0.1 s is too short";
    compositor->addMusic(media().tone(4), 1, {0, 0.11}, 0.5f);
    ASSERT_EQ(compositor->musicClips().size(), 1u);
    EXPECT_EQ(compositor->musicClips()[0].volume, 0.5f);

    struct Clip {
        double start, from, length;
    };
    const auto clipsOf = [&](const std::function<void(KyVideoCompositorInside&)>& add) {
        auto c = KyVideoCompositorInside::create(media().silent(), mDir.file("o.mp4"));
        add(*c);
        std::vector<Clip> clips;
        for (const CompositorMusicClip& clip : c->musicClips()) {
            clips.push_back({clip.start, clip.range.start, clip.range.duration});
        }
        return clips;
    };
    const auto expectClips = [](const std::vector<Clip>& got, const std::vector<Clip>& expected, const char* what) {
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, expected[i].start, 0.01) << what << " clip " << i;
            EXPECT_NEAR(got[i].from, expected[i].from, 0.01) << what << " clip " << i;
            EXPECT_NEAR(got[i].length, expected[i].length, 0.03) << what << " clip " << i;
        }
    };
    // A round lasts the music as ffmpeg decodes it (an AAC track's last frame whole, a little past
    // its stated end).
    const auto decoded = [](const std::string& path) {
        std::string bytes;
        kytest::runCommand("ffmpeg -v error -i '" + path + "' -ac 1 -f s16le - | wc -c", &bytes);
        return std::atof(bytes.c_str()) / 2 / 44100;
    };
    const double four = decoded(media().tone(4)), three = decoded(media().tone(3));
    ASSERT_NEAR(four, 4, 0.05);
    ASSERT_NEAR(three, 3, 0.05);
    expectClips(clipsOf([&](auto& c) { c.addRepeatMusic(media().tone(4), 1); }),
                {{0, 0, four}, {four, 0, four}, {2 * four, 0, 10 - 2 * four}}, "4 s under 10 s");
    expectClips(clipsOf([&](auto& c) { c.addRepeatMusic(media().tone(12), 1); }), {{0, 0, 12}}, "12 s under 10 s");
    expectClips(clipsOf([&](auto& c) { c.addRepeatMusic(media().silent(), 1); }), {}, "a file without sound");
    expectClips(
        clipsOf([&](auto& c) {
            c.addMusicOver(media().tone(3), {2, 0}, {1, 0}, 1, true);
        }),
        {{2, 1, three - 1}, {1 + three, 1, three - 1}, {2 * three, 1, three - 1}, {3 * three - 1, 1, 11 - 3 * three}},
        "looped over the rest");
    expectClips(clipsOf([&](auto& c) {
                    c.addMusicOver(media().tone(3), {2, 0}, {1, 0}, 1, false);
                }),
                {{2, 1, three - 1}}, "once");
}

// An 8 s input cut to (2 s, 10 s) lasts 6 s, at the lowered rate, with the description tag.
TEST_F(KyVideoCompositorInsideTest, ExportsTheRangeAtTheLowerRateWithItsDescription) {
    const std::string output = mDir.file("cut.mp4");
    auto compositor = KyVideoCompositorInside::create(media().withSound(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->setOutputRange({2, 10});
    compositor->setOutputFrameRate(24);
    compositor->setOutputMetaString("abc");
    std::vector<double> progress;
    compositor->setProgressHandler([&](double f) { progress.push_back(f); });
    ASSERT_TRUE(exportNow(*compositor));
    auto video = kytest::ffprobeValues(output, "v:0",
                                       "stream=avg_frame_rate,nb_read_frames:format=duration:format_tags=description");
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 6.0, 0.05);
    EXPECT_EQ(video["avg_frame_rate"], "24/1");
    EXPECT_EQ(video["nb_read_frames"], "144");
    EXPECT_EQ(kytest::ffprobeValues(output, "a:0", "stream=sample_rate")["sample_rate"], "44100");
    EXPECT_EQ(video["TAG:description"], "abc");
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // Without a description there is no tag.
    const std::string plain = mDir.file("plain.mp4");
    auto second = KyVideoCompositorInside::create(media().withSound(), plain);
    ASSERT_TRUE(exportNow(*second));
    EXPECT_EQ(kytest::ffprobeValues(plain, "v:0", "format_tags=description").count("TAG:description"), 0u);
}

TEST_F(KyVideoCompositorInsideTest, PassthroughCopiesTheStreams) {
    const std::string output = mDir.file("copy.mp4");
    auto compositor = KyVideoCompositorInside::create(media().withSound(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->setOutputMetaString("abc");
    ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetPassthrough));
    const std::string videoEntries = "stream=codec_name,profile,level,width,height,pix_fmt,nb_read_frames,extradata";
    const std::string audioEntries = "stream=codec_name,profile,sample_rate,channels,extradata";
    auto in = kytest::ffprobeValues(media().withSound(), "v:0", videoEntries);
    auto out = kytest::ffprobeValues(output, "v:0", videoEntries + ":format_tags=description");
    const std::string description = out["TAG:description"];
    out.erase("TAG:description");
    EXPECT_EQ(out, in);
    EXPECT_EQ(kytest::ffprobeValues(output, "a:0", audioEntries),
              kytest::ffprobeValues(media().withSound(), "a:0", audioEntries));
    EXPECT_EQ(description, "abc");

    // A range starts at its own time, the pictures from the key frame before it hidden.
    const std::string cut = mDir.file("copycut.mp4");
    auto ranged = KyVideoCompositorInside::create(media().withSound(), cut);
    ranged->setOutputRange({2, 4});
    ASSERT_TRUE(exportNow(*ranged, KyVideoCompositorInside::PresetPassthrough));
    EXPECT_NEAR(duration(cut), 4.0, 0.15);
    EXPECT_EQ(kytest::ffmpegFrame(cut, 0, "rgb24"), kytest::ffmpegFrame(media().withSound(), 60, "rgb24"));
}

// A 4 s tone looped under a 10 s silent video leaves no gap; without music and with the input's
// sound at 0 there is no sound track at all.
TEST_F(KyVideoCompositorInsideTest, LoopedMusicLeavesNoGapAndNoSoundMakesNoTrack) {
    const std::string output = mDir.file("music.mp4");
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->addRepeatMusic(media().tone(4), 1);
    ASSERT_TRUE(exportNow(*compositor));
    std::string log;
    kytest::runCommand(
        "ffmpeg -nostats -i '" + output + "' -af silencedetect=noise=-40dB:duration=0.05 -vn -f null - 2>&1", &log);
    EXPECT_EQ(log.find("silence_start"), std::string::npos) << log;
    EXPECT_NEAR(std::atof(kytest::ffprobeValues(output, "a:0", "stream=duration")["duration"].c_str()), 10.0, 0.1);

    const std::string quiet = mDir.file("quiet.mp4");
    auto noSound = KyVideoCompositorInside::create(media().withSound(), quiet);
    noSound->setSourceVolume(0);
    ASSERT_TRUE(exportNow(*noSound));
    std::string streams;
    kytest::runCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + quiet + "'", &streams);
    EXPECT_EQ(streams, "video\n");
}

// Music whose float samples are not numbers or infinite (a broken editor's WAV) adds silence
// where they are, never full-scale noise: its first half of NaN and infinities is silent in
// ffmpeg's decode of the export, its second half of a quiet tone keeps its level.
TEST_F(KyVideoCompositorInsideTest, NonFiniteMusicSamplesAreSilent) {
    constexpr size_t kRate = 44100;
    const float values[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    std::vector<float> stereo(2 * kRate);
    for (size_t i = 0; i < kRate; ++i) {
        const bool broken = i < kRate / 2;
        const float tone = 0.25f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / kRate);
        stereo[2 * i] = stereo[2 * i + 1] = broken ? values[i % 3] : tone;
    }
    const std::string music = mDir.file("broken.wav"), output = mDir.file("broken.mp4");
    const std::vector<uint8_t> wav = kytest::floatWav(stereo, static_cast<uint32_t>(kRate), 2);
    ASSERT_TRUE(kytest::writeBytes(music, wav.data(), wav.size()));
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->setOutputRange({0, 1});
    compositor->addMusic(music, 0, {0, 1}, 1);
    ASSERT_TRUE(exportNow(*compositor));
    const std::vector<float> sound = monoSound(output, mDir);
    ASSERT_GE(sound.size(), kRate * 9 / 10);
    const auto peak = [&](size_t from, size_t to) {
        float most = 0;
        for (size_t i = from; i < to; ++i) most = std::max(most, std::fabs(sound[i]));
        return most;
    };
    // The encoder's window smears the step at 0.5 s by a few milliseconds.
    EXPECT_LT(peak(0, kRate * 45 / 100), 0.01f);
    EXPECT_NEAR(peak(kRate * 55 / 100, kRate * 9 / 10), 0.25f, 0.05f);
}

// setOutputVolume scales the whole mix: half the volume is 6 dB less, 0 is silence.
TEST_F(KyVideoCompositorInsideTest, OutputVolumeScalesTheMix) {
    const auto meanVolume = [&](float volume) {
        const std::string output = mDir.file("v" + std::to_string(volume) + ".mp4");
        auto compositor = KyVideoCompositorInside::create(media().withSound(), output);
        compositor->setOutputRange({0, 2});
        compositor->setOutputVolume(volume);
        EXPECT_TRUE(exportNow(*compositor));
        std::string log;
        kytest::runCommand("ffmpeg -nostats -i '" + output + "' -af volumedetect -vn -f null - 2>&1", &log);
        std::smatch match;
        if (!std::regex_search(log, match, std::regex("mean_volume: (-?[0-9.inf]+) dB"))) return 1000.0;
        return match[1] == "-inf" ? -1000.0 : std::atof(match[1].str().c_str());
    };
    const double full = meanVolume(1.0f);
    const double half = meanVolume(0.5f);
    EXPECT_NEAR(full - half, 6.02, 0.5);
    EXPECT_LT(meanVolume(0.0f), -80);
}

// A watermark over (3 s, 2 s) of a 10 s output at 30 frames per second is absent at 2.5 s,
// opaque at 4 s and absent at 5.5 s; of two watermarks the later one lies on top.
TEST_F(KyVideoCompositorInsideTest, WatermarksShowInTheirRangeTheLaterOnTop) {
    const std::string output = mDir.file("marks.mp4");
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->addWatermark(media().red(), {3, 2});
    compositor->addWatermark(media().red(), {7, 1});
    compositor->addWatermark(media().blue(), {7, 1});
    compositor->addWatermarkAt(media().smallGreen(), 100, 80, {0, 10});
    ASSERT_TRUE(exportNow(*compositor));
    const auto frames = kytest::ffmpegFramesRGB(output, {15, 75, 120, 165, 225});
    const auto source = kytest::ffmpegFramesRGB(media().silent(), {75, 165});
    const auto reference = [&](int frame) { return pixel(source, frame, 80, 30); };
    EXPECT_EQ(pixel(frames, 75, 80, 30).size(), 3u);
    EXPECT_FALSE(near(pixel(frames, 75, 80, 30), 255, 0, 0));
    EXPECT_TRUE(near(pixel(frames, 75, 80, 30), reference(75)[0], reference(75)[1], reference(75)[2]));
    EXPECT_TRUE(near(pixel(frames, 120, 80, 30), 255, 0, 0));
    EXPECT_TRUE(near(pixel(frames, 165, 80, 30), reference(165)[0], reference(165)[1], reference(165)[2]));
    EXPECT_TRUE(near(pixel(frames, 225, 80, 30), 0, 0, 255)) << "B above A";
    // The placed picture covers (100, 80) to (132, 104) only.
    EXPECT_TRUE(near(pixel(frames, 15, 110, 90), 0, 255, 0));
    EXPECT_FALSE(near(pixel(frames, 15, 90, 90), 0, 255, 0));

    // Without a range a watermark covers the whole output, from its first frame also when the
    // input is cut to a range that starts later.
    const std::string cut = mDir.file("cutmarks.mp4");
    auto cutting = KyVideoCompositorInside::create(media().silent(), cut);
    cutting->setOutputRange({2, 1});
    cutting->addWatermark(media().red());
    EXPECT_DOUBLE_EQ(cutting->watermarks()[0].range.start, 0);
    EXPECT_DOUBLE_EQ(cutting->watermarks()[0].range.duration, 1);
    ASSERT_TRUE(exportNow(*cutting));
    const auto cutFrames = kytest::ffmpegFramesRGB(cut, {0, 29});
    EXPECT_TRUE(near(pixel(cutFrames, 0, 80, 30), 255, 0, 0));
    EXPECT_TRUE(near(pixel(cutFrames, 29, 80, 30), 255, 0, 0));
}

// ImageMagick's GIF of three frames with the delays 10, 20 and 30 cs: frames at 0, 0.1 and
// 0.3 s, and 0.6 s in all.
TEST_F(KyVideoCompositorInsideTest, GifFramesKeepTheirDelays) {
    const std::string gif = mDir.file("three.gif");
    ASSERT_TRUE(kytest::makeGif("-size 160x120 -delay 10 xc:red -delay 20 xc:lime -delay 30 xc:blue", gif));
    const std::string output = mDir.file("gif.mp4");
    auto compositor = KyVideoCompositorInside::create(gif, output);
    ASSERT_NE(compositor, nullptr);
    EXPECT_TRUE(compositor->isGif());
    EXPECT_EQ(compositor->gifWidth(), 160);
    EXPECT_EQ(compositor->gifHeight(), 120);
    EXPECT_NEAR(compositor->timeRange().duration, 0.6, 1e-6);
    compositor->setOutputFrameRate(10);
    EXPECT_EQ(compositor->frameRate(), 0) << "a GIF's rate is not lowered";
    ASSERT_TRUE(exportNow(*compositor));
    const std::vector<long> times = frameTimes(output);
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(std::vector<long>(times.begin(), times.begin() + 3), (std::vector<long>{0, 100, 300}));
    EXPECT_NEAR(duration(output), 0.6, 0.02);
    const auto frames = kytest::ffmpegFramesRGB(output, {0, 1, 2});
    EXPECT_TRUE(near(pixel(frames, 0, 10, 10), 255, 0, 0));
    EXPECT_TRUE(near(pixel(frames, 1, 10, 10), 0, 255, 0));
    EXPECT_TRUE(near(pixel(frames, 2, 10, 10), 0, 0, 255));
}

// A 1x1 GIF becomes the encoder's least size, 2x2, filled with its own pixel (the colour ffmpeg
// reads from the GIF), never averaged with a black border in the chroma.
TEST_F(KyVideoCompositorInsideTest, AOnePixelGifKeepsItsColour) {
    const std::string gif = mDir.file("dot.gif"), output = mDir.file("dot.mp4");
    ASSERT_TRUE(kytest::makeGif("-size 1x1 -delay 10 'xc:rgb(200,40,90)' 'xc:rgb(200,40,90)'", gif));
    const std::vector<uint8_t> source = kytest::ffmpegFrame(gif, 0, "rgb24");
    ASSERT_EQ(source.size(), 3u);
    auto compositor = KyVideoCompositorInside::create(gif, output);
    ASSERT_NE(compositor, nullptr);
    ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetHighest));
    auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height");
    EXPECT_EQ(video["width"], "2");
    EXPECT_EQ(video["height"], "2");
    const std::vector<uint8_t> frame = kytest::ffmpegFrame(output, 0, "rgb24");
    ASSERT_EQ(frame.size(), 12u);
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_NEAR(frame[i], source[i % 3], 6) << i;
}

// A GIF shown as it is goes to the encoder straight from the decoder's canvas, no frame drawn; a
// fully transparent watermark over the whole output sends the same frames through the drawing
// buffer instead. Both come out the same to the pixel and at the same times, for an even size
// (the canvas whole) and an odd one (its last column and row cut): frames placed in parts of the
// screen, with transparency and each disposal mode, each shown for 2 cs, so that the next frame is
// composed while the encoder still takes the one before it.
TEST_F(KyVideoCompositorInsideTest, AGifShownAsItIsIsEncodedAsTheDrawnFrames) {
    for (const char* size : {"96x64", "97x65"}) {
        SCOPED_TRACE(size);
        const std::string gif = mDir.file(std::string(size) + ".gif");
        // Each part placed by its own page (in parentheses, as -repage applies to every picture read).
        const auto part = [&](const std::string& picture, const std::string& at) {
            return " \\( " + picture + " -repage " + size + at + " \\)";
        };
        ASSERT_TRUE(kytest::makeGif(
            std::string("-delay 2 -dispose none -size ") + size + " gradient:red-blue -dispose previous" +
                part("-size 30x30 pattern:checkerboard", "+10+10") + " -dispose background" +
                part("-size 40x20 xc:lime", "+50+30") + " -dispose previous" +
                part("-size 24x24 xc:none -fill yellow -draw 'circle 12,12 12,2'", "+5+38") + " -dispose none" +
                part("-size 20x20 xc:magenta", "+70+4") + part("-size 96x7 gradient:cyan-black", "+0+57"),
            gif));
        std::vector<std::string> outputs;
        for (const bool drawn : {false, true}) {
            outputs.push_back(mDir.file(std::string(size) + (drawn ? "-drawn.mp4" : "-read.mp4")));
            auto compositor = KyVideoCompositorInside::create(gif, outputs.back());
            ASSERT_NE(compositor, nullptr);
            const int width = compositor->renderWidth(), height = compositor->renderHeight();
            if (drawn) {
                compositor->addPictureWatermark(std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0), width,
                                                height, compositor->wholeOutput());
            }
            ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetHighest));
        }
        const std::vector<long> times = frameTimes(outputs[0]);
        EXPECT_GE(times.size(), 6u);
        EXPECT_EQ(frameTimes(outputs[1]), times);
        std::string read, drawn;
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -i '" + outputs[0] + "' -f rawvideo -pix_fmt yuv420p -", &read),
                  0);
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -i '" + outputs[1] + "' -f rawvideo -pix_fmt yuv420p -", &drawn),
                  0);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.size(), drawn.size());
        EXPECT_TRUE(read == drawn) << "the frames differ";
    }
}

// Frames stored with the delay 0 are shown for 0.1 s each: no two frames share a time.
TEST_F(KyVideoCompositorInsideTest, GifFramesWithoutDelayGetTheShortDelay) {
    const std::string gif = mDir.file("zero.gif");
    ASSERT_TRUE(kytest::makeGif("-size 16x16 -delay 0 xc:red -delay 0 xc:lime -delay 10 xc:blue", gif));
    const std::string output = mDir.file("zero.mp4");
    auto compositor = KyVideoCompositorInside::create(gif, output);
    ASSERT_NE(compositor, nullptr);
    EXPECT_NEAR(compositor->timeRange().duration, 0.3, 1e-6);
    ASSERT_TRUE(exportNow(*compositor));
    const std::vector<long> times = frameTimes(output);
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(std::vector<long>(times.begin(), times.begin() + 3), (std::vector<long>{0, 100, 200}));
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<long>()) == times.end())
        << "times rise strictly";
    EXPECT_NEAR(duration(output), 0.3, 0.02);
}

TEST_F(KyVideoCompositorInsideTest, RefusesPicturesAndGifsBeyondTheDecoderLimits) {
    const std::string png = mDir.file("picture.png");
    ASSERT_TRUE(CompositorMedia::run("convert -size 16x16 xc:red '" + png + "'"));
    std::unique_ptr<KyVideoCompositorInside> compositor;
    const std::string log =
        kytest::captureLog([&] { compositor = KyVideoCompositorInside::create(png, mDir.file("o.mp4")); });
    EXPECT_EQ(compositor, nullptr);
    EXPECT_NE(log.find("file type error"), std::string::npos) << log;

    // A logical screen of 20000 × 20000 is refused before anything is decoded.
    const std::string huge = mDir.file("huge.gif");
    const uint8_t header[] = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 0x20, 0x4E, 0, 0, 0, 0x3B};
    ASSERT_TRUE(kytest::writeBytes(huge, header, sizeof header));
    EXPECT_EQ(KyVideoCompositorInside::create(huge, mDir.file("o.mp4")), nullptr);
    EXPECT_EQ(KyVideoCompositorInside::create(mDir.file("missing.gif"), mDir.file("o.mp4")), nullptr);
    EXPECT_FALSE(std::filesystem::exists(mDir.file("o.mp4")));

    // A large file (trailing bytes after a small GIF) is said to be large and converted all the same.
    const std::string large = mDir.file("large.gif");
    ASSERT_TRUE(kytest::makeGif("-size 16x16 -delay 10 xc:red xc:blue", large));
    std::filesystem::resize_file(large, KyVideoCompositorInside::kLargeGifBytes + 5000000);
    const std::string largeLog =
        kytest::captureLog([&] { compositor = KyVideoCompositorInside::create(large, mDir.file("large.mp4")); });
    ASSERT_NE(compositor, nullptr);
    EXPECT_NE(largeLog.find("gif is too large"), std::string::npos) << largeLog;
    EXPECT_TRUE(exportNow(*compositor));
    EXPECT_NEAR(duration(mDir.file("large.mp4")), 0.2, 0.02);
}

// The output path is left alone until an export completes: creating a compositor or a failed
// export keeps what was there; the file is written to a hidden file of its own beside the output
// (on the output's disk, never copied) and renamed into place.
TEST_F(KyVideoCompositorInsideTest, TheOutputIsReplacedOnlyBySuccess) {
    const std::string output = mDir.file("kept.mp4");
    ASSERT_TRUE(kytest::writeText(output, "the host's earlier file"));
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    ASSERT_TRUE(std::filesystem::exists(output));
    compositor->setOutputRange({0, 1});
    compositor->setFrameCheck([](int, int64_t frame) { return frame < 5; });
    EXPECT_FALSE(exportNow(*compositor));
    const auto bytes = kytest::readBytes(output);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the host's earlier file");

    std::set<std::string> seen;
    bool inTemporaryFolder = false;
    compositor->setFrameCheck([&](int, int64_t) {
        for (const auto& entry : std::filesystem::directory_iterator(mDir.path())) {
            if (entry.path().filename().string().rfind(".kept.mp4.", 0) == 0) seen.insert(entry.path().string());
        }
        for (const auto& entry : std::filesystem::directory_iterator(TempFolder::path())) {
            if (entry.path().extension() == ".mp4") inTemporaryFolder = true;
        }
        return true;
    });
    EXPECT_TRUE(exportNow(*compositor));
    EXPECT_NEAR(duration(output), 1.0, 0.05);
    EXPECT_EQ(seen.size(), 1u) << "written to one hidden file beside the output";
    EXPECT_FALSE(inTemporaryFolder) << "not through the private temporary folder";
    for (const std::string& path : seen) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// Two exports at once write to temporary files of their own.
TEST_F(KyVideoCompositorInsideTest, ExportsAtOnceUseTheirOwnTemporaryFiles) {
    auto first = KyVideoCompositorInside::create(media().silent(), mDir.file("red.mp4"));
    auto second = KyVideoCompositorInside::create(media().silent(), mDir.file("blue.mp4"));
    ASSERT_TRUE(first && second);
    first->setOutputRange({0, 1});
    second->setOutputRange({0, 1});
    first->addWatermark(media().red());
    second->addWatermark(media().blue());
    std::promise<bool> a, b;
    ASSERT_TRUE(first->finish(1, [&](bool ok) { a.set_value(ok); }));
    ASSERT_TRUE(second->finish(1, [&](bool ok) { b.set_value(ok); }));
    EXPECT_TRUE(a.get_future().get());
    EXPECT_TRUE(b.get_future().get());
    first->wait();
    second->wait();
    EXPECT_TRUE(near(pixel(mDir.file("red.mp4"), 10, 80, 60), 255, 0, 0));
    EXPECT_TRUE(near(pixel(mDir.file("blue.mp4"), 10, 80, 60), 0, 0, 255));
}

// An export that fails while running is made once more when asked, keeping the watermarks, the
// sound and the description; without the retry the failure is reported.
TEST_F(KyVideoCompositorInsideTest, TheRetryKeepsWatermarksSoundAndDescription) {
    for (const bool retry : {false, true}) {
        const std::string output = mDir.file(retry ? "retried.mp4" : "failed.mp4");
        auto compositor = KyVideoCompositorInside::create(media().withSound(), output);
        ASSERT_NE(compositor, nullptr);
        compositor->setOutputRange({0, 2});
        compositor->setOutputMetaString("abc");
        compositor->addWatermark(media().red(), {0, 2});
        compositor->setNeedRetryWhenSomeError(retry);
        std::vector<int> attempts;
        compositor->setFrameCheck([&](int attempt, int64_t frame) {
            if (frame == 0) attempts.push_back(attempt);
            return attempt > 0 || frame < 3;
        });
        EXPECT_EQ(exportNow(*compositor), retry);
        const std::vector<int> expected = retry ? std::vector<int>{0, 1} : std::vector<int>{0};
        EXPECT_EQ(attempts, expected);
        EXPECT_FALSE(compositor->retry()) << "the retry happens once";
        if (!retry) {
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        EXPECT_TRUE(near(pixel(output, 30, 80, 60), 255, 0, 0));
        auto sound = kytest::ffprobeValues(output, "a:0", "stream=codec_name:format_tags=description");
        EXPECT_EQ(sound["codec_name"], "aac");
        EXPECT_EQ(sound["TAG:description"], "abc");
    }
}

// A picture stored with a quarter turn is exported upright at the turned size, as ffmpeg shows it.
TEST_F(KyVideoCompositorInsideTest, TurnedVideosAreExportedUpright) {
    const std::string turned = mDir.file("turned.mp4");
    ASSERT_TRUE(CompositorMedia::run("ffmpeg -v error -y -i '" + media().silent() +
                                     "' -t 1 -c copy -metadata:s:v rotate=90 '" + turned + "'"));
    const std::string output = mDir.file("upright.mp4");
    auto compositor = KyVideoCompositorInside::create(turned, output);
    ASSERT_NE(compositor, nullptr);
    EXPECT_EQ(compositor->renderWidth(), 120);
    EXPECT_EQ(compositor->renderHeight(), 160);
    ASSERT_TRUE(exportNow(*compositor));
    ASSERT_TRUE(CompositorMedia::run("ffmpeg -v error -y -i '" + turned + "' -frames:v 1 '" + mDir.file("a.png") +
                                     "' && ffmpeg -v error -y -i '" + output + "' -frames:v 1 '" + mDir.file("b.png") +
                                     "'"));
    std::string rmse;
    kytest::runCommand("compare -metric RMSE '" + mDir.file("a.png") + "' '" + mDir.file("b.png") + "' null: 2>&1",
                       &rmse);
    const size_t open = rmse.find('(');
    ASSERT_NE(open, std::string::npos) << rmse;
    EXPECT_LT(std::atof(rmse.c_str() + open + 1), 0.08) << rmse;
}

// Frames with nothing drawn over them keep the source's colour detail: their U and V come out as
// close to the source as ffmpeg's own encode at the same settings (testsrc2's saturated edges are
// where an RGB round trip loses most). Frames under a watermark are drawn in RGB; away from the
// watermark they stay near the source as well.
TEST_F(KyVideoCompositorInsideTest, FramesWithoutWatermarksKeepTheirColourDetail) {
    const std::string input = mDir.file("testsrc2.mp4"), output = mDir.file("out.mp4"), ffmpeg = mDir.file("ff.mp4");
    ASSERT_TRUE(makeTestsrc2(input, "320x240", 2, "libx264"));
    ASSERT_TRUE(encodeAsHighest(input, ffmpeg));
    auto compositor = KyVideoCompositorInside::create(input, output);
    ASSERT_NE(compositor, nullptr);
    // A small picture at the top left over frames 35 to 44 (with the fades, 34 to 45).
    compositor->addWatermarkAt(media().smallGreen(), 0, 0, {1.4, 0.4});
    ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetHighest));

    const std::string unmarked = "trim=end_frame=30,setpts=PTS-STARTPTS";
    // Under the watermark, the picture beside it (right of x = 64, below y = 48).
    const std::string marked = "trim=start_frame=36:end_frame=44,setpts=PTS-STARTPTS,crop=256:192:64:48";
    const auto psnrs = kytest::ffmpegPsnrs({{output, input, unmarked, unmarked},
                                            {ffmpeg, input, unmarked, unmarked},
                                            {output, input, marked, marked},
                                            {ffmpeg, input, marked, marked}});
    const auto &ours = psnrs[0], &theirs = psnrs[1];
    ASSERT_EQ(ours.size(), 3u);
    ASSERT_EQ(theirs.size(), 3u);
    for (const char* plane : {"y", "u", "v"}) EXPECT_GE(ours.at(plane), theirs.at(plane) - 2.0) << plane;

    const auto &drawn = psnrs[2], &reference = psnrs[3];
    ASSERT_EQ(drawn.size(), 3u);
    for (const char* plane : {"y", "u", "v"}) EXPECT_GE(drawn.at(plane), reference.at(plane) - 2.5) << plane;
}

// A 3.3 s AAC music looped under a 10 s video: the sound is the music's own samples (ffmpeg's
// decode of it, without its encoder delay and its padding) repeated from 0 to the video's end,
// each round joined to the next at the sample. Measured in 5 ms windows against that reference
// built here: a gap, a late start or a silent end fails a window. (The mixer's own test compares
// the looped samples themselves.)
TEST_F(KyVideoCompositorInsideTest, LoopedMusicIsTheMusicRepeatedToTheSample) {
    const std::string music = mDir.file("chirp.m4a"), output = mDir.file("looped.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i \"aevalsrc='0.4*sin(2*PI*(200+300*t)*t)+0.2*sin(2*PI*"
                                 "1234*t)':s=44100:d=3.3\" -c:a aac -b:a 192k '" +
                                 music + "'"),
              0);
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->addRepeatMusic(music, 1);
    ASSERT_TRUE(exportNow(*compositor));

    // The music's samples: ffmpeg's whole decode (the track's last AAC frame whole, a little past
    // its stated 3.3 s), as ffmpeg's decode of the file joined to itself follows it.
    const std::vector<float> round = monoSound(music, mDir);
    ASSERT_GE(static_cast<long>(round.size()), std::lround(3.3 * 44100));
    const std::vector<float> sound = monoSound(output, mDir);
    const size_t total = 10 * 44100;
    ASSERT_GE(sound.size(), total);
    std::vector<float> expected(total);
    for (size_t i = 0; i < total; ++i) expected[i] = round[i % round.size()];

    // The whole lies on the reference's time: no lag within 20 ms fits better than none.
    const auto correlation = [&](long lag) {
        double sum = 0;
        for (size_t i = 2000; i < 2000 + 44100; ++i) sum += double(sound[i]) * expected[size_t(long(i) + lag)];
        return sum;
    };
    long best = 0;
    for (long lag = -882; lag <= 882; ++lag) {
        if (correlation(lag) > correlation(best)) best = lag;
    }
    EXPECT_EQ(best, 0);
    const size_t window = 220;
    int bad = 0;
    for (size_t at = 0; at + window <= total; at += window) {
        double error = 0, energy = 0;
        for (size_t i = at; i < at + window; ++i) {
            error += (double(sound[i]) - expected[i]) * (double(sound[i]) - expected[i]);
            energy += double(expected[i]) * expected[i];
        }
        // The sound is AAC again (64 kbit/s): its own noise stays below -3.5 dB in any window (or
        // below -40 dB of full scale where the music's last frame fades out), while a gap or a
        // shifted start leaves a window of the music at 0 dB.
        if (error > 0.56 * energy + 1e-4 * window && bad++ < 8) {
            ADD_FAILURE() << "at " << double(at) / 44100 << " s the sound is " << 10 * std::log10(error / energy)
                          << " dB from the looped music";
        }
    }
    EXPECT_EQ(bad, 0);
}

// A phone's 29.97 fps clip whose frame times wander (a clock of 90,000 ticks a second, each frame
// up to a fifth of a frame early or late): every frame comes out once, at its own time, as
// ffmpeg's own encode of it would.
TEST_F(KyVideoCompositorInsideTest, AClipKeepsItsFrameTimesAndEveryFrame) {
    const std::string input = mDir.file("phone.mp4"), output = mDir.file("out.mp4");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30000/1001 -frames:v 290 "
                           "-vf \"settb=1/90000,setpts='(N+0.2*sin(N*1.7))*1001/30000/TB'\" -fps_mode passthrough "
                           "-enc_time_base 1/90000 -video_track_timescale 90000 -c:v libx264 -pix_fmt yuv420p '" +
                           input + "'"),
        0);
    const std::vector<long> times = frameTimes(input);
    ASSERT_EQ(times.size(), 290u);
    auto compositor = KyVideoCompositorInside::create(input, output);
    ASSERT_NE(compositor, nullptr);
    ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetHighest));
    const std::vector<long> written = frameTimes(output);
    ASSERT_EQ(written.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(written[i], times[i], 1) << "frame " << i;
    }
    // Each frame shows its own picture (the pattern moves every frame).
    const auto psnr = kytest::ffmpegPsnr(output, input);
    ASSERT_EQ(psnr.size(), 3u);
    EXPECT_GT(psnr.at("y"), 35.0);
}

// An odd-sized input loses its last column and row, its chroma cut on the even grid as ffmpeg's
// crop of the same, at every subsampling (4:2:0, a camera's MJPEG 4:2:2 in MOV, H.264 4:4:4): as
// close to the source as ffmpeg's encode of that crop. Even sizes pass unchanged.
TEST_F(KyVideoCompositorInsideTest, AnOddSizeIsCutOnTheChromaGrid) {
    const struct {
        const char* name;
        const char* size;
        const char* codec;
        int width, height;
    } cases[] = {
        {"odd420.mkv", "213x121", "-c:v ffv1 -pix_fmt yuv420p", 212, 120},
        {"odd422.mov", "213x121", "-c:v mjpeg -q:v 2 -pix_fmt yuvj422p", 212, 120},
        {"odd444.mp4", "213x121", "-c:v libx264 -crf 12 -pix_fmt yuv444p", 212, 120},
        {"even422.mov", "212x120", "-c:v mjpeg -q:v 2 -pix_fmt yuvj422p", 212, 120},
        {"even444.mp4", "212x120", "-c:v libx264 -crf 12 -pix_fmt yuv444p", 212, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = mDir.file(c.name), output = mDir.file(std::string(c.name) + ".out.mp4"),
                          ffmpeg = mDir.file(std::string(c.name) + ".ff.mp4");
        // testsrc keeps an odd size (testsrc2 rounds it down to even) and has sharp colour edges.
        ASSERT_TRUE(CompositorMedia::run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::string(c.size) +
                                         ":rate=25:d=0.4 " + c.codec + " '" + input + "'"));
        const std::string size = c.size;
        ASSERT_EQ(kytest::ffprobeValues(input, "v:0", "stream=width")["width"], size.substr(0, size.find('x')));
        const std::string crop = "crop=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":0:0";
        ASSERT_TRUE(encodeAsHighest(input, ffmpeg, crop));
        auto compositor = KyVideoCompositorInside::create(input, output);
        ASSERT_NE(compositor, nullptr);
        ASSERT_TRUE(exportNow(*compositor, KyVideoCompositorInside::PresetHighest));
        auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height");
        EXPECT_EQ(video["width"], std::to_string(c.width));
        EXPECT_EQ(video["height"], std::to_string(c.height));
        // Compared in the source's own subsampling, where a resampled chroma shows.
        const std::string reference = crop + ",format=yuv444p", ours = "format=yuv444p";
        const auto psnrs = kytest::ffmpegPsnrs({{output, input, ours, reference}, {ffmpeg, input, ours, reference}});
        const auto &mine = psnrs[0], &theirs = psnrs[1];
        ASSERT_EQ(mine.size(), 3u);
        ASSERT_EQ(theirs.size(), 3u);
        for (const char* plane : {"y", "u", "v"}) EXPECT_GE(mine.at(plane), theirs.at(plane) - 1.0) << plane;
    }
}

// Matroska and WebM files are composed as MP4 files are: every frame, and their sound.
TEST_F(KyVideoCompositorInsideTest, MatroskaAndWebmInputsAreComposed) {
    const struct {
        const char* name;
        const char* codecs;
    } cases[] = {
        {"in.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
        {"in.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k -c:a libopus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = mDir.file(c.name), output = mDir.file(std::string(c.name) + ".mp4");
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi "
                                     "-i sine=frequency=440:duration=2 " +
                                     std::string(c.codecs) + " -shortest '" + input + "'"),
                  0);
        auto compositor = KyVideoCompositorInside::create(input, output);
        ASSERT_NE(compositor, nullptr);
        ASSERT_TRUE(exportNow(*compositor));
        EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames")["nb_read_frames"],
                  kytest::ffprobeValues(input, "v:0", "stream=nb_read_frames")["nb_read_frames"]);
        std::string log;
        kytest::runCommand("ffmpeg -nostats -i '" + output + "' -af volumedetect -vn -f null - 2>&1", &log);
        const size_t at = log.find("mean_volume: ");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_GT(std::atof(log.c_str() + at + 13), -30.0) << log;
    }
}

// A watermark placed wholly outside the frame is said once, by its name, and the export goes on.
TEST_F(KyVideoCompositorInsideTest, AWatermarkOutsideTheFrameIsSaidOnce) {
    const std::string output = mDir.file("out.mp4");
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->setOutputRange({0, 1});
    compositor->addWatermarkAt(media().smallGreen(), 500, 10, compositor->wholeOutput());
    compositor->addWatermarkAt(media().smallGreen(), 150, 110, compositor->wholeOutput());  // partly inside
    bool ok = false;
    const std::string text = kytest::captureLog([&] { ok = exportNow(*compositor); });
    ASSERT_TRUE(ok);
    const size_t first = text.find(media().smallGreen() + " at (500, 10)");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(media().smallGreen() + " at (500, 10)", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("at (150, 110)"), std::string::npos) << text;
    // Said once per compositor, not once per export.
    const std::string again = kytest::captureLog([&] { ok = exportNow(*compositor); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(again.find("outside"), std::string::npos) << again;
}

// cancel() stops a running export before its next frame: the completion gets false, the reason
// is "cancelled" and no output appears.
TEST_F(KyVideoCompositorInsideTest, CancelStopsTheExportAndLeavesNoOutput) {
    const std::string output = mDir.file("out.mp4");
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    std::promise<void> started;
    bool once = false;
    compositor->setFrameCheck([&](int, int64_t frame) {
        if (frame == 5 && !once) {
            once = true;
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    });
    std::promise<bool> done;
    ASSERT_TRUE(compositor->finish(KyVideoCompositorInside::PresetLow, [&](bool ok) { done.set_value(ok); }));
    started.get_future().wait();
    compositor->cancel();
    EXPECT_FALSE(done.get_future().get());
    compositor->wait();
    EXPECT_EQ(compositor->failure(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A completion may let go of its compositor (a host drops it when the export is done): nothing of
// the compositor is touched after the completion returns (the sanitizers' builds see a stray
// access to the freed object).
TEST_F(KyVideoCompositorInsideTest, ACompletionMayLetGoOfItsCompositor) {
    const std::string output = mDir.file("out.mp4");
    auto compositor = KyVideoCompositorInside::create(media().silent(), output);
    ASSERT_NE(compositor, nullptr);
    compositor->setOutputRange({0, 0.5});
    std::promise<bool> done;
    KyVideoCompositorInside* held = compositor.release();
    ASSERT_TRUE(held->finish(KyVideoCompositorInside::PresetLow, [&done, held](bool ok) {
        delete held;
        done.set_value(ok);
    }));
    EXPECT_TRUE(done.get_future().get());
    // The export's thread runs on alone after its completion: time for it to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(std::filesystem::exists(output));
}
