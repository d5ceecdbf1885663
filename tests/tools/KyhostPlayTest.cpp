#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/FolderFiles.h"
#include "support/OtherUser.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kTemplates = std::string(KY_SOURCE_DIR) + "/examples/templates/";

std::string q(const std::string& path) { return "'" + path + "'"; }

using kytest::filesIn;

// A 160x120 template of 2 s at 25 fps in folder (one media slot filling it, no music of its own)
// and the clip for its slot: 3 s of ffmpeg's test pattern with a 500 Hz tone. False when ffmpeg
// fails.
bool makeSlotTemplate(const std::string& folder, const std::string& clip) {
    std::filesystem::create_directories(folder + "/assets");
    return kytest::writeText(folder + "/config.json", R"({"version":"2.4.0","type":1,"fps":25,"main":"main",
        "assets":[{"key":"clip","type":1,"name":"clip.jpg","size":[160,120],"ui":{"type":1},"ui_key":"clip"}],
        "comps":[{"name":"main","size":[160,120],"fps":25,"duration":50,"layers":[
          {"type":1,"source":"clip","ui_key":"clip","range":[0,0,50],"transform":{"a":[80,60],"p":[80,60]}}]}]})") &&
           kytest::runCommand(
               "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i "
               "'sine=frequency=500:duration=3' -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
               clip + "' -f lavfi -i color=gray:size=160x120 -frames:v 1 '" + folder + "/assets/clip.jpg'") == 0;
}

TEST(KyhostPlayTest, PreviewsAVideoIntoPicturesAndSound) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                                 "-c:v libx264 '" +
                                 clip + "'"),
              0);
    std::string out;
    ASSERT_EQ(kytest::runCommand(
                  kKyhost + " play '" + clip + "' --frames 10 --snapshot-every 5 '" + dir.file("out") + "' 2>/dev/null",
                  &out),
              0);
    EXPECT_NE(out.find("played 10 frames (10 reported), 2 snapshots"), std::string::npos) << out;

    // The snapshot of frame 5, read back through ImageMagick, against ffmpeg's picture of it.
    const std::vector<uint8_t> reference = kytest::ffmpegFrame(clip, 5, "rgb24");
    const std::vector<uint8_t> rgba = kytest::magickRGBA(dir.file("out/frame_00005.png"));
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_GE(kytest::psnr(rgb, reference, 3), 35.0);
    EXPECT_TRUE(kytest::readBytes(dir.file("out/frame_00000.png")).size() > 0);

    // The sound sink wrote a WAV file that ffprobe reads.
    std::string probed;
    ASSERT_EQ(kytest::runCommand("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" +
                                     dir.file("out/sound.wav") + "'",
                                 &probed),
              0);
    EXPECT_NE(probed.find("44100,2"), std::string::npos) << probed;
}

TEST(KyhostPlayTest, RefusesMissingCountsAndNonTemplates) {
    kytest::TempDir dir;
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.path() + "' '" + dir.file("o") + "' >/dev/null 2>&1"), 0);
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.path() + "' --frames 0 --snapshot-every 1 '" +
                                 dir.file("o") + "' >/dev/null 2>&1"),
              0);
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.file("nothing.mp4") + "' --frames 3 --snapshot-every 1 '" +
                                 dir.file("o") + "' >/dev/null 2>&1"),
              0);
}

