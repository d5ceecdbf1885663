#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "AudioTestUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioReader.h"
#include "audio/AudioTrackManager.h"
#include "audio/AudioTransportSource.h"
#include "audio/BufferingAudioSource.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Audio;

namespace {

// A constant-level stereo reader at 44.1 kHz, for timeline tests that need no file.
audiotest::FunctionReader* levelReader(double seconds, float level) {
    return new audiotest::FunctionReader(static_cast<int64_t>(seconds * 44100), 44100, 2,
                                         [level](int64_t, int) { return level; });
}

// Pulls seconds of the mix in blocks; returns the left channel. A puller faster than real time
// would overrun the tracks' read-ahead on a loaded machine (an underrun is silence, as it must be
// for a sound device), so each block first waits until every track's read-ahead holds it and the
// speed stage's look-ahead.
std::vector<float> pull(AudioTrackManager& mixer, double seconds, int block = 1024) {
    std::vector<float> out;
    AudioBuffer<float> buffer(2, block);
    AudioBuffer<float> ahead(2, block + 2048);
    const int blocks = static_cast<int>(seconds * 44100 / block);
    for (int b = 0; b < blocks; ++b) {
        for (const AudioTrack& track : mixer.allTracks()) {
            if (track.transport != nullptr && track.transport->readAheadSource() != nullptr) {
                track.transport->readAheadSource()->waitForNextAudioBlockReady(AudioSourceChannelInfo(ahead), 10000);
            }
        }
        mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    return out;
}

class AudioTrackManagerFileTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
    std::string sine(const std::string& name, int frequency, int rate, double seconds) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(audiotest::ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(frequency) +
                                      ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                                      " -c:a pcm_s16le '" + path + "'"));
        return path;
    }
    kytest::TempDir dir;
};

// Joins a helper thread on every way out of a test (a failed assertion included).
struct JoinOnExit {
    std::thread& thread;
    std::atomic<bool>* done = nullptr;
    ~JoinOnExit() {
        if (done != nullptr) *done = true;
        if (thread.joinable()) thread.join();
    }
};

// A reader whose reads past `holdAt` wait until the test lets them go: the read-ahead thread that
// makes them is held back, as a loaded machine holds it back.
class HeldReader : public audiotest::FunctionReader {
public:
    HeldReader(int64_t length, int64_t holdAt, std::function<float(int64_t, int)> sample)
        : FunctionReader(length, 44100, 2, std::move(sample)), mHoldAt(holdAt) {}
    bool readSamples(int** dest, int numDest, int offset, int64_t start, int count) override {
        if (start + count > mHoldAt) {
            std::unique_lock<std::mutex> lock(mMutex);
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait(lock, [&] { return mReleased; });
        }
        return FunctionReader::readSamples(dest, numDest, offset, start, count);
    }
    bool held() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHeld;
    }
    // Waits (bounded) until a read is held, then holds it `ms` more and lets every read go.
    void holdThenRelease(int ms) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return mHeld; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    const int64_t mHoldAt;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false, mReleased = false;
};

}  // namespace

// A 48 kHz 1 kHz tone comes out at 44,100 Hz with its frequency and level.
TEST_F(AudioTrackManagerFileTest, ResamplesToTheMixRate) {
    const std::string path = sine("tone48.wav", 1000, 48000, 3);
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    ASSERT_FALSE(mixer.addTrack(path, 0).empty());
    mixer.start();
    const std::vector<float> out = pull(mixer, 2.5);
    // A mono file is heard as FFmpeg's stereo mix gives it, 3 dB down on each side.
    const auto reference = audiotest::dumpPlanar(path, 2, 44100);
    const size_t from = 22050, count = 66150;  // 0.5 s to 2 s
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(out.data() + from, count, 44100), 1000.0, 1.0);
    EXPECT_NEAR(audiotest::levelDb(out.data() + from, count), audiotest::levelDb(reference[0].data() + from, count),
                0.5);
}

// Speed 2 halves the audible span and keeps the pitch; pitch 2 at speed 1 doubles the frequency.
TEST_F(AudioTrackManagerFileTest, SpeedAndPitch) {
    const std::string path = sine("tone440.wav", 440, 44100, 4);
    struct Case {
        float speed, pitch;
        double span, frequency, spanTolerance;
    } table[] = {{2.0f, 1.0f, 2.0, 440.0, 1024 / 44100.0}, {1.0f, 2.0f, 4.0, 880.0, 3 * 1024 / 44100.0}};
    for (const Case& c : table) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        mixer.setTotalLength(5.0f);
        AudioTrackInfo info;
        info.path = path;
        info.speed = c.speed;
        info.pitch = c.pitch;
        ASSERT_FALSE(mixer.addTrack(info).empty());
        mixer.start();
        const std::vector<float> out = pull(mixer, 4.9);
        size_t first = out.size(), last = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(out[i]) > 0.01f) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last) << c.speed;
        EXPECT_NEAR((last - first + 1) / 44100.0, c.span, c.spanTolerance) << c.speed << " " << c.pitch;
        const size_t mid = (first + last) / 2;
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(out.data() + mid - 22050, 44100, 44100), c.frequency, 3.0)
            << c.speed << " " << c.pitch;
    }
}

