// The template player previews a video template made by ffmpeg: seek, colour pick, the end of the
// composition, paced playing with sound into a WAV sink, and host calls from another thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "api/ApiTestUtil.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "platform/NullAudioSink.h"
#include "platform/WavFileAudioSink.h"
#include "support/PictureUtil.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Frame numbers reported through the delegate, in arrival order.
class Reports : public KyTemplatePlayerDelegate {
public:
    void playFrameIndex(int64_t frameIndex) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(frameIndex);
    }
    std::vector<int64_t> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    bool saw(int64_t frame) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(frames.begin(), frames.end(), frame) != frames.end();
    }
    std::mutex mutex;
    std::vector<int64_t> frames;
};

// Runs the main queue until done holds (bounded); the dispatcher is polled in slices because the
// condition may turn true without a task being posted. The bound only catches a player that never
// gets there: the first frame compiles the GL programs and opens the decoder, which under a
// sanitizer on a loaded machine has taken over 20 s.
bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 90000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (KyCommon::drainMainQueueUntil(done, 50ms)) return true;
    }
    return done();
}

class KyTemplatePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        mClip = mDir.file("clip.mp4");
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 "
                                     "-pix_fmt yuv420p -c:v libx264 -g 25 '" +
                                     mClip + "'"),
                  0);
        mMusic = mDir.file("music.wav");
        ASSERT_EQ(
            kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=8:sample_rate=44100 '" +
                               mMusic + "'"),
            0);
        mTpl = KyTemplate::createWithVideo(mClip, KyTemplate::TypePreview);
        ASSERT_TRUE(mTpl && mTpl->isVaild());
        mReports = std::make_shared<Reports>();
    }

    // ffmpeg's picture of a frame, RGBA rows top first.
    std::vector<uint8_t> ffmpegFrame(int index) { return kytest::ffmpegFrame(mClip, index, "rgba"); }

    std::shared_ptr<KyTemplatePlayer> makePlayer() {
        auto player =
            EngineAccess::makeTemplatePlayer(mTpl, mMusic, [this]() -> std::unique_ptr<Orrin::Core::AudioSink> {
                auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(mDir.file("out.wav"), true);
                return sink;
            });
        if (player) player->setDelegate(mReports);
        return player;
    }

    kytest::TempDir mDir;
    std::string mClip;
    std::string mMusic;
    std::shared_ptr<KyTemplate> mTpl;
    std::shared_ptr<Reports> mReports;
};

TEST_F(KyTemplatePlayerTest, SeekWhilePausedShowsThatFrameUprightAndPicksItsColour) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getPositionColor(10, 10).red, 0.0);  // no thread yet: black
    player->commit();
    ASSERT_TRUE(player->seek(1.0f));
    ASSERT_TRUE(drainUntil([&] { return mReports->count() >= 1; }));
    EXPECT_EQ(mReports->get().front(), 25);

    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(player->snapshot(shown, w, h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    const std::vector<uint8_t> reference = ffmpegFrame(25);
    ASSERT_EQ(reference.size(), shown.size());
    EXPECT_GE(kytest::psnr(shown, reference), 35.0);
    EXPECT_LT(kytest::psnr(kytest::reverseRows(shown, w, h), reference), 35.0)
        << "the flipped picture must fail the bar";

    // The first pick draws the next frame (26) and reads the point from it, rows from the top.
    const KyColor c = player->getPositionColor(40.5, 200.5);
    const std::vector<uint8_t> next = ffmpegFrame(26);
    const size_t at = (size_t(200) * kWidth + 40) * 4;
    EXPECT_NEAR(c.red * 255.0, next[at], 3.0);
    EXPECT_NEAR(c.green * 255.0, next[at + 1], 3.0);
    EXPECT_NEAR(c.blue * 255.0, next[at + 2], 3.0);
    // A second pick while paused draws nothing new and returns that frame's colour.
    const KyColor again = player->getPositionColor(40.5, 200.5);
    EXPECT_EQ(again.red, c.red);
    EXPECT_TRUE(player->stop());
}

TEST_F(KyTemplatePlayerTest, SeekPastTheEndFailsAndLeavesTheLastFrame) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->seek(1.0f)) << "no render context before the first commit";
    player->commit();
    EXPECT_FALSE(player->seek(5.0f));
    EXPECT_FALSE(player->isPlay());
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    EXPECT_FALSE(player->snapshot(shown, w, h)) << "a refused seek draws nothing";
    // The pick draws the current frame: the last one.
    player->getPositionColor(1, 1);
    ASSERT_TRUE(drainUntil([&] { return mReports->count() >= 1; }));
    EXPECT_EQ(mReports->get().front(), 99);
    player->stop();
}

