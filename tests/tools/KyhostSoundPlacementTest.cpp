// A video's sound where its timestamps put it against its picture, in compose and reverse: clips
// whose sound starts 0.08 s or 0.6 s after the picture or 0.5 s before it (ffmpeg's -itsoffset on
// the sound, AAC and Opus, in MP4 and Matroska), each held against ffmpeg's own decoding of the
// clip placed by its timestamps: where the sound starts and ends, and a click in the sound against
// a white picture at the same time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

// One AAC frame of the output (1,024 samples at 44.1 kHz): how far a placement may be off.
constexpr double kAudioFrame = 1024.0 / 44100.0;
// The sound: a quiet tone whose click (a louder burst) lies this far into it, and its length.
constexpr double kClickAt = 1.5, kClickLength = 0.05, kSoundLength = 2.2;
// The picture: 3 s at 50 frames a second, black but for one white frame at the click's time.
constexpr int kFrameRate = 50;

struct Case {
    double offset;          // of the sound against the picture, ffmpeg's -itsoffset
    const char* container;  // "mp4" or "mkv"
    const char* codec;      // ffmpeg's encoder of the sound
    bool music;             // compose also lays music under the clip
};

// Each offset in both containers and with both codecs. An MP4 muxer cuts a sound that starts before
// the picture at the picture's start itself (an edit list); Matroska keeps it.
const std::vector<Case> kCases = {
    {0.6, "mp4", "aac", true},       {0.6, "mkv", "libopus", false}, {0.08, "mkv", "aac", false},
    {0.08, "mp4", "libopus", false}, {-0.5, "mkv", "aac", true},     {-0.5, "mkv", "libopus", false},
    {-0.5, "mp4", "aac", false},
};

std::string caseName(const Case& c) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%+.2f.%s", c.codec, c.offset, c.container);
    return name;
}

// The clips of the cases, made by ffmpeg in dir in one run; empty when ffmpeg fails.
std::vector<std::string> makeClips(const kytest::TempDir& dir) {
    std::string inputs, outputs;
    std::vector<std::string> paths;
    for (size_t i = 0; i < kCases.size(); ++i) {
        const Case& c = kCases[i];
        const int flash = static_cast<int>(std::lround((kClickAt + c.offset) * kFrameRate));
        char pictures[160], sound[200];
        std::snprintf(pictures, sizeof pictures,
                      "color=black:s=64x48:r=%d:d=3,drawbox=c=white:t=fill:enable='eq(n,%d)'", kFrameRate, flash);
        std::snprintf(sound, sizeof sound,
                      "aevalsrc=0.25*sin(2*PI*300*t)+0.6*between(t\\,%.3f\\,%.3f)*sin(2*PI*1000*t):s=48000:d=%.2f",
                      kClickAt, kClickAt + kClickLength, kSoundLength);
        inputs += " -f lavfi -i \"" + std::string(pictures) + "\" -itsoffset " + std::to_string(c.offset) +
                  " -f lavfi -i '" + sound + "'";
        paths.push_back(dir.file(caseName(c)));
        outputs += " -map " + std::to_string(2 * i) + ":v -map " + std::to_string(2 * i + 1) +
                   ":a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a " + c.codec + " '" + paths.back() + "'";
    }
    if (kytest::runCommand("ffmpeg -nostdin -v error -y" + inputs + outputs) != 0) return {};
    return paths;
}

// Where things lie in a file as ffmpeg decodes it, in seconds from the file's start (each stream
// placed by its timestamps).
struct Timeline {
    double soundStart = -1, soundEnd = -1;      // the tone
    double clickFirst = -1, clickLast = -1;     // the click's loud samples
    double firstPicture = -1, pictureEnd = -1;  // the first picture's time, the last one's end
    double flash = -1, afterFlash = -1;         // the white picture's time, the next one's
};

