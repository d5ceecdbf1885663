#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "AudioTestUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioSequenceData.h"
#include "audio/AudioSequenceReader.h"
#include "audio/AudioSubsectionReader.h"
#include "support/ChildPeak.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "support/WavFixtures.h"

using namespace Orrin::Audio;

namespace {

class AudioFFmpegReaderTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "ffprobe"); }

    // A 48 kHz stereo file: 1 kHz left, 1.5 kHz right.
    std::string makeStereo(const std::string& name, const std::string& codecArgs, double seconds = 3) {
        const std::string path = dir.file(name);
        const std::string d = std::to_string(seconds);
        EXPECT_TRUE(
            audiotest::ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" + d +
                              " -f lavfi -i sine=frequency=1500:sample_rate=48000:duration=" + d +
                              " -filter_complex '[0:a][1:a]join=inputs=2:channel_layout=stereo[a]' -map '[a]' " +
                              codecArgs + " '" + path + "'"));
        return path;
    }

    // Reads count frames at start into two planes.
    static std::vector<std::vector<float>> readAt(AudioReader& reader, int64_t start, int count) {
        std::vector<std::vector<float>> planes(2, std::vector<float>(static_cast<size_t>(count), 7.0f));
        float* dest[2] = {planes[0].data(), planes[1].data()};
        EXPECT_TRUE(reader.read(dest, 2, start, count));
        return planes;
    }

    static float maxDifference(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& dump,
                               int64_t start) {
        float worst = 0;
        for (size_t c = 0; c < got.size(); ++c) {
            for (size_t i = 0; i < got[c].size(); ++i) {
                const size_t at = static_cast<size_t>(start) + i;
                const float ref = at < dump[c].size() ? dump[c][at] : 0.0f;
                worst = std::max(worst, std::fabs(got[c][i] - ref));
            }
        }
        return worst;
    }

    kytest::TempDir dir;
};

}  // namespace

// Samples at positions 0 and 100,000 (a seek) equal ffmpeg's own decoding of the same file.
TEST_F(AudioFFmpegReaderTest, SamplesMatchFfmpegDump) {
    struct Case {
        const char* name;
        const char* args;
    } table[] = {
        {"sine.wav", "-c:a pcm_s16le"},
        {"sine.flac", "-c:a flac"},
        {"sine_f32.wav", "-c:a pcm_f32le"},
        {"sine.mp4", "-c:a aac -b:a 192k"},
    };
    for (const Case& c : table) {
        std::string path;
        if (std::string(c.name) == "sine.mp4") {
            path = dir.file(c.name);
            ASSERT_TRUE(
                audiotest::ffmpeg("-f lavfi -i testsrc=size=64x64:rate=25:duration=3 -f lavfi -i "
                                  "sine=frequency=1000:sample_rate=48000:duration=3 -ac 2 -c:v libx264 -pix_fmt "
                                  "yuv420p -c:a aac -b:a 192k -shortest '" +
                                  path + "'"));
        } else {
            path = makeStereo(c.name, c.args);
        }
        const auto dump = audiotest::dumpPlanar(path, 2);
        ASSERT_GT(dump[0].size(), 110000u) << c.name;
        AudioFFmpegReader reader(path);
        ASSERT_TRUE(reader.valid()) << c.name;
        EXPECT_EQ(reader.sampleRate, 48000) << c.name;
        EXPECT_EQ(reader.numChannels, 2u) << c.name;
        EXPECT_NEAR(static_cast<double>(reader.lengthInSamples), static_cast<double>(dump[0].size()), 2048) << c.name;
        // Sequential from 0, then a seek forward, then a seek back.
        for (int64_t start : {int64_t{0}, int64_t{100000}, int64_t{4096}}) {
            const auto got = readAt(reader, start, 4096);
            EXPECT_LT(maxDifference(got, dump, start), 1e-6f) << c.name << " at " << start;
        }
    }
}

