#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "source/MediaFixtures.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

// Composes clip with music looped into dir's out.mp4; true when kyhost succeeds (its standard
// error in the failure otherwise).
bool composedWithLoopedMusic(const kytest::TempDir& dir, const std::string& clip, const std::string& music) {
    const std::string output = dir.file("out.mp4"), err = dir.file("err.txt");
    const int status = kytest::runCommand(kKyhost + " compose -y '" + clip + "' '" + output + "' --music '" + music +
                                          "' --loop 2>'" + err + "' >/dev/null");
    EXPECT_EQ(status, 0) << kytest::readText(err);
    return status == 0;
}

// The level in dB of every window of window samples from the second one to the one before the
// last, with its start.
std::vector<std::pair<size_t, double>> windowLevels(const std::vector<float>& samples, size_t window) {
    std::vector<std::pair<size_t, double>> levels;
    for (size_t at = window; at + 2 * window <= samples.size(); at += window) {
        levels.emplace_back(at, kytest::levelDb(samples.data() + at, window));
    }
    return levels;
}

}  // namespace

// A watermark over a range and looped music: the output is written, its path said on standard
// output, the progress on standard error in plain lines up to 100 %.
TEST(KyhostComposeTest, ComposesWithWatermarkMusicRangeAndRate) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "160x120", "30", "4"));
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=1 '" + dir.file("t.m4a") + "'"),
        0);
    ASSERT_EQ(kytest::runCommand("convert -size 20x20 xc:'rgba(0,0,255,1)' '" + dir.file("wm.png") + "'"), 0);
    const std::string output = dir.file("out.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " compose '" + clip + "' '" + output + "' --watermark '" +
                                     dir.file("wm.png") + "@10,10,1,1' --music '" + dir.file("t.m4a") +
                                     "' --loop --range 1,2 --fps 15 --meta hello 2>'" + dir.file("err.txt") + "'",
                                 &out),
              0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(out, output + "\n");
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("composed 100%\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    auto video = kytest::ffprobeValues(output, "v:0", "stream=avg_frame_rate,nb_read_frames:format=duration");
    EXPECT_EQ(video["avg_frame_rate"], "15/1");
    EXPECT_EQ(video["nb_read_frames"], "30");
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 2.0, 0.05);
    EXPECT_EQ(kytest::ffprobeValues(output, "a:0", "stream=codec_name")["codec_name"], "aac");
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "format_tags=description")["TAG:description"], "hello");
    // Output frame 22 (1.47 s into the output) shows the watermark at (20, 20).
    const auto frame = kytest::ffmpegFrame(output, 22, "rgb24");
    ASSERT_GE(frame.size(), size_t(160 * 120 * 3));
    const size_t at = (20 * 160 + 20) * 3;
    EXPECT_LT(frame[at], 60);
    EXPECT_GT(frame[at + 2], 200);
}

// Composed with a watermark and music: a clip whose display matrix mirrors it is written as
// ffmpeg's autorotate shows it, for the four mirrors (the luma above the watermark's rows, every
// byte counted; the export's 4:2:0 chroma blurs the pattern's colour edges); 10-bit BT.2020 video,
// PQ and HLG as phones record it and SDR, as FFmpeg's zscale and tonemap filters (Hable's curve)
// take it to BT.709 SDR, each of four flat patches within 3 levels (the watermark in a corner).
TEST(KyhostComposeTest, MirroredAndHdrClipsAreComposedAsFfmpegShowsThem) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string mark = dir.file("wm.png"), music = dir.file("music.m4a"), err = dir.file("err.txt");
    ASSERT_EQ(kytest::runCommand("convert -size 10x10 xc:blue '" + mark +
                                 "' && ffmpeg -v error -y -f lavfi -i sine=duration=1 '" + music + "'"),
              0);
    const auto compose = [&](const std::string& input, const std::string& output, const std::string& at) {
        return kytest::runCommand(kKyhost + " compose -y '" + input + "' '" + output + "' --watermark '" + mark + "@" +
                                  at + "' --music '" + music + "' 2>'" + err + "' >/dev/null");
    };
    for (const kytest::MirroringMatrix& m : kytest::mirroringMatrices()) {
        SCOPED_TRACE(m.name);
        const std::string media = dir.file(std::string(m.name) + ".mp4");
        ASSERT_TRUE(kytest::makeMirroredClip(m, "25", media));
        const std::string output = dir.file(std::string(m.name) + "-composed.mp4");
        ASSERT_EQ(compose(media, output, "0,110"), 0) << kytest::readText(err);
        std::vector<uint8_t> shown = kytest::ffmpegFrame(output, 0, "gray");
        std::vector<uint8_t> expected = kytest::ffmpegFrame(media, 0, "gray");
        ASSERT_EQ(shown.size(), 160u * 120);
        ASSERT_EQ(expected.size(), shown.size());
        shown.resize(160u * 108);
        expected.resize(160u * 108);
        EXPECT_GE(kytest::psnr(shown, expected, 3), 30.0);
    }
    for (const kytest::Bt2020Transfer& c : kytest::bt2020Transfers()) {
        SCOPED_TRACE(c.transfer);
        const kytest::Bt2020Clip made = kytest::makeBt2020Clip(c, dir);
        ASSERT_FALSE(made.clip.empty());
        const std::string output = dir.file(std::string(c.transfer) + "-composed.mp4");
        ASSERT_EQ(compose(made.clip, output, "0,0"), 0) << kytest::readText(err);
        kytest::expectBt2020PatchesNear(kytest::ffmpegFrame(output, 0, "rgb24"),
                                        kytest::ffmpegFrame(made.reference, 0, "rgb24"), 3);
    }
}