TEST_F(KyTemplatePlayerTest, PlayingReportsEachFrameOnceInOrderWithTheMatchingSound) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    EXPECT_TRUE(player->isPlay());
    EXPECT_TRUE(player->start()) << "start while playing changes nothing";
    ASSERT_TRUE(drainUntil([&] { return mReports->count() >= 50; }));
    auto* sink = EngineAccess::audioSink(*player);
    ASSERT_NE(sink, nullptr);
    player->pause();
    EXPECT_FALSE(player->isPlay());
    const uint64_t soundFrames = sink->framesRendered();
    KyCommon::drainMainQueue();
    const std::vector<int64_t> frames = mReports->get();
    ASSERT_GE(frames.size(), 50u);
    // In order and none twice; a frame is passed over only when it was late for the sound, and
    // then counted.
    EXPECT_EQ(frames.front(), 0);
    int64_t gaps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_GT(frames[i], frames[i - 1]) << "reports in order, none twice";
        gaps += frames[i] - frames[i - 1] - 1;
    }
    EXPECT_EQ(gaps, player->skippedFrames());
    const double expected = double(frames.back() + 1) / 25.0 * KyAudioPlayer::kSampleRate;
    // The picture may trail the sound by a block's worth of frames before it skips ahead, and the
    // last frame drawn may still be in read-back when the player pauses; the sink's counter moves
    // in whole blocks and the reports in whole frames. A sound that ran free or at another rate
    // would be off by far more than that.
    const double slack = 2.5 * KyAudioPlayer::kBlockSize + 2.0 * KyAudioPlayer::kSampleRate / 25.0;
    EXPECT_NEAR(double(soundFrames), expected, slack)
        << frames.size() << " frames shown up to " << frames.back() << ", " << soundFrames << " sound frames";
    player->stop();
}

TEST_F(KyTemplatePlayerTest, ReachingTheEndPausesAndTheNextStartRewinds) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    player->commit();
    ASSERT_TRUE(player->seek(3.8f));  // draws frame 95 and rests on 96
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(drainUntil([&] { return mReports->saw(99) && !player->isPlay(); })) << "paused at the end";
    const std::vector<int64_t> tail = mReports->get();
    EXPECT_EQ(tail, (std::vector<int64_t>{95, 96, 97, 98, 99}));
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(drainUntil([&] { return mReports->count() > tail.size(); }));
    EXPECT_EQ(mReports->get()[tail.size()], 0) << "playing again starts from frame 0";
    player->stop();
}

TEST_F(KyTemplatePlayerTest, CommitWhilePlayingLeavesThePlayerStartable) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(drainUntil([&] { return mReports->count() >= 3; }));
    mTpl->commit();  // the template asks its owner to rebuild
    EXPECT_FALSE(player->isPlay());
    KyCommon::drainMainQueue();
    const size_t before = mReports->count();
    ASSERT_TRUE(player->start());
    EXPECT_TRUE(player->isPlay());
    ASSERT_TRUE(drainUntil([&] { return mReports->count() >= before + 3; })) << "playing again after the commit";
    player->stop();
    EXPECT_TRUE(player->isStop());
}

TEST_F(KyTemplatePlayerTest, HostCallsFromAnotherThreadWhilePlayingNeverDeadlock) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    std::atomic<bool> done{false};
    auto worker = std::async(std::launch::async, [&] {
        for (int i = 0; i < 12; ++i) {
            switch (i % 6) {
                case 0:
                    player->pause();
                    break;
                case 1:
                    player->seek(0.5f + 0.1f * float(i));
                    break;
                case 2:
                    player->start();
                    break;
                case 3:
                    player->commit();
                    break;
                case 4:
                    player->start();
                    player->getPositionColor(5, 5);
                    break;
                case 5:
                    player->stop();
                    player->start();
                    break;
            }
        }
        player->stop();
        done = true;
    });
    // The main queue keeps running the reports meanwhile.
    EXPECT_TRUE(drainUntil([&] { return done.load(); }, 60000ms)) << "deadlock";
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(player->isStop());
    EXPECT_FALSE(player->isPlay());
}