TEST_F(AudioFFmpegReaderTest, AdtsLengthIsPacketsTimesFrameSize) {
    const std::string path = dir.file("tone.aac");
    ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2.5 -c:a aac -f adts '" +
                                  path + "'"));
    AudioFFmpegReader reader(path);
    ASSERT_TRUE(reader.valid());
    const int64_t packets = audiotest::countPackets(path);
    ASSERT_GT(packets, 0);
    EXPECT_EQ(reader.lengthInSamples, packets * 1024);
    // After the scan the file still decodes from the start (FFmpeg's stereo mix of it).
    const auto dump = audiotest::dumpPlanar(path, 2);
    std::vector<float> got(2048);
    float* dest[1] = {got.data()};
    ASSERT_TRUE(reader.read(dest, 1, 0, 2048));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], dump[0][i], 1e-6) << i;
}

TEST_F(AudioFFmpegReaderTest, MonoFileGivesSameSamplesOnBothSidesAndSilencePastEnd) {
    const std::string path = dir.file("mono.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le '" + path + "'"));
    AudioFFmpegReader reader(path);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.numChannels, 2u);
    EXPECT_EQ(reader.sourceChannels, 1u);
    EXPECT_EQ(reader.lengthInSamples, 44100);
    AudioBuffer<float> buffer(2, 1000);
    reader.read(&buffer, 0, 1000, 500, true, true);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer.getReadPointer(0)[i], buffer.getReadPointer(1)[i]);
    const auto past = readAt(reader, 50000, 500);
    for (float v : past[0]) ASSERT_EQ(v, 0.0f);
}

// Lengths that are no whole number of microseconds: the reader's length is the count of samples
// ffmpeg decodes, the last one included.
TEST_F(AudioFFmpegReaderTest, LengthCountsTheLastSample) {
    for (const int samples : {30870, 30871, 30872, 44101}) {
        const std::string path = dir.file("length" + std::to_string(samples) + ".wav");
        ASSERT_TRUE(
            audiotest::ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -af atrim=end_sample=" +
                              std::to_string(samples) + " -c:a pcm_s16le '" + path + "'"));
        const auto dump = audiotest::dumpPlanar(path, 1);
        ASSERT_EQ(dump[0].size(), static_cast<size_t>(samples));
        AudioFFmpegReader reader(path);
        ASSERT_TRUE(reader.valid());
        EXPECT_EQ(reader.lengthInSamples, samples);
    }
}