// Which blocks a track plays, and with which gain, at the edges of its span.
TEST(AudioTrackManagerTest, BlockBoundaries) {
    struct Case {
        const char* what;
        float displayTime, endTime, fadeIn, seconds;
        bool loop;
        int64_t block;  // the block's first sample (blocks of 1,024)
        bool active;
        int at;      // a sample of the block
        float gain;  // its gain (when active)
    } table[] = {
        {"starts in the block's first half", 1.0f, 0, 0, 10, false, 44032, true, 1023, 1.0f},
        {"starts in the block's second half", 0.99f, 0, 0, 10, false, 43008, true, 1023, 1.0f},
        {"the block before the start", 1.0f, 0, 0, 10, false, 43008, false, 0, 0},
        {"last block before the section ends", 0, 0, 0, 2, false, 87040, true, 1023, 1.0f},
        {"a block past the section's end", 0, 0, 0, 2, false, 89088, false, 0, 0},
        {"a looping section plays on", 0, 0, 0, 2, true, 131072, true, 1023, 1.0f},
        {"the block that holds the end time", 0, 1.5f, 0, 10, false, 65536, true, 0, 1.0f},
        {"a block past the end time", 0, 1.5f, 0, 10, false, 66560, false, 0, 0},
        {"fade-in at the first active block", 1.0f, 0, 0.5f, 10, false, 44032, true, 1023, 955.0f / 22050.0f},
        {"fade-in one block on", 1.0f, 0, 0.5f, 10, false, 45056, true, 1023, 1979.0f / 22050.0f},
    };
    for (const Case& c : table) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        mixer.setTotalLength(20.0f);
        AudioTrackInfo info;
        info.startTime = 0;
        info.displayTime = c.displayTime;
        info.endTime = c.endTime;
        info.fadeInTime = c.fadeIn;
        info.loop = c.loop;
        const std::string id = mixer.addTrack(info, levelReader(c.seconds, 0.5f));
        ASSERT_FALSE(id.empty());
        mixer.start();
        AudioBuffer<float> buffer(2, 1024);
        for (int64_t pos = 0; pos <= c.block; pos += 1024) mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        const AudioTrack* track = mixer.trackFromID(id);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->transport->isPlaying(), c.active) << c.what;
        if (c.active) {
            EXPECT_NEAR(buffer.getReadPointer(0)[c.at], 0.5f * c.gain, 1e-4) << c.what;
        }
    }
}

// A track that starts inside a block sounds from its display sample, whatever the block size:
// the samples before it are silent and its section's first sample plays at its start time.
TEST(AudioTrackManagerTest, ATrackStartsAtItsOwnSampleInsideABlock) {
    struct Case {
        float start, display;
    } table[] = {{0.5f, 0.5f}, {0.25f, 0.5f}};
    for (const Case& c : table) {
        for (int block : {1024, 1000, 441, 4096}) {
            AudioTrackManager mixer;
            mixer.prepareToPlay(block, 44100);
            mixer.setTotalLength(2.0f);
            AudioTrackInfo info;
            info.startTime = c.start;
            info.displayTime = c.display;
            // The section's sample k is k / 44,100.
            auto* reader = new audiotest::FunctionReader(
                44100, 44100, 2, [](int64_t k, int) { return static_cast<float>(k) / 44100.0f; });
            ASSERT_FALSE(mixer.addTrack(info, reader).empty());
            mixer.start();
            const std::vector<float> out = pull(mixer, 1.0, block);
            const auto first = static_cast<size_t>(c.display * 44100);
            const auto sectionFirst = static_cast<size_t>(c.start * 44100);
            ASSERT_GT(out.size(), first + 1000);
            for (size_t i = 0; i < first; ++i) ASSERT_EQ(out[i], 0.0f) << block << " sample " << i;
            for (size_t i = first; i < first + 1000; ++i) {
                ASSERT_NEAR(out[i], static_cast<float>(i - sectionFirst) / 44100.0f, 1e-4f) << block << " sample " << i;
            }
        }
    }
}

TEST(AudioTrackManagerTest, VolumeRangesLastAddedWins) {
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    mixer.setTotalLength(10.0f);
    const std::string id = mixer.addTrack(AudioTrackInfo(), levelReader(10, 0.5f));
    mixer.setTrackGain(id, 0.8f);
    mixer.setTrackVolumeRange(id, 1.0f, 3.0f, 0.2f);
    mixer.setTrackVolumeRange(id, 2.0f, 4.0f, 0.6f);
    mixer.start();
    struct Case {
        float seconds;
        float gain;
    } table[] = {{0.5f, 0.8f}, {1.5f, 0.2f}, {2.5f, 0.6f}, {3.5f, 0.6f}, {4.5f, 0.8f}};
    AudioBuffer<float> buffer(2, 1024);
    for (const Case& c : table) {
        mixer.setPosition(c.seconds);
        mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        EXPECT_NEAR(buffer.getReadPointer(0)[0], 0.5f * c.gain, 1e-4) << c.seconds;
        EXPECT_NEAR(buffer.getReadPointer(1)[1023], 0.5f * c.gain, 1e-4) << c.seconds;
    }
}

// A volume set while the track plays on is ramped into from the old one over 512 samples (a step
// would click); after a seek the new volume holds from the first sample.
TEST(AudioTrackManagerTest, AVolumeSetWhilePlayingIsRampedInto) {
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    mixer.setTotalLength(10.0f);
    const std::string id = mixer.addTrack(AudioTrackInfo(), levelReader(10, 0.5f));
    mixer.start();
    AudioBuffer<float> buffer(2, 1024);
    for (int i = 0; i < 3; ++i) mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_NEAR(buffer.getReadPointer(0)[1023], 0.5f, 1e-4);
    mixer.setTrackGain(id, 0.5f);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    const float* left = buffer.getReadPointer(0);
    EXPECT_NEAR(left[0], 0.5f, 1e-4);
    EXPECT_NEAR(left[256], 0.375f, 1e-4);
    EXPECT_NEAR(left[512], 0.25f, 1e-4);
    EXPECT_NEAR(left[1023], 0.25f, 1e-4);
    mixer.setTrackGain(id, 1.0f);
    mixer.setPosition(2.0f);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_NEAR(buffer.getReadPointer(0)[0], 0.5f, 1e-4);
}