TEST(KyhostComposeTest, ConvertsAGif) {
    KY_REQUIRE_TOOLS("ffprobe", "convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("a.gif");
    ASSERT_TRUE(kytest::makeGif("-size 32x24 -delay 10 xc:red -delay 20 xc:lime -delay 30 xc:blue", gif));
    const std::string output = dir.file("a.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " gif2mp4 '" + gif + "' '" + output + "' 2>/dev/null", &out), 0);
    EXPECT_EQ(out, output + "\n");
    auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height:format=duration");
    EXPECT_EQ(video["width"], "32");
    EXPECT_EQ(video["height"], "24");
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 0.6, 0.02);
}

TEST(KyhostComposeTest, RefusesWhatItCannotCompose) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand("convert -size 16x16 xc:red '" + dir.file("p.png") + "'"), 0);
    ASSERT_TRUE(kytest::writeText(dir.file("kept.mp4"), "kept"));
    const struct {
        const char* what;
        std::string args;
        int status;
    } cases[] = {
        {"a picture", "compose '" + dir.file("p.png") + "' '" + dir.file("x.mp4") + "'", 1},
        {"a picture as GIF", "gif2mp4 '" + dir.file("p.png") + "' '" + dir.file("x.mp4") + "'", 1},
        {"missing input", "compose '" + dir.file("none.mp4") + "' '" + dir.file("x.mp4") + "'", 1},
        {"missing output", "compose '" + dir.file("p.png") + "'", 2},
        {"bad watermark", "compose a.mp4 '" + dir.file("x.mp4") + "' --watermark p.png@1", 2},
        {"bad range", "compose a.mp4 '" + dir.file("x.mp4") + "' --range 1", 2},
        {"bad rate", "compose a.mp4 '" + dir.file("x.mp4") + "' --fps 2.5", 2},
        {"loop without music", "compose a.mp4 '" + dir.file("x.mp4") + "' --loop", 2},
        {"an existing output", "compose '" + dir.file("p.png") + "' '" + dir.file("kept.mp4") + "'", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kytest::runCommand(kKyhost + " " + c.args + " >/dev/null 2>&1"), c.status) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.mp4")));
    EXPECT_EQ(kytest::readText(dir.file("kept.mp4")), "kept");
}