// Every channel layout comes out as FFmpeg's own stereo mix of it (`ffmpeg -ac 2`): a file whose
// channels each carry a tone of their own, compared sample by sample and per side within 1 dB. A
// six-channel float WAV names no layout: it is mixed as the usual layout of six channels. The
// file's own channels are there too, unmixed, for whoever asks for them.
TEST_F(AudioFFmpegReaderTest, EveryLayoutIsMixedDownAsFfmpegMixesIt) {
    struct Case {
        const char* layout;
        int channels;
    } table[] = {{"mono", 1}, {"stereo", 2}, {"5.1", 6}, {"7.1", 8}, {nullptr, 6}};
    for (const Case& c : table) {
        const std::string name = c.layout ? std::string(c.layout) : "unnamed";
        SCOPED_TRACE(name);
        const std::string path = dir.file("layout_" + name + ".wav");
        if (c.layout) {
            std::string exprs;
            for (int k = 0; k < c.channels; ++k) {
                exprs += (k ? "|" : "") + std::string("0.2*sin(2*PI*") + std::to_string(300 + 110 * k) + "*t)";
            }
            ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i 'aevalsrc=exprs=" + exprs + ":c=" + c.layout +
                                          ":s=96000:d=0.3' -c:a pcm_s16le '" + path + "'"));
        } else {
            std::vector<float> samples(static_cast<size_t>(48000 / 2 * c.channels));
            for (size_t i = 0; i < samples.size(); ++i) {
                const size_t k = i % static_cast<size_t>(c.channels);
                samples[i] = 0.2f * std::sin(6.2831853f * static_cast<float>(300 + 110 * k) *
                                             static_cast<float>(i / static_cast<size_t>(c.channels)) / 48000.0f);
            }
            const std::vector<uint8_t> wav = kytest::floatWav(samples, 48000, static_cast<uint16_t>(c.channels));
            ASSERT_TRUE(kytest::writeBytes(path, wav.data(), wav.size()));
        }
        const auto mixed = audiotest::dumpPlanar(path, 2);
        ASSERT_GT(mixed[0].size(), 20000u);
        AudioFFmpegReader reader(path);
        ASSERT_TRUE(reader.valid());
        EXPECT_EQ(reader.numChannels, 2u);
        EXPECT_EQ(reader.sourceChannels, static_cast<unsigned>(c.channels));
        const int count = 16384;
        const auto got = readAt(reader, 1000, count);
        EXPECT_LT(maxDifference(got, mixed, 1000), 1e-4f);
        for (size_t side = 0; side < 2; ++side) {
            EXPECT_NEAR(audiotest::levelDb(got[side].data(), count),
                        audiotest::levelDb(mixed[side].data() + 1000, count), 1.0)
                << "side " << side;
        }

        AudioFFmpegReader own(path, AudioFFmpegReader::ChannelMode::Source);
        ASSERT_TRUE(own.valid());
        ASSERT_EQ(own.numChannels, static_cast<unsigned>(c.channels));
        const auto dump = audiotest::dumpPlanar(path, c.channels);
        std::vector<std::vector<float>> planes(static_cast<size_t>(c.channels), std::vector<float>(512));
        std::vector<float*> dest;
        for (auto& plane : planes) dest.push_back(plane.data());
        ASSERT_TRUE(own.read(dest.data(), c.channels, 1000, 512));
        EXPECT_LT(maxDifference(planes, dump, 1000), 1e-6f);
    }

    // Ten channels naming no layout: FFmpeg has no stereo mix for them; the first two are the sides.
    std::vector<float> ten(4800 * 10);
    for (size_t i = 0; i < ten.size(); ++i) ten[i] = 0.01f * static_cast<float>(i % 10) + 0.001f;
    const std::string tenPath = dir.file("ten.wav");
    const std::vector<uint8_t> tenWav = kytest::floatWav(ten, 48000, 10);
    ASSERT_TRUE(kytest::writeBytes(tenPath, tenWav.data(), tenWav.size()));
    AudioFFmpegReader reader(tenPath);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.sourceChannels, 10u);
    const auto sides = readAt(reader, 100, 256);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_FLOAT_EQ(sides[0][i], 0.001f);
        ASSERT_FLOAT_EQ(sides[1][i], 0.011f);
    }
}

TEST_F(AudioFFmpegReaderTest, SubsectionClearsBeyondItsEnd) {
    const std::string path = makeStereo("sub.wav", "-c:a pcm_s16le", 1);
    auto* file = new AudioFFmpegReader(path);
    AudioSubsectionReader sub(file, 1000, 500, true);
    EXPECT_EQ(sub.lengthInSamples, 500);
    const auto dump = audiotest::dumpPlanar(path, 2);
    const auto got = readAt(sub, 400, 200);
    for (size_t i = 0; i < 100; ++i) ASSERT_NEAR(got[0][i], dump[0][1400 + i], 1e-6);
    for (size_t i = 100; i < 200; ++i) ASSERT_EQ(got[1][i], 0.0f);
    AudioSubsectionReader beyond(new AudioFFmpegReader(path), 10000000, 500, true);
    EXPECT_EQ(beyond.lengthInSamples, 0);
}

TEST_F(AudioFFmpegReaderTest, SequenceReadsTheFileAtItsKey) {
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("b.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a pcm_s16le '" + a + "'"));
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=880:sample_rate=44100:duration=3 -c:a pcm_s16le '" + b + "'"));
    AudioSequenceData sequence;
    sequence.items = {{2.0, a}, {0.0, "/nonexistent.wav"}, {3.0, b}};
    ASSERT_TRUE(sequence.isValid());  // rate and channels (the two delivered) taken from the first file
    EXPECT_EQ(sequence.sampleRate, 44100);
    EXPECT_EQ(sequence.numChannels, 2);
    AudioSequenceReader reader(sequence);
    ASSERT_TRUE(reader.valid());
    std::vector<int64_t> keys;
    for (const auto& entry : reader.starts()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 88200}));
    EXPECT_EQ(reader.lengthInSamples, 220500);
    const auto dumpB = audiotest::dumpPlanar(b, 2);
    std::vector<float> got(256);
    float* dest[1] = {got.data()};
    ASSERT_TRUE(reader.read(dest, 1, 100000, 256));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], dumpB[0][11800 + i], 1e-6) << i;

    AudioSequenceData empty;
    empty.sampleRate = 44100;
    empty.numChannels = 2;
    empty.items = {{0.0, a}};
    EXPECT_FALSE(empty.isValid());
    AudioSequenceData broken;
    broken.items = {{1.0, dir.file("missing.wav")}};
    EXPECT_FALSE(broken.isValid());
}