// Ctrl-C and SIGTERM stop a play as they stop an export: 128 + the signal, and nothing at the
// paths it was writing: no snapshot, no sound, no recording, no unfinished file.
TEST(KyhostPlayTest, InterruptsStopThePlayAndLeaveNoFile) {
    kytest::TempDir dir;
    for (const auto& [signal, status, record] :
         {std::tuple<const char*, int, bool>{"INT", 130, false}, {"TERM", 143, true}}) {
        SCOPED_TRACE(signal);
        const std::string work = dir.file(signal);
        std::filesystem::create_directories(work);
        const std::string shots = work + "/pd", err = dir.file(std::string(signal) + ".err");
        const std::string recording = record ? " --record " + q(work + "/o.mp4") : "";
        // Signalled a second into the play, once its sound file (hidden beside its path until the
        // play ends) is being written.
        const std::string script =
            q(kKyhost) + " play " + q(kTemplates + "showcase") + " --frames 200 --snapshot-every 100" + recording +
            " " + q(shots) + " 2>" + q(err) + " & pid=$!; for i in $(seq 300); do [ -n \"$(ls -A " + q(shots) +
            " 2>/dev/null)\" ] && break; sleep 0.1; done; sleep 1; kill -" + signal + " $pid; wait $pid; echo $?";
        kytest::writeText(dir.file("interrupt.sh"), script + "\n");
        std::string said;
        kytest::runCommand("bash " + q(dir.file("interrupt.sh")), &said);
        EXPECT_EQ(said, std::to_string(status) + "\n") << kytest::readText(err);
        const std::vector<std::string> left = filesIn(work);
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A play's snapshots and sound are outputs like any other: an earlier play's are kept unless -y,
// and the refusal (before anything is drawn) names the first of them as given.
TEST(KyhostPlayTest, ExistingSnapshotsAndSoundAreKeptWithoutY) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    std::filesystem::create_directories(dir.file("pd"));
    const std::string frame = dir.file("pd/frame_00000.png"), sound = dir.file("pd/sound.wav");
    ASSERT_TRUE(kytest::writeText(frame, "an earlier snapshot"));
    ASSERT_TRUE(kytest::writeText(sound, "an earlier sound"));
    const auto play = [&](const std::string& options, std::string* err) {
        std::string out;
        const int status = kytest::runCommand("cd " + q(dir.path()) + " && " + q(kKyhost) + " play " + options + " " +
                                                  q(kTemplates + "basic") + " --frames 5 --snapshot-every 5 pd 2>" +
                                                  q(dir.file("err.txt")),
                                              &out);
        *err = kytest::readText(dir.file("err.txt"));
        if (status != 0) {
            EXPECT_EQ(out, "");
        }
        return status;
    };
    std::string err;
    EXPECT_EQ(play("", &err), 1);
    EXPECT_EQ(err, "kyhost play: pd/frame_00000.png: exists (-y replaces it)\n");
    ASSERT_TRUE(std::filesystem::remove(frame));
    EXPECT_EQ(play("", &err), 1);
    EXPECT_EQ(err, "kyhost play: pd/sound.wav: exists (-y replaces it)\n");
    EXPECT_EQ(kytest::readText(sound), "an earlier sound");
    EXPECT_EQ(filesIn(dir.file("pd")), std::vector<std::string>{"sound.wav"});

    ASSERT_TRUE(kytest::writeText(frame, "an earlier snapshot"));
    EXPECT_EQ(play("-y", &err), 0) << err;
    EXPECT_EQ(kytest::magickRGBA(frame).size(), size_t(540) * 960 * 4);
    EXPECT_EQ(kytest::readText(sound).rfind("RIFF", 0), 0u);
}

// A play checks its outputs as every verb does, before anything is drawn: a snapshot folder that
// takes no file is refused with the reason (exit 1), in the words the other verbs use; a recording
// the file system refuses to put in place, or that meets the file size limit, is said as every verb
// says it (exit 1 and 3, the output named once); nothing is left at the paths or beside them, in
// the temporary folder neither.
TEST(KyhostPlayTest, OutputsAreCheckedAsEveryVerbChecksThem) {
    const bool root = geteuid() == 0;
    if (root) KY_REQUIRE_TOOLS("setpriv");
    kytest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::copy(kTemplates + "basic", dir.file("tpl"), std::filesystem::copy_options::recursive);
    ASSERT_EQ(kytest::runCommand("chmod -R a+rX " + q(dir.file("tpl"))), 0);
    const std::string shut = dir.file("shut");
    std::filesystem::create_directories(shut);
    ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
    std::string kyhost = q(kKyhost);
    if (root) {
        const std::optional<kytest::OtherUser> other = kytest::otherUser(kKyhost);
        if (!other) GTEST_SKIP() << kytest::otherUserUnavailable(kKyhost);
        kyhost = other->prefix + q(other->program);
    }
    std::string out;
    int status = kytest::runCommand("cd " + q(dir.path()) + " && " + kyhost +
                                        " play tpl --frames 40 --snapshot-every 10 shut 2>" + q(dir.file("err.txt")),
                                    &out);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kytest::readText(dir.file("err.txt")),
              "kyhost play: shut/sound.wav: the folder shut is not writable (Permission denied)\n");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(filesIn(shut).empty());

    // A recording over another user's file in a sticky folder, which the rename may not replace:
    // refused before the play as the other verbs refuse it (exit 1, the output named once), the file
    // kept.
    if (root) {
        const std::string sticky = dir.file("sticky");
        std::filesystem::create_directories(sticky);
        ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
        ASSERT_TRUE(kytest::writeText(sticky + "/rec.mp4", "another user's"));
        ASSERT_EQ(chmod((sticky + "/rec.mp4").c_str(), 0644), 0);
        status = kytest::runCommand("cd " + q(sticky) + " && " + kyhost +
                                        " play -y ../tpl --frames 5 --snapshot-every 5 --record rec.mp4 pd 2>" +
                                        q(dir.file("err.txt")),
                                    &out);
        EXPECT_EQ(status, 1);
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
                  "kyhost play: rec.mp4: cannot be replaced (another user's file in a folder with the sticky bit)\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(kytest::readText(sticky + "/rec.mp4"), "another user's");
        for (const std::string& name : filesIn(sticky)) {
            EXPECT_TRUE(name == "rec.mp4" || name.rfind("pd/", 0) == 0) << name;
        }
    }

    // The recording under a file size limit that the sound file and snapshots fit.
    const std::string work = dir.file("work"), temp = dir.file("temp");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(temp);
    const std::string script = "ulimit -f 200; cd " + q(work) + " && TMPDIR=" + q(temp) + " exec " + q(kKyhost) +
                               " play " + q(kTemplates + "showcase") +
                               " --frames 100 --snapshot-every 100 --record rec.mp4 pd 2>" + q(dir.file("err.txt"));
    ASSERT_TRUE(kytest::writeText(dir.file("limit.sh"), script + "\n"));
    status = kytest::runCommand("bash " + q(dir.file("limit.sh")), &out);
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(status, 3) << err;
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1)
                  .rfind("kyhost play: file size limit reached writing rec.mp4", 0),
              0u)
        << err;
    EXPECT_EQ(err.find("record compositor error"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(std::filesystem::exists(work + "/rec.mp4"));
    for (const std::string& name : filesIn(work)) EXPECT_EQ(name.rfind("pd/", 0), 0u) << name;
    const std::vector<std::string> left = filesIn(temp);
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace

// A clip in a template's slot is heard in a play as in the export: the play's sound.wav and its
// --record MP4 have the level of the export's sound, within 1 dB, the clip's sound in each.
TEST(KyhostPlayTest, PlaysTheSoundOfAClipInASlotAsExportDoes) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string folder = dir.file("slot"), clip = dir.file("clip.mp4");
    ASSERT_TRUE(makeSlotTemplate(folder, clip));
    const std::string exported = dir.file("export.mp4"), recorded = dir.file("record.mp4");
    ASSERT_EQ(kytest::runCommand(kKyhost + " export -y " + q(folder) + " " + q(exported) + " " + q(clip) +
                                 " >/dev/null 2>&1"),
              0);
    ASSERT_EQ(kytest::runCommand(kKyhost + " play " + q(folder) + " " + q(clip) +
                                 " --frames 50 --snapshot-every 50 --record " + q(recorded) + " " + q(dir.file("out")) +
                                 " >/dev/null 2>&1"),
              0);
    // The level of a file's sound from 0.2 s to 1.6 s, as ffmpeg decodes it.
    const auto level = [&](const std::string& path) {
        const std::string raw = path + ".f32";
        if (kytest::runCommand("ffmpeg -v error -y -ss 0.2 -t 1.4 -i " + q(path) + " -ac 1 -f f32le " + q(raw)) != 0) {
            return -200.0;
        }
        const std::vector<uint8_t> bytes = kytest::readBytes(raw);
        double sum = 0;
        const size_t count = bytes.size() / sizeof(float);
        for (size_t i = 0; i < count; ++i) {
            float v;
            std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
            sum += double(v) * v;
        }
        return count == 0 ? -200.0 : 10 * std::log10(sum / double(count) + 1e-20);
    };
    const double reference = level(exported);
    EXPECT_GT(reference, -30.0);
    EXPECT_NEAR(level(dir.file("out/sound.wav")), reference, 1.0);
    EXPECT_NEAR(level(recorded), reference, 1.0);
}

// A recording is whole or it fails, however slowly its frames are drawn and however short it is:
// the file holds every frame kyhost says it recorded and as much sound (a clip with sound in the
// slot), as ffmpeg decodes them; or the play fails saying that the sound fell behind, leaving no
// file. Drawn at a third of the template's rate (each frame on the player's thread slowed by the
// test hook), and a recording of two frames, several times over (its sound used to be cut short
// or missing at random).
TEST(KyhostPlayTest, ARecordingIsWholeOrFails) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string folder = dir.file("slot"), clip = dir.file("clip.mp4"), recorded = dir.file("record.mp4");
    ASSERT_TRUE(makeSlotTemplate(folder, clip));
    const struct {
        int delayMs;
        long frames;
        int runs;
        bool mayFail;
    } cases[] = {{120, 40, 1, true}, {0, 2, 4, false}};
    for (const auto& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            const std::string what = std::to_string(c.frames) + " frames slowed by " + std::to_string(c.delayMs) +
                                     " ms, run " + std::to_string(run);
            std::string out;
            const int status =
                kytest::runCommand("KYHOST_DRAW_DELAY_MS=" + std::to_string(c.delayMs) + " " + kKyhost + " play -y " +
                                       q(folder) + " " + q(clip) + " --frames " + std::to_string(c.frames) +
                                       " --snapshot-every " + std::to_string(c.frames) + " --record " + q(recorded) +
                                       " " + q(dir.file("out")) + " 2>" + q(dir.file("err.txt")),
                                   &out);
            const std::string err = kytest::readText(dir.file("err.txt"));
            if (status != 0 && c.mayFail) {
                EXPECT_EQ(status, 1) << what << ": " << err;
                EXPECT_NE(err.find("kyhost play: record error: the sound fell behind the picture"), std::string::npos)
                    << what << ": " << err;
                EXPECT_FALSE(std::filesystem::exists(recorded)) << what;
                continue;
            }
            ASSERT_EQ(status, 0) << what << ": " << err;
            long frames = 0;
            double seconds = 0;
            const size_t at = out.find("recorded ");
            ASSERT_NE(at, std::string::npos) << what << ": " << out;
            ASSERT_EQ(std::sscanf(out.c_str() + at, "recorded %lf s, %ld frames at 25 fps", &seconds, &frames), 2)
                << what << ": " << out;
            EXPECT_GE(frames, c.frames) << what << ": " << out;
            EXPECT_NEAR(seconds, frames / 25.0, 0.005) << what;
            const auto video = kytest::ffprobeValues(recorded, "v:0", "stream=nb_read_frames");
            EXPECT_EQ(std::atol(video.at("nb_read_frames").c_str()), frames) << what << ": " << out << err;
            // The sound as long as the picture, within one AAC frame.
            EXPECT_NEAR(kytest::ffmpegSoundSeconds(recorded), seconds, 1024 / 44100.0) << what << ": " << out << err;
            std::remove(recorded.c_str());
        }
    }
}