// Music from which no sound can be read (a text file named .wav, a WAV whose chunks the reader
// refuses), or too short to be taken (0.1 s of WAV or MP3), is refused before anything is written:
// exit 1 naming it, no output, no progress.
TEST(KyhostComposeTest, RefusesUnreadableMusicBeforeAnyWork) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "1"));
    ASSERT_TRUE(kytest::writeText(dir.file("text.wav"), "these are not samples\n"));
    // A LIST chunk claiming a gigabyte in a file of a few hundred bytes.
    std::vector<uint8_t> wav = kytest::floatWav(std::vector<float>(200, 0.25f), 44100, 2);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 0, 0, 0, 0x40, 'I', 'N', 'F', 'O'};
    wav.insert(wav.begin() + 36, std::begin(list), std::end(list));
    ASSERT_TRUE(kytest::writeBytes(dir.file("chunks.wav"), wav.data(), wav.size()));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=0.1' '" + dir.file("short.wav") +
                                 "' -c:a libmp3lame '" + dir.file("short.mp3") + "'"),
              0);
    for (const char* name : {"text.wav", "chunks.wav", "short.wav", "short.mp3"}) {
        SCOPED_TRACE(name);
        for (const char* loop : {"", " --loop"}) {
            const std::string output = dir.file("out.mp4"), err = dir.file("err.txt");
            const int status = kytest::runCommand(kKyhost + " compose '" + clip + "' '" + output + "' --music '" +
                                                  dir.file(name) + "'" + loop + " 2>'" + err + "' >/dev/null");
            const std::string text = kytest::readText(err);
            EXPECT_EQ(status, 1) << text;
            EXPECT_NE(text.find("kyhost compose: " + dir.file(name)), std::string::npos) << text;
            EXPECT_EQ(text.find("composed"), std::string::npos) << text;
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

// A watermark placed wholly outside the frame is accepted, and said once, by its name.
TEST(KyhostComposeTest, SaysOnceWhenAWatermarkLiesOutsideTheFrame) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), mark = dir.file("wm.png");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "160x120", "10", "1"));
    ASSERT_EQ(kytest::runCommand("convert -size 20x20 xc:blue '" + mark + "'"), 0);
    const std::string output = dir.file("out.mp4"), err = dir.file("err.txt");
    ASSERT_EQ(kytest::runCommand(kKyhost + " compose '" + clip + "' '" + output + "' --watermark '" + mark +
                                 "@300,40' 2>'" + err + "' >/dev/null"),
              0)
        << kytest::readText(err);
    const std::string text = kytest::readText(err);
    const size_t first = text.find(mark);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("outside"), std::string::npos) << text;
    EXPECT_EQ(text.find(mark, first + 1), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(output));
}

// Looped music whose header misstates its length (an Info header counting ten times its frames or a
// tenth of them, an Ogg Opus pre-skip of 24000 samples, a FLAC total ten times too large or 0, an Ogg
// Vorbis last granule ten times too large, an MP3 whose APE tag holds a cover with frame syncs
// inside) loops on the sound ffmpeg decodes from it: the output has a sound track, heard without a
// gap from start to end (each 50 ms above -30 dB).
TEST(KyhostComposeTest, LoopsMusicWhoseHeaderMisstatesItsLength) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "3"));
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeMisleadingSounds(dir, sounds));
    const std::set<std::string> looped = {"info-frames-x10.mp3", "info-frames-div10.mp3", "preskip-24000.opus",
                                          "flac-total-x10.flac", "flac-total-0.flac",     "granule-x10.ogg",
                                          "ape-cover.mp3"};
    for (const kytest::MisleadingSound& sound : sounds) {
        if (looped.count(sound.name) == 0) continue;
        SCOPED_TRACE(sound.name);
        ASSERT_TRUE(composedWithLoopedMusic(dir, clip, sound.path));
        const std::string output = dir.file("out.mp4");
        ASSERT_EQ(kytest::ffprobeValues(output, "a:0", "stream=codec_name")["codec_name"], "aac");
        const std::vector<float> samples = kytest::ffmpegFloats(output, "-ac 1 -ar 48000");
        ASSERT_GE(samples.size(), 48000u * 29 / 10);
        for (const auto& [at, level] : windowLevels(samples, 2400)) {
            ASSERT_GT(level, -30.0) << "at " << double(at) / 48000 << " s";
        }
    }
}