// Hostile files: a log line and no reader, never a crash.
TEST_F(AudioFFmpegReaderTest, HostileFilesGiveNoReader) {
    const std::string good = makeStereo("good.wav", "-c:a pcm_s16le", 1);
    const std::vector<uint8_t> wav = kytest::readBytes(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } table[] = {
        {"truncated.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 30)},
        {"empty.wav", {}},
        {"text.mp3", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'})},
        {"huge_frame.aac", {0xFF, 0xF1, 0x50, 0x80, 0xFF, 0xFF, 0xFC, 0x00, 0x00}},
    };
    for (const Case& c : table) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, c.bytes.data(), c.bytes.size()));
        bool valid = true;
        const std::string log = kytest::captureLog([&] {
            AudioFFmpegReader reader(path);
            valid = reader.valid();
        });
        EXPECT_FALSE(valid) << c.name;
        EXPECT_FALSE(log.empty()) << c.name;
    }
}

// Only local files in the SDK's media containers are opened.
TEST_F(AudioFFmpegReaderTest, OnlyLocalFilesInMediaContainers) {
    const std::string good = makeStereo("tone.wav", "-c:a pcm_s16le", 1);
    const std::string au = dir.file("tone.au");
    ASSERT_TRUE(audiotest::ffmpeg("-i '" + good + "' '" + au + "'"));
    const std::string playlist = dir.file("list.m3u8");
    ASSERT_TRUE(kytest::writeText(playlist, "#EXTM3U\n#EXTINF:1,\n" + good + "\n"));
    for (const std::string& path :
         {au, playlist, std::string("http://127.0.0.1:9/x.wav"), "concat:" + good + "|" + good}) {
        bool valid = true;
        const std::string log = kytest::captureLog([&] { valid = AudioFFmpegReader(path).valid(); });
        EXPECT_FALSE(valid) << path;
        EXPECT_NE(log.find("Could not open audio input file"), std::string::npos) << path;
    }
    EXPECT_TRUE(AudioFFmpegReader(good).valid());
    EXPECT_TRUE(AudioFFmpegReader::FileExist(good));
    EXPECT_FALSE(AudioFFmpegReader::FileExist(dir.file("none.wav")));
}

// Not-a-number and infinite samples of a float file are delivered as silence; the others as stored.
TEST_F(AudioFFmpegReaderTest, NonFiniteFloatSamplesReadAsZero) {
    std::vector<float> samples(4410);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.0627f * static_cast<float>(i));
    for (size_t i = 7; i < samples.size(); i += 50) samples[i] = std::nanf("");
    samples[100] = std::numeric_limits<float>::infinity();
    samples[201] = -std::numeric_limits<float>::infinity();
    const std::string path = dir.file("nan.wav");
    const std::vector<uint8_t> wav = kytest::floatWav(samples, 44100, 1);
    ASSERT_TRUE(kytest::writeBytes(path, wav.data(), wav.size()));
    // The file's own channel, as stored.
    AudioFFmpegReader reader(path, AudioFFmpegReader::ChannelMode::Source);
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(reader.lengthInSamples, static_cast<int64_t>(samples.size()));
    for (int64_t start : {int64_t{0}, int64_t{1000}}) {
        const auto got = readAt(reader, start, 2048);
        for (size_t i = 0; i < got[0].size(); ++i) {
            const float stored = samples[static_cast<size_t>(start) + i];
            ASSERT_EQ(got[0][i], std::isfinite(stored) ? stored : 0.0f) << start + static_cast<int64_t>(i);
        }
    }
}

