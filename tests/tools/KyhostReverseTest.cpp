#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "source/MediaFixtures.h"
#include "support/MountProbe.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

}  // namespace

// The video played backwards: the output's path on standard output, the progress in plain lines
// up to 100 % on standard error, the first output frame the last input frame.
TEST(KyhostReverseTest, ReversesAVideo) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    std::string out;
    ASSERT_EQ(
        kytest::runCommand(kKyhost + " reverse '" + clip + "' '" + output + "' 2>'" + dir.file("err.txt") + "'", &out),
        0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(out, output + "\n");
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("reversed 100%\n"), std::string::npos) << err;
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames")["nb_read_frames"], "25");
    // The first output frame is nearer the last input frame than the one before it.
    const auto first = kytest::ffmpegFrame(output, 0, "rgb24");
    const auto distance = [&](int index) {
        const auto frame = kytest::ffmpegFrame(clip, index, "rgb24");
        EXPECT_EQ(frame.size(), first.size());
        double sum = 0;
        for (size_t i = 0; i < first.size() && i < frame.size(); ++i) sum += std::abs(int(first[i]) - int(frame[i]));
        return sum / static_cast<double>(first.size());
    };
    const double last = distance(24);
    EXPECT_LT(last, 8.0);
    EXPECT_LT(last, distance(23));
    // Something that is not a video: a failure, no output.
    ASSERT_TRUE(kytest::writeText(dir.file("text.mp4"), "text"));
    EXPECT_EQ(kytest::runCommand(kKyhost + " reverse '" + dir.file("text.mp4") + "' '" + dir.file("bad.mp4") +
                                 "' 2>/dev/null"),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mp4")));
}

// A clip whose display matrix mirrors it is reversed as ffmpeg's autorotate shows it: the first
// output frame is ffmpeg's last frame of the clip, for the four mirrors (the luma, every byte
// counted); and 10-bit BT.2020 video, PQ and HLG as phones record it and SDR, as FFmpeg's zscale
// and tonemap filters (Hable's curve) take it to BT.709 SDR, each of four flat patches within 3
// levels.
TEST(KyhostReverseTest, MirroredAndHdrClipsAreReversedAsFfmpegShowsThem) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    for (const kytest::MirroringMatrix& m : kytest::mirroringMatrices()) {
        SCOPED_TRACE(m.name);
        const std::string media = dir.file(std::string(m.name) + ".mp4");
        ASSERT_TRUE(kytest::makeMirroredClip(m, "25", media));
        const std::string output = dir.file(std::string(m.name) + "-reversed.mp4"), err = dir.file("err.txt");
        ASSERT_EQ(
            kytest::runCommand(kKyhost + " reverse -y '" + media + "' '" + output + "' 2>'" + err + "' >/dev/null"), 0)
            << kytest::readText(err);
        const std::vector<uint8_t> shown = kytest::ffmpegFrame(output, 0, "gray");
        const std::vector<uint8_t> expected = kytest::ffmpegFrame(media, 4, "gray");
        ASSERT_EQ(shown.size(), 160u * 120);
        ASSERT_EQ(expected.size(), shown.size());
        EXPECT_GE(kytest::psnr(shown, expected, 3), 30.0);
    }
    for (const kytest::Bt2020Transfer& c : kytest::bt2020Transfers()) {
        SCOPED_TRACE(c.transfer);
        const kytest::Bt2020Clip made = kytest::makeBt2020Clip(c, dir);
        ASSERT_FALSE(made.clip.empty());
        const std::string output = dir.file(std::string(c.transfer) + "-reversed.mp4"), err = dir.file("err.txt");
        ASSERT_EQ(
            kytest::runCommand(kKyhost + " reverse -y '" + made.clip + "' '" + output + "' 2>'" + err + "' >/dev/null"),
            0)
            << kytest::readText(err);
        kytest::expectBt2020PatchesNear(kytest::ffmpegFrame(output, 0, "rgb24"),
                                        kytest::ffmpegFrame(made.reference, 0, "rgb24"), 3);
    }
}

