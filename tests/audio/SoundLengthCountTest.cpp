// One length per sound, as its decoding gives it and at a cost bounded by its packets: a long raw
// MP3 whose LAME tag's music CRC fails, an M4A whose edit list plays two parts of its media, damaged
// FLAC, a video whose sound starts late, a file replaced by another of the same size and time stamp. Each against ffmpeg's decoding
// of the same file; the files are made once for the suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioThumbnail.h"
#include "audio/AudioThumbnailCache.h"
#include "audio/FileIdentity.h"
#include "audio/HashCode.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Audio;

namespace {

// The samples ffmpeg's decoding of `path` gives (its first audio stream, mono), with its output
// options `args`; -1 when ffmpeg fails.
int64_t ffmpegSamples(const std::string& path, const std::string& args = "") {
    std::string bytes;
    if (kytest::runCommand("ffmpeg -nostdin -v quiet -i '" + path + "' -vn " + args + " -ac 1 -f u8 - | wc -c",
                           &bytes) != 0) {
        return -1;
    }
    return std::atoll(bytes.c_str());
}

// The byte offsets and sizes of the audio packets of `path`, by ffprobe.
std::vector<std::pair<size_t, size_t>> packetBytes(const std::string& path) {
    std::string out;
    kytest::runCommand("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'",
                       &out);
    std::vector<std::pair<size_t, size_t>> packets;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        long long size = 0, position = 0;
        if (std::sscanf(out.c_str() + at, "%lld,%lld", &size, &position) == 2 && position >= 0) {
            packets.emplace_back(static_cast<size_t>(position), static_cast<size_t>(size));
        }
        at = end + 1;
    }
    return packets;
}

// `path` with an MP4 file's two-entry edit list rewritten in place to play [first, first + firstLength)
// and [second, second + secondLength) of its media (media times in its samples, lengths in the
// movie's milliseconds); false when the file has no such list.
bool rewriteEditList(const std::string& path, int64_t first, int64_t firstLength, int64_t second,
                     int64_t secondLength) {
    std::vector<uint8_t> bytes = kytest::readBytes(path);
    const uint8_t kElst[] = {'e', 'l', 's', 't'};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(kElst), std::end(kElst));
    if (found == bytes.end()) return false;
    const size_t at = static_cast<size_t>(found - bytes.begin()) + 4;
    // Version 0 (32-bit fields), two entries: duration, media time, rate 1.0 each.
    if (at + 8 + 24 > bytes.size() || bytes[at] != 0 || bytes[at + 7] != 2) return false;
    const auto put = [&](size_t where, int64_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[where + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (24 - 8 * i));
    };
    const int64_t entries[2][3] = {{firstLength, first, 0x10000}, {secondLength, second, 0x10000}};
    for (size_t e = 0; e < 2; ++e) {
        for (size_t f = 0; f < 3; ++f) put(at + 8 + e * 12 + f * 4, entries[e][f]);
    }
    return kytest::writeBytes(path, bytes.data(), bytes.size());
}

// A copy of path at out whose packets [first, last) have pseudo-random bodies after their first 20
// bytes (a frame header left whole); false unless path has at least `least` packets.
bool withDamagedBodies(const std::string& path, const std::string& out, size_t first, size_t last, size_t least,
                       uint32_t seed) {
    std::vector<uint8_t> bytes = kytest::readBytes(path);
    const auto packets = packetBytes(path);
    if (packets.size() < least) return false;
    uint32_t state = seed;
    for (size_t k = first; k < last && k < packets.size(); ++k) {
        for (size_t i = packets[k].first + 20; i < packets[k].first + packets[k].second && i < bytes.size(); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<uint8_t>(state >> 16);
        }
    }
    return kytest::writeBytes(out, bytes.data(), bytes.size());
}

class SoundLengthCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!kytest::haveTool("ffmpeg") || !kytest::haveTool("ffprobe")) return;
        sDir = std::make_unique<kytest::TempDir>();
        const kytest::TempDir& dir = *sDir;
        // 21 minutes of 8 kbit/s mono MP3 (2.4 s encoded, its packets repeated by the muxer, which
        // writes the LAME tag's music CRC of what it writes), and the same with one byte of a frame
        // at 10 minutes changed so that its decoder refuses it (big_values out of range): the
        // tag's CRC fails.
        sMade = audiotest::ffmpeg("-f lavfi -i 'sine=f=440:r=8000:d=2.4' -ac 1 -c:a libmp3lame -b:a 8k '" +
                                  dir.file("short.mp3") + "'") &&
                audiotest::ffmpeg("-stream_loop 499 -i '" + dir.file("short.mp3") + "' -c copy '" +
                                  dir.file("long.mp3") + "'");
        if (sMade) {
            std::vector<uint8_t> bytes = kytest::readBytes(dir.file("long.mp3"));
            const auto packets = packetBytes(dir.file("long.mp3"));
            sMade = packets.size() > 10000 && bytes.size() > packets[packets.size() / 2].first + 8;
            // The side information's second byte after the 4-byte header: a mono MPEG-2.5 frame's
            // big_values then exceeds 288.
            if (sMade) bytes[packets[packets.size() / 2].first + 6] = 0xFF;
            sMade = sMade && kytest::writeBytes(dir.file("long-crc-broken.mp3"), bytes.data(), bytes.size());
        }
        // An M4A of 3.49 s of tone whose edit list plays 0-1.2 s and 2.0-3.49 s of its media, as
        // editors that trim without re-encoding write it: an offset input gives the file a
        // two-entry list, rewritten in place (after the encoder's 1,024 samples of priming).
        sMade = sMade &&
                audiotest::ffmpeg("-f lavfi -i 'sine=f=440:r=44100:d=3.49' -c:a aac -b:a 64k '" + dir.file("tone.m4a") +
                                  "'") &&
                audiotest::ffmpeg("-itsoffset 0.5 -i '" + dir.file("tone.m4a") + "' -c copy '" +
                                  dir.file("two-parts.m4a") + "'") &&
                rewriteEditList(dir.file("two-parts.m4a"), 1024, 1200, 1024 + 88200, 1490);
        // H.264 and AAC whose sound starts 0.6 s after the picture (`-itsoffset`: an empty edit in
        // MP4, a first block at 600 ms in Matroska), and in Matroska a picture of 4 s beside it,
        // which the file's length is.
        sMade = sMade &&
                audiotest::ffmpeg(
                    "-f lavfi -i testsrc=s=64x48:r=25:d=3 -f lavfi -i sine=f=440:r=44100:d=3 -c:v "
                    "libx264 -preset ultrafast -c:a aac '" +
                    dir.file("clip.mp4") + "'") &&
                audiotest::ffmpeg("-f lavfi -i testsrc=s=64x48:r=25:d=4 -c:v libx264 -preset ultrafast '" +
                                  dir.file("picture4.mp4") + "'");
        for (const char* kind : {"mp4", "mkv"}) {
            sMade = sMade &&
                    audiotest::ffmpeg("-i '" + dir.file("clip.mp4") + "' -itsoffset 0.6 -i '" + dir.file("clip.mp4") +
                                      "' -map 0:v -map 1:a -c copy '" + dir.file(std::string("late.") + kind) + "'");
        }
        sMade = sMade &&
                audiotest::ffmpeg("-i '" + dir.file("picture4.mp4") + "' -itsoffset 0.6 -i '" + dir.file("clip.mp4") +
                                  "' -map 0:v -map 1:a -c copy '" + dir.file("late-long-picture.mkv") + "'");
        // FLAC whose frames from 0.5 s have damaged bodies after their headers (the parser joins
        // them to their neighbours and the decoder refuses some), and a short one whose first
        // frame is damaged so.
        sMade = sMade && audiotest::ffmpeg("-f lavfi -i 'sine=f=440:r=44100:d=2' -c:a flac -frame_size 1152 '" +
                                           dir.file("clean.flac") + "'");
        sMade = sMade && withDamagedBodies(dir.file("clean.flac"), dir.file("damaged.flac"), 20, 40, 41, 1);
        sMade = sMade && audiotest::ffmpeg("-f lavfi -i 'sine=f=440:r=44100:d=0.103' -c:a flac -frame_size 2304 '" +
                                           dir.file("short.flac") + "'");
        sMade = sMade && withDamagedBodies(dir.file("short.flac"), dir.file("first-frame-damaged.flac"), 0, 1, 2, 3);
    }
    static void TearDownTestSuite() { sDir.reset(); }
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
        ASSERT_TRUE(sMade) << "ffmpeg could not make the files";
    }
    static std::string file(const std::string& name) { return sDir->file(name); }

    static std::unique_ptr<kytest::TempDir> sDir;
    static bool sMade;
};
std::unique_ptr<kytest::TempDir> SoundLengthCountTest::sDir;
bool SoundLengthCountTest::sMade = false;

}  // namespace