// A tiny file declaring an absurd sample rate is refused at once, before FFmpeg sizes anything by it.
TEST_F(AudioFFmpegReaderTest, AbsurdSampleRateIsRefused) {
    const std::vector<float> samples(370, 0.25f);
    struct Case {
        uint32_t rate;
        bool valid;
    } table[] = {{1048584000u, false},
                 {AudioFFmpegReader::kMaxSampleRate + 1u, false},
                 {static_cast<uint32_t>(AudioFFmpegReader::kMaxSampleRate), true},
                 {8000u, true}};
    for (const Case& c : table) {
        const std::string path = dir.file("rate" + std::to_string(c.rate) + ".wav");
        const std::vector<uint8_t> wav = kytest::floatWav(samples, c.rate, 1);
        ASSERT_TRUE(kytest::writeBytes(path, wav.data(), wav.size()));
        bool valid = !c.valid;
        const std::string log = kytest::captureLog([&] { valid = AudioFFmpegReader(path).valid(); });
        EXPECT_EQ(valid, c.valid) << c.rate;
        if (!c.valid) {
            EXPECT_NE(log.find("Unsupported audio sample rate"), std::string::npos) << log;
        }
    }
}

// Far past the end of a damaged ADTS file (its frame chain broken, so its length is estimated) the
// reader gives silence, as it does past the end of any file.
TEST_F(AudioFFmpegReaderTest, FarPastTheEndOfADamagedAdtsFileIsSilence) {
    const std::string clean = dir.file("clean.aac");
    ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a aac -f adts '" +
                                  clean + "'"));
    std::vector<uint8_t> bytes = kytest::readBytes(clean);
    ASSERT_GT(bytes.size(), 4000u);
    // Break the sync word of a frame in the middle, and cut the last frame short.
    for (size_t i = bytes.size() / 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF6) == 0xF0) {
            bytes[i] = 0x00;
            break;
        }
    }
    bytes.resize(bytes.size() - 100);
    const std::string path = dir.file("damaged.aac");
    ASSERT_TRUE(kytest::writeBytes(path, bytes.data(), bytes.size()));
    AudioFFmpegReader reader(path);
    ASSERT_TRUE(reader.valid());
    ASSERT_GT(reader.lengthInSamples, 0);
    for (int64_t start : {reader.lengthInSamples, reader.lengthInSamples + 3000,
                          reader.lengthInSamples + (int64_t{1} << 20), reader.lengthInSamples + (int64_t{1} << 40)}) {
        const auto got = readAt(reader, start, 2048);
        for (size_t i = 0; i < got[0].size(); ++i) {
            ASSERT_EQ(got[0][i], 0.0f) << "at " << start << " + " << i;
            ASSERT_EQ(got[1][i], 0.0f) << "at " << start << " + " << i;
        }
    }
}

namespace {

void put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putChunk(std::vector<uint8_t>& bytes, const char* id, uint32_t claimed, const std::vector<uint8_t>& body) {
    bytes.insert(bytes.end(), id, id + 4);
    put32(bytes, claimed);
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2) bytes.push_back(0);
}

// A 16-bit mono 44,100 Hz WAV of 600 samples with a LIST INFO chunk (a title entry) before its
// data; listSize and titleSize are what the header claims, the bytes stored are always small.
std::vector<uint8_t> wavWithList(uint32_t listSize, uint32_t titleSize, uint32_t dataSize = 1200) {
    std::vector<uint8_t> format;
    for (uint32_t v : {0x00010001u, 44100u, 88200u, 0x00100002u}) put32(format, v);
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
    put32(list, titleSize);
    const std::string title = "a title";
    list.insert(list.end(), title.begin(), title.end());
    list.push_back(0);
    std::vector<uint8_t> data(1200);
    for (size_t i = 0; i < data.size(); i += 2) data[i + 1] = static_cast<uint8_t>(i % 64);
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    putChunk(body, "fmt ", 16, format);
    putChunk(body, "LIST", listSize, list);
    putChunk(body, "data", dataSize, data);
    std::vector<uint8_t> bytes;
    putChunk(bytes, "RIFF", static_cast<uint32_t>(body.size()), body);
    return bytes;
}