// The thread stays while a host shows the pictures or the player plays; a committed player that
// was never started, on no window, lets it go once the main queue runs the check.
TEST_F(KyTemplatePlayerTest, NeedCancelThreadTearsDownOnlyAStoppedPlayerOnNoWindow) {
    auto player = makePlayer();
    ASSERT_TRUE(player);
    player->commit();
    ASSERT_TRUE(EngineAccess::hasDisplayThread(*player));
    ASSERT_TRUE(player->isStop());

    player->getPlayerView()->setFrameCallback([](const uint8_t*, int, int, int64_t) {});
    player->needCancelThread();
    KyCommon::drainMainQueue();
    EXPECT_TRUE(EngineAccess::hasDisplayThread(*player)) << "on a window";

    player->getPlayerView()->setFrameCallback(nullptr);
    ASSERT_TRUE(player->start());
    player->needCancelThread();
    KyCommon::drainMainQueue();
    EXPECT_TRUE(EngineAccess::hasDisplayThread(*player)) << "playing";

    ASSERT_TRUE(player->pause());
    player->commit();
    // start() cleared the stop flag and nothing set it again: still kept.
    player->needCancelThread();
    KyCommon::drainMainQueue();
    EXPECT_TRUE(EngineAccess::hasDisplayThread(*player));

    player->stop();
    player->commit();
    player->needCancelThread();
    KyCommon::drainMainQueue();
    EXPECT_FALSE(EngineAccess::hasDisplayThread(*player));

    // A check still queued when the player goes away does nothing.
    player->commit();
    player->needCancelThread();
    player.reset();
    KyCommon::drainMainQueue();
}

// Looped music against the arithmetic of the repeats: segments of the usable length (whole
// milliseconds) from the video range's start, the last one cut at its end.
TEST(KyTemplatePlayerMusic, AddRepeatMusicLaysRepeatsOverTheVideoRange) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string three = dir.file("three.wav");
    const std::string twelve = dir.file("twelve.m4a");
    const std::string silent = dir.file("silent.mp4");
    const std::string tiny = dir.file("tiny.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.0005:sample_rate=44100 '" + tiny + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3:sample_rate=44100 '" + three + "'"), 0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=12:sample_rate=44100 -c:a aac '" +
                                 twelve + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=10 -t 1 -pix_fmt yuv420p "
                                 "-c:v libx264 '" +
                                 silent + "'"),
              0);

    struct Want {
        double duration;
        double at;
    };
    struct Case {
        const char* what;
        std::string path;
        KyTimeRange video;
        KyTimeRange music;
        size_t tracks;
        std::vector<Want> segments;
    };
    const std::vector<Case> cases = {
        {"3 s over 10 s", three, {0, 10}, {0, 3}, 1, {{3, 0}, {3, 3}, {3, 6}, {1, 9}}},
        {"3 s over 10 s from 2 s", three, {2, 10}, {0, 3}, 1, {{3, 2}, {3, 5}, {3, 8}, {1, 11}}},
        {"range longer than the file", three, {0, 7}, {0, 60}, 1, {{3, 0}, {3, 3}, {1, 6}}},
        {"12 s over 10 s", twelve, {0, 10}, {0, 12}, 1, {{10, 0}}},
        {"exact fit", three, {0, 3}, {0, 3}, 1, {{3, 0}}},
        {"range of 0.1 s", three, {0, 10}, {0, 0.1}, 0, {}},
        // Whole milliseconds of it are none: repeating it would never advance.
        {"file under a millisecond", tiny, {0, 10}, {0, 3}, 1, {}},
        {"no sound", silent, {0, 10}, {0, 3}, 1, {}},
        {"no file", dir.file("missing.wav"), {0, 10}, {0, 3}, 1, {}},
        {"empty video range", three, {0, 0}, {0, 3}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyMediaComposition composition;
        KyTemplatePlayer::addRepeatMusic(c.path, composition, c.video, c.music, 0.5f);
        ASSERT_EQ(composition.audioTracks.size(), c.tracks);
        if (c.tracks == 0) continue;
        const auto& segments = composition.audioTracks[0].segments;
        ASSERT_EQ(segments.size(), c.segments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].path, c.path);
            EXPECT_NEAR(segments[i].source.start, c.music.start, 1e-9);
            // AAC pads its first frame, so the 12 s file may read a few milliseconds long.
            EXPECT_NEAR(segments[i].source.duration, c.segments[i].duration, 0.03) << i;
            EXPECT_NEAR(segments[i].at, c.segments[i].at, 0.03) << i;
        }
        if (!segments.empty()) {
            EXPECT_FLOAT_EQ(composition.audioTracks[0].preferredVolume, 0.5f);
            EXPECT_NEAR(segments.back().at + segments.back().source.duration, c.video.end(), 1e-9);
        }
    }
}