// stop(): one ramped block, then silence with the position frozen.
TEST(AudioTrackManagerTest, StopRampsOutOneBlock) {
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    mixer.setTotalLength(10.0f);
    ASSERT_FALSE(mixer.addTrack(AudioTrackInfo(), levelReader(10, 0.5f)).empty());
    mixer.start();
    AudioBuffer<float> buffer(2, 1024);
    for (int i = 0; i < 20; ++i) mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    ASSERT_NEAR(buffer.getReadPointer(0)[500], 0.5f, 1e-3);

    std::atomic<bool> stopReturned{false};
    std::thread stopper([&] {
        mixer.stop();
        stopReturned = true;
    });
    JoinOnExit joinStopper{stopper};
    ASSERT_TRUE(audiotest::waitFor([&] { return !mixer.isPlaying(); }));  // stop() has cleared playing
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    stopper.join();
    EXPECT_TRUE(stopReturned);
    const float* l = buffer.getReadPointer(0);
    EXPECT_NEAR(l[0], 0.5f, 1e-3);
    EXPECT_NEAR(l[128], 0.25f, 2e-3);  // halfway down the 256-sample ramp
    for (int i = 256; i < 1024; ++i) ASSERT_EQ(l[i], 0.0f);
    const int64_t frozen = mixer.currentSamplePos();
    EXPECT_EQ(frozen, 21 * 1024);
    for (int i = 0; i < 3; ++i) {
        mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        EXPECT_TRUE(buffer.hasBeenCleared());
    }
    EXPECT_EQ(mixer.currentSamplePos(), frozen);
}

TEST(AudioTrackManagerTest, EmptyMixFinishesAtOnce) {
    AudioTrackManager mixer;
    mixer.prepareToPlay(512, 44100);
    mixer.start();
    AudioBuffer<float> buffer(2, 512);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_TRUE(mixer.isStreamFinished());
    EXPECT_FALSE(mixer.isPlaying());
}

TEST_F(AudioTrackManagerFileTest, IdsRecordsSplitAndCopy) {
    AudioTrackManager mixer;
    AudioTrackInfo info;
    info.path = sine("ten.wav", 440, 44100, 10);
    info.endTime = 8.0f;
    const std::string id = mixer.addTrack(info);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-Za-z]{15}-[0-9]+-[0-9]+"))) << id;
    AudioTrackInfo stored;
    ASSERT_TRUE(mixer.getTrackInfo(id, stored));
    EXPECT_FLOAT_EQ(stored.sourceDuration, 10.0f);
    EXPECT_TRUE(info.id.empty());  // the caller's record is not changed

    AudioTrackInfo bad;
    bad.inPoint = 2;
    bad.outPoint = 2;
    EXPECT_TRUE(mixer.addTrack(bad, levelReader(1, 0.1f)).empty());
    EXPECT_FALSE(mixer.updateTrackInfo(id, bad));
    EXPECT_TRUE(mixer.updateTrackInfo("no such id", info));

    // A split or copied track has an id of its own: removing one leaves the other.
    mixer.setTrackStartTime(id, 0);
    const std::string second = mixer.splitTrack(id, 3.0f);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, id);
    ASSERT_TRUE(mixer.getTrackInfo(id, stored));
    EXPECT_FLOAT_EQ(stored.endTime, 3.0f);
    ASSERT_TRUE(mixer.getTrackInfo(second, stored));
    EXPECT_FLOAT_EQ(stored.displayTime, 3.0f);
    EXPECT_FLOAT_EQ(stored.endTime, 8.0f);
    const std::string copy = mixer.copyTrack(second);
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy, second);
    mixer.removeTrack(second);
    EXPECT_TRUE(mixer.getTrackInfo(copy, stored));
    EXPECT_TRUE(mixer.getTrackInfo(id, stored));
    EXPECT_EQ(mixer.allTracks().size(), 2u);
    EXPECT_TRUE(mixer.splitTrack(id, 5.0f).empty());  // past the track's end
    EXPECT_TRUE(mixer.copyTrack("no such id").empty());

    // Speed rescales around the display time.
    mixer.setTrackInPoint(id, 1.0f);
    mixer.setTrackSpeed(id, 2.0f);
    ASSERT_TRUE(mixer.getTrackInfo(id, stored));
    EXPECT_FLOAT_EQ(stored.startTime, 0.5f);
    EXPECT_FLOAT_EQ(stored.endTime, 2.0f);
    mixer.setTrackSpeed(id, 0.0f);  // ignored
    EXPECT_FLOAT_EQ(mixer.getTrackSpeed(id), 2.0f);
    EXPECT_FLOAT_EQ(mixer.getTrackPitch("no such id"), 1.0f);
    EXPECT_FLOAT_EQ(mixer.getTrackGain("no such id"), 0.0f);
    EXPECT_FALSE(mixer.getTrackLoop("no such id"));
}

TEST_F(AudioTrackManagerFileTest, InvalidFilesAreRefused) {
    const std::string text = dir.file("notes.mp3");
    ASSERT_TRUE(kytest::writeText(text, "not audio"));
    AudioTrackManager mixer;
    float duration = -1;
    EXPECT_FALSE(AudioTrackManager::isAudioValid(text, &duration));
    EXPECT_FLOAT_EQ(duration, -1);
    EXPECT_TRUE(mixer.addTrack(text, 0).empty());
    const std::string good = sine("ok.wav", 440, 44100, 1.5);
    EXPECT_TRUE(AudioTrackManager::isAudioValid(good, &duration));
    EXPECT_NEAR(duration, 1.5, 1e-4);
}