// A raw MP3 longer than ten minutes whose LAME tag's music CRC fails (a tool changed a frame in
// place) is a file without a trusted tag: it is counted from its packets, as one without a tag is,
// not decoded in full. Its length is then that of its packets, the whole file's decoding, though
// the decoder refuses the changed frame; the file with its tag intact lasts its decoding.
TEST_F(SoundLengthCountTest, ALongMp3WhoseLameCrcFailsIsCountedFromItsPackets) {
    const int64_t whole = ffmpegSamples(file("long.mp3"));
    const int64_t broken = ffmpegSamples(file("long-crc-broken.mp3"));
    ASSERT_GT(whole, 8000 * 1200);
    // The changed frame is refused: one MPEG-2.5 frame fewer.
    ASSERT_EQ(broken, whole - 576);
    for (const char* name : {"long.mp3", "long-crc-broken.mp3"}) {
        SCOPED_TRACE(name);
        AudioFFmpegReader reader(file(name));
        ASSERT_TRUE(reader.valid()) << reader.error();
        EXPECT_EQ(reader.sampleRate, 8000);
        EXPECT_EQ(reader.lengthInSamples, whole);
    }
}

// An M4A whose edit list plays two parts of its media lasts, plays and draws what ffmpeg's decoding
// gives (the media between the parts, which the demuxer marks to be discarded, left out): the
// reader of a template's music or an edit track and the waveform's, whose points are the levels of
// ffmpeg's samples.
TEST_F(SoundLengthCountTest, AnEditListOfTwoPartsLastsAndDrawsWhatPlays) {
    const std::string path = file("two-parts.m4a");
    const auto reference = audiotest::dumpPlanar(path, 1);
    const int64_t decoded = static_cast<int64_t>(reference[0].size());
    // 1.2 s and 1.49 s of media, in whole AAC frames.
    ASSERT_NEAR(static_cast<double>(decoded), 2.69 * 44100, 2048.0);
    for (const auto mode : {AudioFFmpegReader::ChannelMode::Stereo, AudioFFmpegReader::ChannelMode::Source}) {
        AudioFFmpegReader reader(path, mode);
        ASSERT_TRUE(reader.valid()) << reader.error();
        EXPECT_EQ(reader.lengthInSamples, decoded);
    }
    constexpr int kPerEntry = 441;
    AudioThumbnailCache cache(2);
    AudioThumbnail thumb(kPerEntry, cache);
    thumb.setReader(new AudioFFmpegReader(path, AudioFFmpegReader::ChannelMode::Source), HashCode(path));
    ASSERT_TRUE(audiotest::waitFor([&] { return thumb.getProportionComplete() >= 1.0; }, 20000));
    EXPECT_NEAR(thumb.getTotalLength(), static_cast<double>(decoded) / 44100, 1e-9);
    const auto entries = thumb.getEntries(0);
    ASSERT_EQ(entries.size(), static_cast<size_t>((decoded + kPerEntry - 1) / kPerEntry));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto from = reference[0].begin() + static_cast<std::ptrdiff_t>(i * kPerEntry);
        const auto to = reference[0].begin() +
                        static_cast<std::ptrdiff_t>(std::min<size_t>(reference[0].size(), (i + 1) * kPerEntry));
        const auto [lo, hi] = std::minmax_element(from, to);
        MinMaxValue expected;
        expected.setFloat(Range<float>(*lo, *hi));
        ASSERT_NEAR(entries[i].getMinValue(), expected.getMinValue(), 1) << "entry " << i;
        ASSERT_NEAR(entries[i].getMaxValue(), expected.getMaxValue(), 1) << "entry " << i;
    }
}

// FLAC whose damaged frames keep whole headers (the parser hands them on joined to their
// neighbours, the decoder refuses some) lasts what its decoding gives, as ffmpeg places its frames
// by their timestamps (a damaged span's gap kept), not what the frame headers of its packets add
// up to: a file whose first frame is refused starts with its second, and lasts half its headers'.
TEST_F(SoundLengthCountTest, DamagedFlacLastsWhatItsDecodingGives) {
    for (const char* name : {"damaged.flac", "first-frame-damaged.flac"}) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        const int64_t decoded = ffmpegSamples(path, "-af aresample=async=1");
        ASSERT_GT(decoded, 2000);
        AudioFFmpegReader reader(path);
        ASSERT_TRUE(reader.valid()) << reader.error();
        EXPECT_NEAR(static_cast<double>(reader.lengthInSamples), static_cast<double>(decoded), 64.0);
    }
}