// The timelines of files, measured by ffmpeg in one run: the left channel of the sound (a mono
// sound is mixed to stereo 3 dB down a side), and each picture's time and mean luma.
std::vector<Timeline> measure(const std::vector<std::string>& paths) {
    std::string inputs, outputs;
    int input = 0;
    for (const std::string& path : paths) {
        // A file that was not made is left out: its timeline says nothing.
        if (!std::filesystem::exists(path)) continue;
        const std::string i = std::to_string(input++);
        inputs += " -i '" + path + "'";
        outputs += " -map " + i + ":a -af \"aresample=async=1:first_pts=0,pan=mono|c0=c0\" -ar 44100 -f f32le '" +
                   path + ".f32' -map " + i + ":v -vf \"signalstats,metadata=print:file=" + path +
                   ".pictures.txt\" -f null -";
    }
    std::vector<Timeline> timelines(paths.size());
    if (input == 0 || kytest::runCommand("ffmpeg -nostdin -v error -y" + inputs + outputs) != 0) return timelines;
    for (size_t n = 0; n < paths.size(); ++n) {
        if (!std::filesystem::exists(paths[n])) continue;
        Timeline& timeline = timelines[n];
        const std::vector<uint8_t> bytes = kytest::readBytes(paths[n] + ".f32");
        std::vector<float> sound(bytes.size() / sizeof(float));
        std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
        for (size_t i = 0; i < sound.size(); ++i) {
            const double t = static_cast<double>(i) / 44100.0, level = std::fabs(sound[i]);
            if (level > 0.1) {
                if (timeline.soundStart < 0) timeline.soundStart = t;
                timeline.soundEnd = t + 1.0 / 44100.0;
            }
            if (level > 0.45) {
                if (timeline.clickFirst < 0) timeline.clickFirst = t;
                timeline.clickLast = t;
            }
        }
        std::istringstream lines(kytest::readText(paths[n] + ".pictures.txt"));
        std::string line;
        std::vector<double> times;
        bool flashNext = false;
        while (std::getline(lines, line)) {
            if (const size_t at = line.find("pts_time:"); line.rfind("frame:", 0) == 0 && at != std::string::npos) {
                times.push_back(std::atof(line.c_str() + at + 9));
                if (flashNext) timeline.afterFlash = times.back();
                flashNext = false;
            } else if (const size_t y = line.find("YAVG="); y != std::string::npos && !times.empty()) {
                if (std::atof(line.c_str() + y + 5) > 128 && timeline.flash < 0) {
                    timeline.flash = times.back();
                    flashNext = true;
                }
            }
        }
        if (times.size() >= 2) {
            timeline.firstPicture = times.front();
            timeline.pictureEnd = times.back() + (times.back() - times[times.size() - 2]);
            if (flashNext) timeline.afterFlash = timeline.pictureEnd;
        }
    }
    return timelines;
}

// The output of run n, in a folder of its own: runs side by side do not write beside each other.
std::string outputIn(const kytest::TempDir& dir, size_t n) {
    const std::string folder = dir.file("run" + std::to_string(n));
    std::filesystem::create_directories(folder);
    return folder + "/out.mp4";
}

// Runs the kyhost commands side by side; the exit status of each, its standard error after it.
std::vector<std::pair<int, std::string>> runAll(const kytest::TempDir& dir, const std::vector<std::string>& commands) {
    std::string script;
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i);
        script += "(" + commands[i] + " >/dev/null 2>'" + dir.file("err" + n) + "'; echo $? >'" +
                  dir.file("status" + n) + "') &\n";
    }
    kytest::runCommand(script + "wait");
    std::vector<std::pair<int, std::string>> results;
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string status = kytest::readText(dir.file("status" + std::to_string(i)));
        results.emplace_back(status.empty() ? -1 : std::atoi(status.c_str()),
                             kytest::readText(dir.file("err" + std::to_string(i))));
    }
    return results;
}

// The clips and ffmpeg's timelines of them, made once for the tests of this file.
struct Clips {
    kytest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<Timeline> timelines;
};

const Clips& clips() {
    static const Clips* made = [] {
        auto* c = new Clips;
        c->paths = makeClips(c->dir);
        if (!c->paths.empty()) c->timelines = measure(c->paths);
        return c;
    }();
    return *made;
}

void expectNear(double got, double expected, const char* what) { EXPECT_NEAR(got, expected, kAudioFrame) << what; }

}  // namespace

// compose keeps each clip's sound where its timestamps put it against its picture, with a
// watermark alone and with music: the output starts at the picture (a sound before it cut there)
// and lasts as long as the picture.
TEST(KyhostSoundPlacementTest, ComposeKeepsTheSoundWhereItsTimestampsPutIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const Clips& in = clips();
    ASSERT_EQ(in.timelines.size(), kCases.size());
    kytest::TempDir dir;
    // A watermark in a corner, and music that is silent, so that only the clip's own sound is heard.
    const std::string mark = dir.file("wm.png"), silence = dir.file("music.m4a");
    ASSERT_EQ(kytest::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=8x8 -frames:v 1 '" + mark +
                                 "' -f lavfi -i anullsrc=r=44100:cl=stereo -t 1 '" + silence + "'"),
              0);
    std::vector<std::string> commands, outputs, names;
    std::vector<size_t> from;
    for (size_t i = 0; i < kCases.size(); ++i) {
        for (const bool music : {false, true}) {
            if (music && !kCases[i].music) continue;
            outputs.push_back(outputIn(dir, outputs.size()));
            names.push_back(caseName(kCases[i]) + (music ? " with music" : ""));
            from.push_back(i);
            commands.push_back(kKyhost + " compose '" + in.paths[i] + "' '" + outputs.back() + "' --watermark '" +
                               mark + "@0,0'" + (music ? " --music '" + silence + "' --loop" : std::string()));
        }
    }
    const auto results = runAll(dir, commands);
    for (size_t k = 0; k < results.size(); ++k) ASSERT_EQ(results[k].first, 0) << names[k] << results[k].second;
    const std::vector<Timeline> composed = measure(outputs);
    for (size_t k = 0; k < outputs.size(); ++k) {
        SCOPED_TRACE(names[k]);
        const Timeline& source = in.timelines[from[k]];
        const Timeline& out = composed[k];
        ASSERT_GE(source.soundStart, 0);
        ASSERT_GT(source.flash, 0);
        // Output time 0 is the picture's start.
        const double zero = source.firstPicture;
        expectNear(out.soundStart, std::max(source.soundStart, zero) - zero, "the sound's start");
        expectNear(out.soundEnd, std::min(source.soundEnd, source.pictureEnd) - zero, "the sound's end");
        expectNear(out.clickFirst, source.clickFirst - zero, "the click");
        expectNear(out.flash, source.flash - zero, "the white picture");
        expectNear(out.pictureEnd, source.pictureEnd - zero, "the length");
        expectNear(out.clickFirst - out.flash, source.clickFirst - source.flash, "the click against the white picture");
    }
}