TEST(KyTemplatePlayerRefusal, CameraTemplateWithoutAStartedCameraShowsBlackAndWrongTypeGivesNoPlayer) {
    auto camera = KyTemplate::createWithCamera(nullptr);
    ASSERT_TRUE(camera);
    auto player = KyTemplatePlayer::create(camera);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->start());
    EXPECT_TRUE(player->seek(0.0f));
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    KyCommon::drainMainQueueUntil([&] { return player->snapshot(shown, w, h); }, std::chrono::seconds(20));
    ASSERT_EQ(shown.size(), size_t(480) * 640 * 4);
    const uint8_t* centre = &shown[(size_t(320) * 480 + 240) * 4];
    EXPECT_LT(centre[0] + centre[1] + centre[2], 10) << "no camera frame yet: the black background";
    player->stop();
    EXPECT_EQ(KyTemplatePlayer::create(nullptr), nullptr);
}

// A template wider than any render target can be is refused by the player as by export: nothing
// is drawn, no frame buffer of that size is sized, and every call answers. (One of 100000 x 100000
// asks for more pixels than a template may have and is invalid from the start.)
TEST(KyTemplatePlayerRefusal, SizeNoRenderTargetCanHaveDrawsNothing) {
    kytest::TempDir huge;
    ASSERT_TRUE(kytest::writeText(huge.file("config.json"),
                                  R"({"type":1,"fps":25,"main":"M","version":"2.1.0","assets":[],)"
                                  R"("comps":[{"name":"M","size":[100000,100000],"duration":10,"layers":[]}]})"));
    auto refused = KyTemplate::create(huge.path(), KyTemplate::TypePreview);
    EXPECT_FALSE(refused && refused->isVaild());
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"),
                                  R"({"type":1,"fps":25,"main":"M","version":"2.1.0","assets":[],)"
                                  R"("comps":[{"name":"M","size":[100000,40],"duration":10,"layers":[]}]})"));
    auto tpl = KyTemplate::create(dir.path(), KyTemplate::TypePreview);
    ASSERT_TRUE(tpl && tpl->isVaild());
    auto player = KyTemplatePlayer::create(tpl);
    ASSERT_TRUE(player);
    player->start();
    EXPECT_FALSE(player->seek(0.0f));
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    EXPECT_FALSE(player->snapshot(shown, w, h));
    player->stop();
}

// A template's own picture that is there but cannot be decoded is refused by the player as by
// export: start answers false. Once the user's photo fills that slot the placeholder is not
// drawn, and the player starts.
TEST(KyTemplatePlayerRefusal, ATemplatesOwnPictureThatCannotBeDecodedIsNotPlayed) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string folder = dir.file("basic"), photo = dir.file("photo.png");
    ASSERT_EQ(
        kytest::runCommand("cp -r '" + std::string(KY_SOURCE_DIR) + "/examples/templates/basic' '" + folder + "'"), 0);
    ASSERT_TRUE(kytest::writeText(folder + "/assets/photo.jpg", "not a picture at all, though named one"));
    ASSERT_EQ(kytest::runCommand("convert -size 54x96 xc:red '" + photo + "'"), 0);
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "with the user's photo" : "the placeholder left");
        auto t = KyTemplate::create(folder, KyTemplate::TypePreview);
        ASSERT_TRUE(t && t->isVaild());
        if (filled) t->setReplaceableFilePaths({photo});
        auto player = EngineAccess::makeTemplatePlayer(t, "", []() -> std::unique_ptr<Orrin::Core::AudioSink> {
            return std::make_unique<Orrin::Core::NullAudioSink>();
        });
        ASSERT_TRUE(player);
        EXPECT_EQ(player->start(), filled);
        player->stop();
    }
}

}  // namespace