// A sound file has no picture: exit 1 with one line that names it and says so, and no output.
TEST(KyhostReverseTest, SoundFileSaysItHasNoVideoStream) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.m4a"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + input + "'"), 0);
    EXPECT_EQ(kytest::runCommand(kKyhost + " reverse '" + input + "' '" + output + "' 2>'" + dir.file("err.txt") + "'"),
              1);
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("kyhost reverse: " + input + ": no video that can be read\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Output URL not set"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A video whose sample table lies is refused as export refuses it: exit 1 before any work, a last
// line naming it and what it claims, nothing at the output or beside it.
TEST(KyhostReverseTest, AVideoWhoseSampleTableLiesIsRefusedBeforeWork) {
    kytest::TempDir dir;
    const std::string lying = dir.file("lying.mp4"), output = dir.file("out/r.mp4");
    ASSERT_TRUE(kytest::makeLyingSampleTableMp4(lying));
    std::filesystem::create_directories(dir.file("out"));
    std::string out;
    EXPECT_EQ(
        kytest::runCommand(kKyhost + " reverse '" + lying + "' '" + output + "' 2>'" + dir.file("err.txt") + "'", &out),
        1);
    // The last line (the engine's log line may come before it).
    std::string err = kytest::readText(dir.file("err.txt"));
    err = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(err, "kyhost reverse: " + lying + ": its sample table claims 1000000000 samples, more than its " +
                       std::to_string(std::filesystem::file_size(lying)) + " bytes can hold\n");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

// The reverse keeps its intermediate pictures and its sound in the temporary folder, the sound as
// 16-bit samples (3.5 MB for 20 s; float would take twice that). A folder with too little room is
// said before any work (exit 3, the room and the need), one whose room fits the 16-bit sound but
// not a float one (5 MB) reverses the clip; nothing is left in the folder either way, nothing at
// the output or beside it after the refusal.
TEST(KyhostReverseTest, TheTemporaryFolderIsCheckedForTheRoomTheWorkTakes) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "unshare");
    const std::optional<std::string> mount = kytest::mountPrefix();
    if (!mount) GTEST_SKIP() << kytest::noMountReason();
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(clip, "64x48", "10", "20", 440));
    for (const char* name : {"small", "fits", "out"}) std::filesystem::create_directories(dir.file(name));
    // Each run over a tmpfs, in a mount namespace of its own where one can be made.
    const std::string run = dir.file("run.sh");
    ASSERT_TRUE(kytest::writeText(run, "set -e\ncd '" + dir.path() +
                                           "'\nmount -t tmpfs -o size=$1 tmpfs $2\nset +e\nTMPDIR=$PWD/$2 '" + kKyhost +
                                           "' reverse clip.mp4 out/$3 2>$2.err\necho $?\nls -A $2\numount $2\n"));
    const std::string unshare = *mount + "bash ";
    std::string said;
    ASSERT_EQ(kytest::runCommand(unshare + "'" + run + "' 2m small small.mp4", &said), 0) << said;
    EXPECT_EQ(said, "3\n");
    const std::string err = kytest::readText(dir.file("small.err"));
    const std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("kyhost reverse: the temporary folder " + dir.file("small") + "/", 0), 0u) << err;
    EXPECT_NE(last.find("free, and the reverse of clip.mp4 needs about "), std::string::npos) << err;
    EXPECT_NE(last.find("3.5 MB for its sound)"), std::string::npos) << err;
    EXPECT_EQ(err.find("reversed 10%"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));

    said.clear();
    ASSERT_EQ(kytest::runCommand(unshare + "'" + run + "' 5m fits fits.mp4", &said), 0) << said;
    EXPECT_EQ(said, "out/fits.mp4\n0\n") << kytest::readText(dir.file("fits.err"));
    const auto probed = kytest::ffprobeValues(dir.file("out/fits.mp4"), "a:0", "stream=sample_rate,channels");
    EXPECT_EQ(probed.at("sample_rate"), "44100");
    EXPECT_EQ(probed.at("channels"), "2");
}

// A video none of whose pictures can be decoded (every byte of its packets changed): exit 1, the
// last line naming the file and saying so, no output.
TEST(KyhostReverseTest, AReversalThatCannotDecodeNamesTheFile) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), broken = dir.file("broken.mkv"), output = dir.file("out.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "1"));
    ASSERT_EQ(kytest::runCommand("ffmpeg -nostdin -v error -y -i '" + clip + "' -c copy -bsf:v noise=amount=1 '" +
                                 broken + "'"),
              0);
    EXPECT_EQ(
        kytest::runCommand(kKyhost + " reverse '" + broken + "' '" + output + "' 2>'" + dir.file("err.txt") + "'"), 1);
    std::string err = kytest::readText(dir.file("err.txt"));
    err = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(err, "kyhost reverse: the reverse failed: Cannot Decode: no picture of " + broken + " can be decoded\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}