// Tracks started, faded and removed from another thread while blocks are pulled (run it under
// ThreadSanitizer too).
TEST(AudioTrackManagerTest, ConcurrentControlWhilePulling) {
    AudioTrackManager mixer;
    mixer.prepareToPlay(512, 44100);
    mixer.setTotalLength(60.0f);
    mixer.start();
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread puller([&] {
        AudioBuffer<float> buffer(2, 512);
        while (!done) {
            mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
            ++blocks;
            for (int i = 0; i < 512; ++i) {
                if (!std::isfinite(buffer.getReadPointer(0)[i])) ++badSamples;
            }
        }
    });
    JoinOnExit joinPuller{puller, &done};
    for (int round = 0; round < 6; ++round) {
        AudioTrackInfo a;
        a.fadeInTime = 0.2f;
        a.displayTime = static_cast<float>(mixer.getCurrentPosition());
        const std::string first = mixer.addTrack(a, levelReader(30, 0.3f));
        const std::string second = mixer.addTrack(a, levelReader(30, 0.2f));
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        const int seen = blocks.load();
        ASSERT_TRUE(audiotest::waitFor([&] { return blocks.load() >= seen + 4; }));
        mixer.setTrackFadeOutTime(first, 0.1f);
        mixer.setTrackGain(second, 0.5f);
        mixer.setTrackLoop(first, true);
        mixer.setTrackSpeed(second, 1.25f);
        mixer.setTrackPitch(first, 1.1f);
        (void)mixer.getTrackFadeInTime(first);
        (void)mixer.getTrackLoop(second);
        mixer.setPosition(static_cast<float>(mixer.getCurrentPosition()));
        const int later = blocks.load();
        ASSERT_TRUE(audiotest::waitFor([&] { return blocks.load() >= later + 4; }));
        mixer.removeTrack(first);
        mixer.removeTrack(second);
    }
    done = true;
    puller.join();
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_TRUE(mixer.allTracks().empty());
}

// At the mix rate and speed 1 the mix is the file itself, across block edges, the read-ahead ring's
// wrap and a seek back (only the 16-bit speed stage's rounding differs).
// A track that ends inside a block, at its end time or at the end of its section: it sounds up to
// its last sample and is silent from the next one.
TEST(AudioTrackManagerTest, TrackEndInsideABlock) {
    struct Case {
        const char* what;
        double seconds;  // of the reader
        float endTime;
        size_t last;  // the track's last sample + 1
    } table[] = {
        {"end time", 10, 1.5f, 66150},     // in the block at 65,536
        {"section end", 2, 0, 88200},      // in the block at 88,064
        {"short section", 0.5, 0, 22050},  // in the block at 21,504
    };
    for (const Case& c : table) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        mixer.setTotalLength(20.0f);
        AudioTrackInfo info;
        info.endTime = c.endTime;
        ASSERT_FALSE(mixer.addTrack(info, levelReader(c.seconds, 0.5f)).empty());
        mixer.start();
        const std::vector<float> out = pull(mixer, (c.last + 3 * 1024) / 44100.0);
        ASSERT_GT(out.size(), c.last + 2048) << c.what;
        for (size_t i = 0; i < c.last; ++i) ASSERT_NEAR(out[i], 0.5f, 1e-4f) << c.what << " sample " << i;
        for (size_t i = c.last; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << c.what << " sample " << i;
    }
}

// A file of 30,872 samples, pulled in blocks of 2,048 (the last block holds its last 152 samples)
// and of 1,470 (the last holds 2): every sample ffmpeg decodes is in the mix, the last ones
// included, and the mix is silent after them.
TEST_F(AudioTrackManagerFileTest, TheLastPartialBlockKeepsTheTracksLastSamples) {
    const std::string path = dir.file("partial.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=1 -af atrim=end_sample=30872 "
                          "-c:a pcm_s16le '" +
                          path + "'"));
    // The mono file as FFmpeg's stereo mix gives it (3 dB down on each side).
    const auto dump = audiotest::dumpPlanar(path, 2);
    ASSERT_EQ(dump[0].size(), 30872u);
    for (int block : {2048, 1470}) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(block, 44100);
        ASSERT_FALSE(mixer.addTrack(path, 0).empty());
        mixer.start();
        AudioBuffer<float> buffer(2, block);
        std::vector<float> left, right;
        for (int b = 0; b < 40 && !mixer.isStreamFinished(); ++b) {
            mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
            right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
        }
        ASSERT_TRUE(mixer.isStreamFinished()) << block;
        ASSERT_GT(left.size(), dump[0].size()) << block;
        float worst = 0;
        for (size_t i = 0; i < dump[0].size(); ++i) {
            worst = std::max({worst, std::fabs(left[i] - dump[0][i]), std::fabs(right[i] - dump[0][i])});
        }
        EXPECT_LT(worst, 1e-4f) << block;
        for (size_t i = dump[0].size() - 4; i < dump[0].size(); ++i) {
            EXPECT_NEAR(left[i], dump[0][i], 1e-4f) << block << " sample " << i;
        }
        EXPECT_GT(std::fabs(left.at(30871)), 0.01f) << block;  // the tone's last sample, not silence
        for (size_t i = dump[0].size(); i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.0f) << block << " sample " << i;
            ASSERT_EQ(right[i], 0.0f) << block << " sample " << i;
        }
    }
}