// A play that cannot keep pace says how far it came: each frame slowed to a third of the template's
// rate, the preview passes over frames to keep pace with its sound and says how many it drew of
// those asked. A play that draws nothing within its deadline (the template's frames at its rate and
// 10 s) fails with one line saying so, however long the frame it waits for takes in the end.
TEST(KyhostPlayTest, APlayThatFallsBehindSaysSoAndOneThatDrawsNothingFails) {
    kytest::TempDir dir;
    std::string out;
    int status = kytest::runCommand("KYHOST_DRAW_DELAY_MS=120 " + kKyhost + " play " + q(kTemplates + "basic") +
                                        " --frames 40 --snapshot-every 40 " + q(dir.file("slow")) + " 2>" +
                                        q(dir.file("err.txt")),
                                    &out);
    std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(status, 0) << err;
    long drawn = 0, asked = 0;
    const size_t at = err.find("kyhost play: drew ");
    ASSERT_NE(at, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + at, "kyhost play: drew %ld of %ld frames", &drawn, &asked), 2) << err;
    EXPECT_EQ(asked, 40);
    EXPECT_LT(drawn, 40);
    EXPECT_NE(out.find("played " + std::to_string(drawn) + " frames"), std::string::npos) << out;

    std::string none;
    status =
        kytest::runCommand("KYHOST_DRAW_DELAY_MS=60000 " + kKyhost + " play " + q(kTemplates + "basic") +
                               " --frames 5 --snapshot-every 5 " + q(dir.file("out")) + " 2>" + q(dir.file("err.txt")),
                           &none);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kytest::readText(dir.file("err.txt")),
              "kyhost play: " + kTemplates + "basic: no frame was drawn within 10 s\n");
    EXPECT_EQ(none, "");
    // Nor is the sound of a play that failed left behind.
    EXPECT_TRUE(filesIn(dir.file("out")).empty());
}