// reverse plays the sound backwards about the picture's end, where its timestamps put it: a sound
// that starts after the picture ends that much before the reversal's end, one that starts before
// it is cut at the picture's start (never a failure).
TEST(KyhostSoundPlacementTest, ReverseTurnsTheSoundAboutThePicturesEnd) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const Clips& in = clips();
    ASSERT_EQ(in.timelines.size(), kCases.size());
    kytest::TempDir dir;
    std::vector<std::string> commands, outputs;
    for (size_t i = 0; i < kCases.size(); ++i) {
        outputs.push_back(outputIn(dir, i));
        commands.push_back(kKyhost + " reverse '" + in.paths[i] + "' '" + outputs.back() + "'");
    }
    const auto results = runAll(dir, commands);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].first, 0) << caseName(kCases[i]) << ":\n" << results[i].second;
    }
    const std::vector<Timeline> reversed = measure(outputs);
    for (size_t i = 0; i < kCases.size(); ++i) {
        SCOPED_TRACE(caseName(kCases[i]));
        if (results[i].first != 0) continue;
        const Timeline& source = in.timelines[i];
        const Timeline& out = reversed[i];
        ASSERT_GT(source.pictureEnd, 0);
        // Input time t is output time end - t, the picture's start output time 0.
        const double end = source.pictureEnd;
        expectNear(out.pictureEnd, end - source.firstPicture, "the reversal's length");
        expectNear(out.soundStart, end - std::min(source.soundEnd, end), "the sound's start");
        expectNear(out.soundEnd, end - std::max(source.soundStart, source.firstPicture), "the sound's end");
        expectNear(out.clickFirst, end - source.clickLast, "the click");
        expectNear(out.flash, end - source.afterFlash, "the white picture");
        expectNear(out.clickFirst - out.flash, source.afterFlash - source.clickLast,
                   "the click against the white picture");
    }
}

// A video file used as music is a sound of its own, placed from the file's start as ffmpeg decodes
// its sound: an MP3 in Matroska, written at 0 with its picture at 0.025 s (the encoder's delay),
// keeps its first samples (1,103 of them were cut at the picture's start).
TEST(KyhostSoundPlacementTest, AVideoAsMusicKeepsWhatComesBeforeItsPicture) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), music = dir.file("music.mkv");
    // A tone that starts at once, the loud half of each period marking where it lies.
    // The clip has no sound of its own: only the music is heard.
    ASSERT_EQ(kytest::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=64x48:r=25:d=2 -map 0:v "
                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                                 clip +
                                 "' -f lavfi -i color=black:s=32x24:r=25:d=2 -f lavfi -i "
                                 "'aevalsrc=0.5*sin(2*PI*441*t):s=44100:d=2' -map 1:v -map 2:a -c:v libx264 -preset "
                                 "ultrafast -pix_fmt yuv420p -c:a libmp3lame '" +
                                 music + "'"),
              0);
    const std::string output = outputIn(dir, 0);
    const auto results = runAll(dir, {kKyhost + " compose '" + clip + "' '" + output + "' --music '" + music + "'"});
    ASSERT_EQ(results[0].first, 0) << results[0].second;
    auto onset = [&](const std::string& path) {
        const std::string raw = path + ".f32";
        if (kytest::runCommand("ffmpeg -nostdin -v error -y -i '" + path +
                               "' -map 0:a -af \"aresample=async=1:first_pts=0,pan=mono|c0=c0\" -ar 44100 -f f32le '" +
                               raw + "'") != 0) {
            return -1.0;
        }
        const std::vector<uint8_t> bytes = kytest::readBytes(raw);
        std::vector<float> sound(bytes.size() / sizeof(float));
        std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
        // A mono sound is mixed to stereo 3 dB down a side.
        for (size_t i = 0; i < sound.size(); ++i) {
            if (std::fabs(sound[i]) > 0.25f) return static_cast<double>(i);
        }
        return -1.0;
    };
    const double expected = onset(music), got = onset(output);
    ASSERT_GT(expected, 1000.0) << "the decoder's delay before the tone";
    // Within a quarter of an AAC frame of the output.
    EXPECT_NEAR(got, expected, 256.0);
}