TEST_F(AudioTrackManagerFileTest, MixReproducesTheFileAcrossBlocksAndSeeks) {
    const std::string path = dir.file("stereo.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=3 -f lavfi -i "
                          "sine=frequency=1500:sample_rate=44100:duration=3 -filter_complex "
                          "'[0:a][1:a]join=inputs=2:channel_layout=stereo[a]' -map '[a]' -c:a pcm_s16le '" +
                          path + "'"));
    const auto dump = audiotest::dumpPlanar(path, 2);
    for (int block : {1024, 777}) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(block, 44100);
        ASSERT_FALSE(mixer.addTrack(path, 0).empty());
        mixer.start();
        AudioBuffer<float> buffer(2, block);
        auto compare = [&](int64_t from, int blocks) {
            float worst = 0;
            for (int b = 0; b < blocks; ++b) {
                mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < block; ++i) {
                        const size_t at = static_cast<size_t>(from + static_cast<int64_t>(b) * block + i);
                        worst =
                            std::max(worst, std::fabs(buffer.getReadPointer(c)[i] - dump[static_cast<size_t>(c)][at]));
                    }
                }
            }
            return worst;
        };
        EXPECT_LT(compare(0, 100), 1e-4f) << block;  // 100 blocks: past the 32,768-sample ring
        mixer.setPosition(0.5f);
        EXPECT_LT(compare(22050, 20), 1e-4f) << block;
    }
}

// A fade is a linear ramp of its own samples, as FFmpeg's afade (curve=tri) gives it: from silence
// at the track's first sample to the volume, and from the volume to silence at the sample after
// its last, whatever the block size and wherever the track starts; and a mix played again from
// the start sounds the same. (The gain used to ramp across each block from the previous block's
// gain to the one at the block's end, and from where the previous playing ended.)
TEST_F(AudioTrackManagerFileTest, FadesAreFfmpegsAfadeWhateverTheBlock) {
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -f lavfi -i "
                          "sine=frequency=660:sample_rate=44100:duration=1 -filter_complex "
                          "'[0:a][1:a]join=inputs=2:channel_layout=stereo[a]' -map '[a]' -c:a pcm_s16le '" +
                          tone + "'"));
    struct Case {
        float display, fadeIn, fadeOut, gain;
    } table[] = {{0.0f, 0.2f, 0.3f, 1.0f}, {0.25f, 0.1f, 0.2f, 0.5f}, {0.5f, 0.0f, 0.25f, 0.8f}};
    for (const Case& c : table) {
        std::string filter = "aformat=sample_fmts=fltp";
        if (c.fadeIn > 0) filter += ",afade=t=in:curve=tri:st=0:d=" + std::to_string(c.fadeIn);
        if (c.fadeOut > 0) {
            filter +=
                ",afade=t=out:curve=tri:st=" + std::to_string(1.0 - c.fadeOut) + ":d=" + std::to_string(c.fadeOut);
        }
        filter += ",volume=" + std::to_string(c.gain);
        const std::string faded = dir.file("faded.wav");
        ASSERT_TRUE(audiotest::ffmpeg("-i '" + tone + "' -af '" + filter + "' -c:a pcm_f32le '" + faded + "'"));
        const auto expected = audiotest::dumpPlanar(faded, 2);
        ASSERT_EQ(expected[0].size(), 44100u);
        const auto first = static_cast<size_t>(std::lround(c.display * 44100));
        for (int block : {1024, 1000, 441, 4096}) {
            SCOPED_TRACE("display " + std::to_string(c.display) + ", blocks of " + std::to_string(block));
            AudioTrackManager mixer;
            mixer.prepareToPlay(block, 44100);
            mixer.setTotalLength(c.display + 1.2f);
            AudioTrackInfo info;
            info.path = tone;
            info.startTime = c.display;
            info.displayTime = c.display;
            info.gain = c.gain;
            info.fadeInTime = c.fadeIn;
            info.fadeOutTime = c.fadeOut;
            const std::string id = mixer.addTrack(info, nullptr);
            ASSERT_FALSE(id.empty());
            mixer.start();
            for (int pass = 0; pass < 2; ++pass) {
                mixer.setPosition(0.0f);
                const std::vector<float> out = pull(mixer, c.display + 1.1, block);
                ASSERT_GT(out.size(), first + 44100 + 100);
                float worst = 0;
                size_t worstAt = 0;
                for (size_t i = 0; i < out.size(); ++i) {
                    const float want = i >= first && i < first + 44100 ? expected[0][i - first] : 0.0f;
                    if (std::fabs(out[i] - want) > worst) {
                        worst = std::fabs(out[i] - want);
                        worstAt = i;
                    }
                }
                EXPECT_LT(worst, 1e-4f) << "pass " << pass << ", worst at mix sample " << worstAt;
            }
        }
    }
}