// Looped music whose format changes midway (ADTS 44.1 kHz then 22.05 kHz, mono then stereo and
// stereo then mono; chained Ogg Vorbis at the two rates), PCM in Matroska whose Duration states ten
// times its sound or a tenth, and an AAC whose packets at 0.93-1.16 s are damaged: composed over
// 4 s, every part is heard at its pitch (the second part's 330 Hz, not twice that) and nothing after
// the first round's start is silent but the damaged span.
TEST(KyhostComposeTest, LoopsMusicThatChangesOnTheWay) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "4"));
    std::vector<kytest::ChangingSound> changing;
    ASSERT_TRUE(kytest::makeChangingSounds(dir, changing));
    std::vector<kytest::MisleadingSound> matroska;
    ASSERT_TRUE(kytest::makeMatroskaOfWrongDuration(dir, matroska));
    ASSERT_TRUE(kytest::makeDamagedAac(dir.file("damaged.m4a")));
    struct Case {
        std::string name;
        double secondPart;  // where the second part's 330 Hz is heard, or 0
    };
    std::vector<Case> cases = {{"rate.aac", 1.6}, {"mono-stereo.aac", 1.6}, {"stereo-mono.aac", 1.6},
                               {"rate.ogg", 1.6}, {"pcm-x10.mka", 0},       {"pcm-div10.mka", 0},
                               {"damaged.m4a", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(composedWithLoopedMusic(dir, clip, dir.file(c.name)));
        const std::vector<float> samples = kytest::ffmpegFloats(dir.file("out.mp4"), "-ac 1 -ar 44100");
        ASSERT_GE(samples.size(), 44100u * 39 / 10);
        for (const auto& [at, level] : windowLevels(samples, 2205)) {
            const double seconds = double(at) / 44100;
            // The damaged span of each round (the file lasts 89,088 samples).
            const double inRound = std::fmod(seconds, 89088.0 / 44100);
            if (c.name == "damaged.m4a" && inRound > 0.85 && inRound < 1.3) continue;
            ASSERT_GT(level, -30.0) << "at " << seconds << " s";
        }
        if (c.secondPart > 0) {
            int crossings = 0;
            const size_t from = static_cast<size_t>(c.secondPart * 44100), to = from + 22050;
            for (size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
            EXPECT_NEAR(crossings * 2, 330, 6) << "the second part's pitch";
        }
    }
}

// Music looped over 12 s in rounds of 0.5 s (24 rounds): the music file is opened as often as for
// one round, as the kernel counts the opens of it (each kind: the check before the work, its
// length counted once, the export reading it on the open that measured it, each round sought back
// to the start). A file opened for each round would be opened more than 24 times.
TEST(KyhostComposeTest, LoopedMusicIsOpenedAFewTimesWhateverItsRounds) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "5", "12"));
    const char* const kinds[] = {"music.mp3", "music.m4a", "music.ogg", "music.opus", "music.flac", "music.wav"};
    std::string outputs;
    for (const char* name : kinds) outputs += " '" + dir.file(name) + "'";
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=0.5'" + outputs), 0);
    for (const char* name : kinds) {
        SCOPED_TRACE(name);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Reads and closes are watched too: the kernel merges an event into an equal one just
        // before it, and they come between two opens.
        ASSERT_GE(inotify_add_watch(watch, dir.file(name).c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE), 0);
        const std::string output = dir.file("out.mp4"), err = dir.file("err.txt");
        EXPECT_EQ(kytest::runCommand(kKyhost + " compose -y '" + clip + "' '" + output + "' --music '" +
                                     dir.file(name) + "' --loop 2>'" + err + "' >/dev/null"),
                  0)
            << kytest::readText(err);
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                ASSERT_FALSE(event->mask & IN_Q_OVERFLOW);
                if (event->mask & IN_OPEN) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        // The check's open and its count's, the compositor's open, and a look at a WAV file's
        // chunks before each of the two opens of it.
        EXPECT_GE(opens, 2);
        EXPECT_LE(opens, 5);
    }
}

// Ctrl-C while composing: the terminal is told at once that the export stops, it stops before it
// is done, exits 130 and leaves no output and no unfinished file.
TEST(KyhostComposeTest, InterruptStopsTheExportAndLeavesNoFile) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "640x480", "30", "30", "-preset ultrafast"));
    const std::string output = dir.file("out.mp4"), err = dir.file("err.txt");
    // Waits (bounded) for the first progress line past 0 %, then interrupts.
    const std::string script = "'" + kKyhost + "' compose '" + clip + "' '" + output + "' 2>'" + err +
                               "' & pid=$!; for i in $(seq 600); do grep -q 'composed [1-9]' '" + err +
                               "' 2>/dev/null && break; sleep 0.05; done; kill -INT $pid; wait $pid; echo $?";
    ASSERT_TRUE(kytest::writeText(dir.file("interrupt.sh"), script + "\n"));
    std::string code;
    kytest::runCommand("bash '" + dir.file("interrupt.sh") + "'", &code);
    const std::string text = kytest::readText(err);
    EXPECT_EQ(code, "130\n") << text;
    EXPECT_NE(text.find("kyhost compose: stopping after the current step"), std::string::npos) << text;
    EXPECT_EQ(text.find("composed 100%"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(output));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".kypart-"), std::string::npos) << entry.path();
    }
}