// A big-endian (RIFX) 16-bit mono 44,100 Hz WAV of 600 samples, with a LIST chunk claiming
// 1.34 GB before its data when asked.
std::vector<uint8_t> rifxWav(bool hugeList) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    const auto id = [&](const char* four) { body.insert(body.end(), four, four + 4); };
    const auto be = [&](uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    id("fmt ");
    be(16, 4);
    for (uint32_t v : {1u, 1u}) be(v, 2);
    for (uint32_t v : {44100u, 88200u}) be(v, 4);
    for (uint32_t v : {2u, 16u}) be(v, 2);
    if (hugeList) {
        id("LIST");
        be(kytest::kHugeListClaim, 4);
        id("INFO");
    }
    id("data");
    be(1200, 4);
    for (int i = 0; i < 600; ++i) be(static_cast<uint32_t>((i % 64) * 256), 2);
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'X'};
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace

// A WAV file of a kilobyte or two whose LIST chunk (or an entry of it) claims gigabytes is refused
// before FFmpeg reads it, naming the chunk; a list that fits, and sound data claiming more than
// the file holds (a recording cut short), are still read.
TEST_F(AudioFFmpegReaderTest, ChunkClaimingMoreThanTheFileIsRefused) {
    const uint32_t listFits = 4 + 8 + 8;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;  // nullptr: the file is read
    } table[] = {
        {"list3g.wav", wavWithList(3000000000u, 8), "chunk 'LIST' at offset 36 claims 3000000000 bytes"},
        {"title3g.wav", wavWithList(listFits, 3000000000u), "entry 'INAM' of a LIST chunk"},
        {"listmax.wav", wavWithList(0xFFFFFFFFu, 8), "chunk 'LIST'"},
        {"fits.wav", wavWithList(listFits, 8), nullptr},
        {"shortdata.wav", wavWithList(listFits, 8, 0x7FFFFFFFu), nullptr},
    };
    for (const Case& c : table) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, c.bytes.data(), c.bytes.size()));
        ASSERT_LT(c.bytes.size(), 1500u);
        bool valid = false;
        const std::string log = kytest::captureLog([&] { valid = AudioFFmpegReader(path).valid(); });
        EXPECT_EQ(valid, c.error == nullptr) << c.name << ": " << log;
        if (c.error) {
            EXPECT_NE(log.find("Damaged WAV file '" + path + "'"), std::string::npos) << log;
            EXPECT_NE(log.find(c.error), std::string::npos) << log;
        }
    }
}

// Opening a file whose LIST chunk holds a title of more than a gigabyte (which FFmpeg alone would
// allocate and read) costs no memory to speak of: measured in a child process, whose peak resident
// size grows by less than 64 MB. The LIST chunk is where the check looks (3 GB claimed), behind an
// RF64 file's sound data whose size is in its ds64 chunk, and behind more chunks than the check
// walks.
TEST_F(AudioFFmpegReaderTest, ChunkClaimingGigabytesCostsNoMemory) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } table[] = {
        {"list3g.wav", wavWithList(3000000000u, 1400000000u)},
        {"rf64.wav", kytest::rf64WavWithListBehindData()},
        {"junk.wav", kytest::wavWithListBehindJunk()},
    };
    for (const Case& c : table) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, c.bytes.data(), c.bytes.size()));
        const kytest::ChildPeak peak = kytest::measureInChild([&] { return AudioFFmpegReader(path).valid(); });
        ASSERT_TRUE(peak.ran) << c.name;
        EXPECT_FALSE(peak.result) << c.name << ": not refused";
        EXPECT_GE(peak.growthKb, 0) << c.name;
        EXPECT_LT(peak.growthKb, kytest::peakBoundKb(64 * 1024))
            << c.name << ": the open grew the peak resident size by 64 MB or more";
    }
}