// Tracks laid one after another hold no decoder until the mix comes near them: a seek far into a
// row of 300 plays the right track's samples at once, and playing on keeps only the tracks around
// the play position open.
TEST_F(AudioTrackManagerFileTest, TracksInARowOpenOnlyNearThePlayPosition) {
    const std::string path = sine("row.wav", 1000, 44100, 0.5);
    const auto dump = audiotest::dumpPlanar(path, 2);  // the mono file as FFmpeg's stereo mix gives it
    ASSERT_EQ(dump[0].size(), 22050u);
    constexpr int kTracks = 300;
    const auto gainOf = [](int i) { return 0.1f * static_cast<float>(i % 7 + 1); };
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    std::vector<std::string> ids;
    for (int i = 0; i < kTracks; ++i) {
        AudioTrackInfo info;
        info.path = path;
        info.startTime = info.displayTime = 0.5f * static_cast<float>(i);
        info.endTime = 0.5f * static_cast<float>(i + 1);
        info.gain = gainOf(i);
        ids.push_back(mixer.addTrack(info));
        ASSERT_FALSE(ids.back().empty()) << i;
    }
    EXPECT_EQ(mixer.openTrackCount(), 0);
    EXPECT_FLOAT_EQ(mixer.getMaxOutPoint(), 150.0f);
    mixer.start();

    // Track 280 plays from 140 s: the second half of its file from 140.25 s.
    mixer.setPosition(140.25f);
    const std::vector<float> heard = pull(mixer, 10 * 1024.0 / 44100);
    ASSERT_EQ(heard.size(), 10u * 1024u);
    float worst = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        worst = std::max(worst, std::fabs(heard[i] - gainOf(280) * dump[0][11025 + i]));
    EXPECT_LT(worst, 1e-4f);
    EXPECT_GT(audiotest::levelDb(heard.data(), heard.size()), -50.0);  // a sine of 1/8 at 0.1
    EXPECT_LE(mixer.openTrackCount(), 3);

    // Four seconds on: never more than the tracks within a second or two of the play position.
    AudioBuffer<float> buffer(2, 1024);
    int most = 0;
    for (int b = 0; b < 172; ++b) {
        mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        most = std::max(most, mixer.openTrackCount());
    }
    EXPECT_LE(most, 6);
    EXPECT_GE(most, 2);
    EXPECT_EQ(mixer.trackFromID(ids[280])->transport, nullptr) << "closed once the mix is past its end";
    EXPECT_NE(mixer.trackFromID(ids[288])->transport, nullptr) << "open while it plays";

    // Back to the start: the tracks there open again and play their samples.
    mixer.setPosition(0.1f);
    const std::vector<float> again = pull(mixer, 4 * 1024.0 / 44100);
    worst = 0;
    for (size_t i = 0; i < again.size(); ++i)
        worst = std::max(worst, std::fabs(again[i] - gainOf(0) * dump[0][4410 + i]));
    EXPECT_LT(worst, 1e-4f);
    EXPECT_EQ(mixer.trackFromID(ids[288])->transport, nullptr);
    EXPECT_LE(mixer.openTrackCount(), 3);
}

// Opening tracks only near the play position changes nothing in the mix: the same timeline with
// every reader given by the caller (kept open from the start) sounds sample for sample the same,
// through overlaps, gaps, fades, a speed change and a seek.
TEST_F(AudioTrackManagerFileTest, OpeningOnDemandMixesAsReadersKeptOpen) {
    const std::string low = sine("low.wav", 440, 44100, 1.5);
    const std::string high = sine("high.wav", 1250, 48000, 1.0);
    struct Track {
        const std::string* path;
        float start, display, end, gain, fadeIn, fadeOut, speed;
    };
    const std::vector<Track> row = {
        {&low, 0.0f, 0.0f, 1.5f, 0.5f, 0.2f, 0.0f, 1.0f},    {&high, 1.2f, 1.2f, 2.2f, 0.7f, 0.0f, 0.3f, 1.0f},
        {&low, 3.0f, 3.4f, 4.5f, 0.4f, 0.0f, 0.0f, 1.0f},    {&high, 4.0f, 4.0f, 4.5f, 0.6f, 0.1f, 0.1f, 2.0f},
        {&low, 6.5f, 6.5f, 8.0f, 0.9f, 0.0f, 0.5f, 1.0f},    {&high, 7.0f, 7.0f, 8.0f, 0.3f, 0.0f, 0.0f, 1.0f},
        {&low, 10.0f, 10.0f, 11.5f, 0.8f, 0.0f, 0.0f, 1.0f},
    };
    const auto mix = [&](bool keptOpen) {
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        mixer.setTotalLength(12.0f);
        for (const Track& t : row) {
            AudioTrackInfo info;
            info.path = *t.path;
            info.startTime = t.start;
            info.displayTime = t.display;
            info.endTime = t.end;
            info.gain = t.gain;
            info.fadeInTime = t.fadeIn;
            info.fadeOutTime = t.fadeOut;
            info.speed = t.speed;
            EXPECT_FALSE(mixer.addTrack(info, keptOpen ? new AudioFFmpegReader(*t.path) : nullptr).empty());
        }
        EXPECT_EQ(mixer.openTrackCount(), keptOpen ? static_cast<int>(row.size()) : 0);
        mixer.start();
        std::vector<float> out = pull(mixer, 9.0);
        mixer.setPosition(3.9f);
        const std::vector<float> after = pull(mixer, 1.0);
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    const std::vector<float> onDemand = mix(false);
    const std::vector<float> keptOpen = mix(true);
    ASSERT_EQ(onDemand.size(), keptOpen.size());
    size_t differ = 0;
    for (size_t i = 0; i < onDemand.size(); ++i) differ += onDemand[i] != keptOpen[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u);
    // Mono files, heard 3 dB down on each side as FFmpeg's stereo mix gives them.
    EXPECT_GT(audiotest::levelDb(onDemand.data(), onDemand.size()), -33.0);
}

// A file that cannot be read any more when its track comes into play: the track is silent, the
// rest of the mix plays, and the file is tried again after the next seek.
TEST_F(AudioTrackManagerFileTest, ATrackWhoseFileWentAwayIsSilentUntilItCanBeReadAgain) {
    const std::string kept = sine("kept.wav", 440, 44100, 2.0);
    const std::string gone = sine("gone.wav", 1000, 44100, 2.0);
    const std::string saved = dir.file("saved.wav");
    AudioTrackManager mixer;
    mixer.prepareToPlay(1024, 44100);
    AudioTrackInfo a;
    a.path = kept;
    a.endTime = 2.0f;
    AudioTrackInfo b;
    b.path = gone;
    b.startTime = b.displayTime = 5.0f;
    b.endTime = 7.0f;
    ASSERT_FALSE(mixer.addTrack(a).empty());
    const std::string id = mixer.addTrack(b);
    ASSERT_FALSE(id.empty());
    std::filesystem::rename(gone, saved);
    mixer.start();
    const std::vector<float> first = pull(mixer, 0.5);
    EXPECT_GT(audiotest::levelDb(first.data(), first.size()), -30.0) << "the first track plays";
    mixer.setPosition(5.5f);
    const std::vector<float> silent = pull(mixer, 0.5);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(mixer.trackFromID(id)->transport, nullptr);
    std::filesystem::rename(saved, gone);
    mixer.setPosition(5.5f);
    const std::vector<float> back = pull(mixer, 0.5);
    EXPECT_GT(audiotest::levelDb(back.data(), back.size()), -30.0) << "back after the next seek";
    EXPECT_NE(mixer.trackFromID(id)->transport, nullptr);
}

// The level in dB of one frequency in a span (a single DFT bin; the span holds whole periods).
double toneDb(const float* samples, size_t count, double frequency, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im -= samples[i] * std::sin(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / static_cast<double>(count) + 1e-9);
}

// Every channel of every layout is heard as FFmpeg's stereo mix plays it (`ffmpeg -ac 2 -ar
// 44100`): a 96 kHz file per layout whose channels each carry a tone of their own, played through
// the mix at 44,100 Hz; on each side, each channel's tone within 1 dB of FFmpeg's (or inaudible in
// both, as the LFE is). The centre and the surrounds of 5.1 and 7.1 included, and mono at FFmpeg's
// level.
TEST_F(AudioTrackManagerFileTest, EveryChannelOfEveryLayoutIsHeardAsFfmpegMixesIt) {
    struct Case {
        const char* layout;
        int channels;
    } table[] = {{"mono", 1}, {"stereo", 2}, {"5.1", 6}, {"7.1", 8}};
    const auto frequency = [](int channel) { return 300.0 + 110.0 * channel; };
    for (const Case& c : table) {
        SCOPED_TRACE(c.layout);
        std::string exprs;
        for (int k = 0; k < c.channels; ++k) {
            exprs +=
                std::string(k ? "|" : "") + "0.2*sin(2*PI*" + std::to_string(static_cast<int>(frequency(k))) + "*t)";
        }
        const std::string path = dir.file(std::string("layout_") + c.layout + ".wav");
        ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i 'aevalsrc=exprs=" + exprs + ":c=" + c.layout +
                                      ":s=96000:d=1' -c:a pcm_s16le '" + path + "'"));
        const auto reference = audiotest::dumpPlanar(path, 2, 44100);
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        ASSERT_FALSE(mixer.addTrack(path, 0).empty());
        mixer.start();
        std::vector<std::vector<float>> heard(2);
        AudioBuffer<float> buffer(2, 1024);
        AudioBuffer<float> ahead(2, 1024 + 2048);
        for (int b = 0; b < 30; ++b) {
            for (const AudioTrack& track : mixer.allTracks()) {
                if (track.transport != nullptr && track.transport->readAheadSource() != nullptr) {
                    track.transport->readAheadSource()->waitForNextAudioBlockReady(AudioSourceChannelInfo(ahead),
                                                                                   10000);
                }
            }
            mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
            for (size_t side = 0; side < 2; ++side) {
                heard[side].insert(heard[side].end(), buffer.getReadPointer(static_cast<int>(side)),
                                   buffer.getReadPointer(static_cast<int>(side)) + 1024);
            }
        }
        const size_t from = 4410, count = 22050;  // 0.1 s to 0.6 s: whole periods of every tone
        for (size_t side = 0; side < 2; ++side) {
            ASSERT_GE(reference[side].size(), from + count);
            for (int k = 0; k < c.channels; ++k) {
                const double ours = toneDb(heard[side].data() + from, count, frequency(k), 44100);
                const double theirs = toneDb(reference[side].data() + from, count, frequency(k), 44100);
                if (ours < -60 && theirs < -60) continue;
                EXPECT_NEAR(ours, theirs, 1.0) << "channel " << k << " on side " << side;
            }
        }
    }
}