// Music FFmpeg decodes only in part, looped by compose over 6 s: a FLAC file cut inside a frame and
// raw MP3 and ADTS whose damaged frames the decoder refuses (the sound closing up) loop where their
// decoding ends, each round after the last without a silence at the seam (no 50 ms under -40 dB but
// ADTS's priming at the start of each round); music whose decoding is refused from some point to its
// end (FLAC 16-bit then 24-bit in Matroska, chained Ogg Vorbis, Vorbis, Opus) fails the job with
// exit 1, its line naming the file and where its sound stops. The same FLAC as the sound of a video
// fails its reverse the same way, and as an edit project's audio track its export.
TEST(KyhostComposeTest, MusicDecodedInPartLoopsWhereItsSoundEndsOrFailsNamed) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "6"));
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeSoundsDecodedInPart(dir, sounds));
    for (const char* name : {"flac-cut.flac", "mp3-damaged.mp3", "adts-damaged.aac"}) {
        SCOPED_TRACE(name);
        const std::vector<float> decoded = kytest::ffmpegFloats(dir.file(name), "-ac 1 -ar 44100");
        ASSERT_GT(decoded.size(), 44100u);
        ASSERT_TRUE(composedWithLoopedMusic(dir, clip, dir.file(name)));
        const std::vector<float> samples = kytest::ffmpegFloats(dir.file("out.mp4"), "-ac 1 -ar 44100");
        ASSERT_GE(samples.size(), 44100u * 59 / 10);
        for (const auto& [at, level] : windowLevels(samples, 2205)) {
            // ADTS's priming: ffmpeg decodes 1,024 samples of silence first.
            if (std::string(name) == "adts-damaged.aac" && at % decoded.size() < 2 * 2205) continue;
            ASSERT_GT(level, -40.0) << "at " << double(at) / 44100 << " s";
        }
    }
    const std::string video = dir.file("video-16-24.mkv");
    ASSERT_EQ(kytest::runCommand("ffmpeg -nostdin -v error -y -i '" + clip + "' -i '" + dir.file("flac-16-24.mka") +
                                 "' -map 0:v -map 1:a -c copy -t 3.6 '" + video + "'"),
              0);
    struct Refused {
        std::string name;
        std::string command;
        std::string stopsAt;
    };
    const Refused refused[] = {
        {"compose FLAC",
         "compose -y '" + clip + "' '" + dir.file("r.mp4") + "' --loop --music '" + dir.file("flac-16-24.mka") + "'",
         "stops at 1.800 s"},
        {"compose Ogg",
         "compose -y '" + clip + "' '" + dir.file("r.mp4") + "' --loop --music '" + dir.file("vorbis-vorbis-opus.ogg") +
             "'",
         "stops at 2.40"},
        {"reverse", "reverse -y '" + video + "' '" + dir.file("r.mp4") + "'", "stops at 1.8"},
        {"edit", "edit -y '" + dir.file("project.json") + "' '" + dir.file("r.mp4") + "'", "stops at 1.800 s"},
    };
    // An edit project whose one audio track plays the FLAC.
    ASSERT_TRUE(kytest::writeText(
        dir.file("project.json"),
        R"({"options":{"width":64,"height":48,"fps":30,"audio":true},"bg":"#FF000000","composite":[],)"
        R"("base":{"name":"b","follow":false,"width":64,"height":48,"dur_f":90,"fps":30.0,"tracks":[)"
        R"({"type":3,"id":"a","pack":"s","start":0,"offset":0,"dur":3,"vol":1,"speed":1,"pitch":1,)"
        R"("fade_in":0,"fade_out":0,"enable":true,"loop":false}]},)"
        R"("resources":[{"type":3,"link_id":"s","path":")" +
            dir.file("flac-16-24.mka") + R"("}]})"));
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const std::string err = dir.file("err.txt");
        EXPECT_EQ(kytest::runCommand(kKyhost + " " + r.command + " 2>'" + err + "' >/dev/null"), 1);
        const std::string said = kytest::readText(err);
        const std::string file = r.name == "reverse"       ? video
                                 : r.name == "compose Ogg" ? dir.file("vorbis-vorbis-opus.ogg")
                                                           : dir.file("flac-16-24.mka");
        bool named = false;
        for (size_t from = 0, end; from < said.size(); from = end + 1) {
            end = std::min(said.find('\n', from), said.size());
            const std::string line = said.substr(from, end - from);
            if (line.find(file) != std::string::npos && line.find(r.stopsAt) != std::string::npos) named = true;
        }
        EXPECT_TRUE(named) << said;
    }
}