// The waveform of a video whose sound starts after its picture lasts as the sound plays on the
// file's timeline: to where its decoding ends, placed by its timestamps as ffmpeg places it (its
// whole last frame), not to the track's edit or the file's length (a longer picture's).
TEST_F(SoundLengthCountTest, AVideosLateSoundLastsToWhereItsDecodingEnds) {
    for (const char* name : {"late.mp4", "late.mkv", "late-long-picture.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        const int64_t placed = ffmpegSamples(path, "-af aresample=async=1:first_pts=0");
        ASSERT_NEAR(static_cast<double>(placed), 3.6 * 44100, 0.05 * 44100);
        AudioFFmpegReader reader(path, AudioFFmpegReader::ChannelMode::Source);
        ASSERT_TRUE(reader.valid()) << reader.error();
        // Within what a Matroska block's milliseconds round.
        EXPECT_NEAR(static_cast<double>(reader.lengthInSamples), static_cast<double>(placed), 45.0);
        // Its last samples are the sound's.
        std::vector<float> tail(2205, 0.0f);
        float* dest[] = {tail.data()};
        ASSERT_TRUE(reader.read(dest, 1, reader.lengthInSamples - 2205, 2205));
        EXPECT_GT(audiotest::levelDb(tail.data(), tail.size()), -30.0);
    }
}

// A sound file replaced by another of the same size and modification time (`touch -r`, `cp -p`,
// the inode kept) is counted again: its length is the new sound's. A file left as it is keeps its
// identity, which the count is kept by.
TEST_F(SoundLengthCountTest, AFileReplacedBySameSizeAndTimeIsCountedAgain) {
    const std::string first = file("replaced.mp3");
    const std::string second = file("second.mp3");
    const std::string bareFile = file("second-bare.mp3");
    ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i 'sine=f=440:r=44100:d=2' -c:a libmp3lame -b:a 64k '" + first + "'"));
    ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i 'sine=f=660:r=44100:d=1' -c:a libmp3lame -b:a 64k -id3v2_version 0 '" +
                                  bareFile + "'"));
    // The shorter sound padded to the longer one's size by an ID3v2 tag of zeros in front.
    const std::vector<uint8_t> longer = kytest::readBytes(first);
    const std::vector<uint8_t> bare = kytest::readBytes(bareFile);
    ASSERT_GT(longer.size(), bare.size() + 10);
    const size_t pad = longer.size() - bare.size() - 10;
    std::vector<uint8_t> bytes = {'I',
                                  'D',
                                  '3',
                                  3,
                                  0,
                                  0,
                                  static_cast<uint8_t>((pad >> 21) & 0x7F),
                                  static_cast<uint8_t>((pad >> 14) & 0x7F),
                                  static_cast<uint8_t>((pad >> 7) & 0x7F),
                                  static_cast<uint8_t>(pad & 0x7F)};
    bytes.resize(10 + pad, 0);
    bytes.insert(bytes.end(), bare.begin(), bare.end());
    ASSERT_TRUE(kytest::writeBytes(second, bytes.data(), bytes.size()));
    const int64_t firstLength = ffmpegSamples(first);
    const int64_t secondLength = ffmpegSamples(second);
    ASSERT_GT(firstLength, secondLength + 22050);

    FileIdentity before, again, after;
    ASSERT_TRUE(FileIdentity::of(first, before));
    {
        AudioFFmpegReader reader(first);
        ASSERT_TRUE(reader.valid());
        EXPECT_EQ(reader.lengthInSamples, firstLength);
    }
    ASSERT_TRUE(FileIdentity::of(first, again));
    EXPECT_TRUE(before == again) << "an unchanged file is the same file";
    ASSERT_EQ(kytest::runCommand("touch -r '" + first + "' '" + second + "' && cp -p '" + second + "' '" + first + "'"),
              0);
    ASSERT_EQ(kytest::readBytes(first).size(), longer.size());
    ASSERT_TRUE(FileIdentity::of(first, after));
    EXPECT_TRUE(before != after);
    AudioFFmpegReader reader(first);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.lengthInSamples, secondLength);
}