// A mix that must not lose samples (an export's, a recording's) waits for a read-ahead that comes
// late, however late, instead of taking silence: the read-ahead thread is held back half a second
// (five times the wait that live playback allows) in the middle of the track, and every sample of
// the mix is the track's, before and after the hold, in the blocks it was prepared for and in a
// block larger than the read-ahead's ring.
TEST(AudioTrackManagerTest, AWaitingMixLosesNoSampleToALateReadAhead) {
    const auto sample = [](int64_t i, int c) { return 0.5f * std::sin(0.01f * static_cast<float>(i) + c); };
    constexpr int64_t kLength = 3 * 44100;
    for (const int block : {1024, 3 * AudioTrackManager::kReadAheadSamples}) {
        SCOPED_TRACE(block);
        AudioTrackManager mixer;
        mixer.setWaitBufferReady(true);
        mixer.prepareToPlay(1024, 44100);
        mixer.setTotalLength(3.0f);
        auto* reader = new HeldReader(kLength, 44100, sample);
        ASSERT_FALSE(mixer.addTrack(AudioTrackInfo(), reader).empty());
        mixer.start();
        std::thread releaser([reader] { reader->holdThenRelease(500); });
        JoinOnExit join{releaser};
        std::vector<float> left, right;
        AudioBuffer<float> buffer(2, block);
        while (static_cast<int64_t>(left.size()) < kLength - block) {
            mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
            right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
        }
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_NEAR(left[i], sample(static_cast<int64_t>(i), 0), 1e-4f) << "sample " << i;
            ASSERT_NEAR(right[i], sample(static_cast<int64_t>(i), 1), 1e-4f) << "sample " << i;
        }
    }
}