// The check walks the chunks as FFmpeg does: an RF64 file's sound data ends where its ds64 chunk
// says, so a chunk behind it is checked; a file of more chunks than the check walks is refused,
// not passed. Sound files of each kind are still read: RF64 as ffmpeg writes it, a RIFF file whose
// sound data's size is unknown (0, as a recorder leaves it before it finishes), a big-endian RIFX
// file, and a file with some empty chunks.
TEST_F(AudioFFmpegReaderTest, ChunksBehindTheSoundOrPastTheWalkAreRefused) {
    const std::string tone = makeStereo("tone.wav", "-c:a pcm_s16le", 0.2);
    const std::string rf64 = dir.file("ffmpeg_rf64.wav");
    ASSERT_TRUE(audiotest::ffmpeg("-i '" + tone + "' -c:a pcm_s16le -rf64 always '" + rf64 + "'"));
    std::vector<uint8_t> unknownSize = kytest::readBytes(tone);
    for (size_t i = 12; i + 8 <= unknownSize.size(); i += 2) {
        if (std::memcmp(unknownSize.data() + i, "data", 4) == 0) {
            std::fill(unknownSize.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                      unknownSize.begin() + static_cast<std::ptrdiff_t>(i) + 8, 0);
            break;
        }
    }
    std::vector<uint8_t> fewJunk = kytest::wavWithListBehindJunk(100);
    fewJunk.resize(fewJunk.size() - 28);  // without the LIST chunk
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;  // nullptr: the file is read
    } table[] = {
        {"rf64_list.wav", kytest::rf64WavWithListBehindData(), "chunk 'LIST' at offset 180 claims 1340000000 bytes"},
        {"junk_list.wav", kytest::wavWithListBehindJunk(), "more than 4096 chunks"},
        {"rifx_list.wav", rifxWav(true), "chunk 'LIST' at offset 36 claims 1340000000 bytes"},
        {"ffmpeg_rf64.wav", kytest::readBytes(rf64), nullptr},
        {"rifx.wav", rifxWav(false), nullptr},
        {"unknown_size.wav", unknownSize, nullptr},
        {"few_junk.wav", fewJunk, nullptr},
    };
    ASSERT_EQ(table[0].bytes.size(), 208u);
    ASSERT_LT(table[1].bytes.size(), 34000u);
    for (const Case& c : table) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, c.bytes.data(), c.bytes.size()));
        bool valid = false;
        int64_t length = 0;
        const std::string log = kytest::captureLog([&] {
            AudioFFmpegReader reader(path);
            valid = reader.valid();
            length = reader.lengthInSamples;
        });
        EXPECT_EQ(valid, c.error == nullptr) << c.name << ": " << log;
        if (c.error) {
            EXPECT_NE(log.find("Damaged WAV file '" + path + "'"), std::string::npos) << log;
            EXPECT_NE(log.find(c.error), std::string::npos) << log;
        } else {
            EXPECT_GT(length, 0) << c.name;
        }
    }
}

// MP3 files at every MPEG version's rates, with and without the LAME header that names the
// encoder's delay and padding, read on their first read, after a restart (a seek to the start
// before anything was read) and after a seek into the middle: ffmpeg's decoding sample for sample,
// as long as it. The MPEG-2 and 2.5 files' delay is longer than a frame.
TEST_F(AudioFFmpegReaderTest, Mp3AtEveryRateReadsAsFfmpegDecodesIt) {
    std::vector<kytest::Mp3AtRate> files;
    ASSERT_TRUE(kytest::makeMp3AtEveryRate(dir, files));
    const auto expectSame = [](AudioReader& reader, const std::vector<float>& reference, int from, int skip,
                               const char* what) {
        const auto length = static_cast<int>(reference.size());
        std::vector<std::vector<float>> read = readAt(reader, from, length - from);
        read[0].erase(read[0].begin(), read[0].begin() + skip);
        read.resize(1);
        EXPECT_LT(maxDifference(read, {reference}, from + skip), 1e-5f) << what;
    };
    for (const kytest::Mp3AtRate& file : files) {
        SCOPED_TRACE(file.name);
        AudioFFmpegReader reader(file.path);
        ASSERT_TRUE(reader.valid());
        EXPECT_EQ(reader.lengthInSamples, static_cast<int64_t>(file.decoded.size()));
        expectSame(reader, file.decoded, 0, 0, "the first read");
        // A seek into the middle lands on a frame whose bit reservoir lies in frames before it: the
        // decoder's first frames after it may differ. A VBR file is sought in by its header's table
        // of contents, which tells a frame's place only to a hundredth of the file: not here.
        if (file.name.find("-vbr") == std::string::npos) {
            expectSame(reader, file.decoded, static_cast<int>(file.decoded.size() / 2), 1152,
                       "after a seek into the middle");
        }
        AudioFFmpegReader restarted(file.path);
        restarted.restart();
        expectSame(restarted, file.decoded, 0, 0, "after a restart");
    }
}