// The position is read at once while a block waits for a late read-ahead: the puller holds the
// mix's lock all that time (and, behind its clock, takes it again at once), while a preview's
// picture reads the position every frame to keep pace with the sound and must not wait for it.
TEST(AudioTrackManagerTest, ThePositionIsReadWhileABlockWaitsForItsReadAhead) {
    const auto sample = [](int64_t i, int c) { return 0.5f * std::sin(0.01f * static_cast<float>(i) + c); };
    AudioTrackManager mixer;
    mixer.setWaitBufferReady(true);
    mixer.prepareToPlay(1024, 44100);
    mixer.setTotalLength(3.0f);
    auto* reader = new HeldReader(3 * 44100, 44100, sample);  // reads past 1 s held until released
    ASSERT_FALSE(mixer.addTrack(AudioTrackInfo(), reader).empty());
    mixer.start();
    // The puller goes on to the end of the mix: it waits for the held read-ahead before 1 s.
    std::thread puller([&] {
        AudioBuffer<float> buffer(2, 1024);
        for (int i = 0; i < 2 * 44100 / 1024; ++i) mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    });
    std::thread releaser;
    {
        JoinOnExit joinPuller{puller};
        JoinOnExit joinReleaser{releaser};
        ASSERT_TRUE(audiotest::waitFor([&] { return reader->held(); }, 60000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the puller reaches the hold
        auto position = std::async(std::launch::async, [&] { return mixer.getCurrentPosition(); });
        const bool answered = position.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        releaser = std::thread([reader] { reader->holdThenRelease(0); });
        EXPECT_TRUE(answered) << "the position waited for the block";
        EXPECT_LE(position.get(), 1.0);
    }
}

// A template's music and an edit project's track, played, sought back to the start and played
// again: both times at lag 0 against ffmpeg's decoding resampled to the mix rate (an Ogg Opus file
// as ffmpeg writes it, with its pre-skip; Vorbis in WebM; an MP3 and an M4A with their encoder's
// delay). A decoder made anew after the seek starts where the first one did.
TEST_F(AudioTrackManagerFileTest, ASeekBackToTheStartPlaysAtLagZero) {
    const std::vector<std::string> names = {"tone.opus", "tone.webm", "tone.mp3", "tone.m4a"};
    ASSERT_TRUE(kytest::makeRisingTones(dir, names));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const auto reference = audiotest::dumpPlanar(path, 1, 44100);
        ASSERT_GT(reference[0].size(), 20000u);
        AudioTrackManager mixer;
        mixer.prepareToPlay(1024, 44100);
        ASSERT_FALSE(mixer.addTrack(path, 0).empty());
        mixer.start();
        const std::vector<float> first = pull(mixer, 0.5);
        mixer.setPosition(0.0f);
        const std::vector<float> again = pull(mixer, 0.5);
        EXPECT_EQ(audiotest::lagAgainst(first.data(), reference[0].data(), 8192, 1500), 0) << "first";
        EXPECT_EQ(audiotest::lagAgainst(again.data(), reference[0].data(), 8192, 1500), 0) << "after the seek";
    }
}

// MP3 files at every MPEG version's rates, with and without the LAME header that names the
// encoder's delay and padding, as a template's music (its reader handed to the mixer) and as an
// edit project's looped track (opened by the mixer): the sound starts and ends where ffmpeg's
// decoding puts them (its delay and padding left out), in the first round and the next, and the
// track is as long as ffmpeg's decoding. The MPEG-2 and 2.5 files' delay is longer than a frame.
TEST_F(AudioTrackManagerFileTest, Mp3AtEveryRatePlaysAsFfmpegDecodesIt) {
    std::vector<kytest::Mp3AtRate> files;
    ASSERT_TRUE(kytest::makeMp3AtEveryRate(dir, files));
    // Beyond the lag of a delay left in at 16 kHz (529 samples, 1,458 at 44.1 kHz).
    constexpr int kMaxLag = 1800;
    for (const kytest::Mp3AtRate& file : files) {
        SCOPED_TRACE(file.name);
        const auto decoded = static_cast<int64_t>(file.decoded.size());
        const std::vector<float>& reference = file.at44100;
        const double seconds = static_cast<double>(reference.size()) / 44100;
        const auto expectPlaced = [&](const std::vector<float>& got, size_t from, const char* what) {
            SCOPED_TRACE(what);
            ASSERT_GE(got.size(), from + reference.size());
            const kytest::SoundPlacement placed =
                kytest::placeAgainst(got.data() + from, got.size() - from, reference, 44100, kMaxLag);
            // The two resamplers may place a sample apart.
            EXPECT_LE(std::abs(placed.startLag), 2);
            // The file without the header ends in the encoder's padding: silence both.
            EXPECT_NEAR(std::max(placed.endLevelDb, -60.0), std::max(placed.referenceEndDb, -60.0), 1.0);
        };
        {
            AudioTrackManager mixer;
            mixer.setWaitBufferReady(true);
            mixer.prepareToPlay(1024, 44100);
            AudioTrackInfo music;
            music.path = file.path;
            ASSERT_FALSE(mixer.addTrack(music, new AudioFFmpegReader(file.path)).empty());
            EXPECT_EQ(mixer.allTracks().front().sectionLength, decoded) << "template music's length";
            mixer.start();
            expectPlaced(pull(mixer, seconds + 0.1), 0, "template music");
        }
        AudioTrackManager mixer;
        mixer.setWaitBufferReady(true);
        mixer.prepareToPlay(1024, 44100);
        AudioTrackInfo track;
        track.path = file.path;
        track.loop = true;
        track.endTime = static_cast<float>(2.5 * seconds);
        ASSERT_FALSE(mixer.addTrack(track, nullptr).empty());
        EXPECT_EQ(mixer.allTracks().front().sectionLength, decoded) << "the track's length";
        mixer.start();
        const std::vector<float> looped = pull(mixer, 2 * seconds + 0.1);
        expectPlaced(looped, 0, "a looped track's first round");
        expectPlaced(looped, reference.size(), "its second round");
    }
}
