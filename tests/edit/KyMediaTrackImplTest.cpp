#include <gtest/gtest.h>

#include <cmath>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

class KyMediaTrackImplTest : public kytest::GLTest {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        sClip = sDir->file("testsrc.mp4");
        kytest::runCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=10 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -pix_fmt yuv420p -crf 12 "
            "-c:a aac -shortest '" +
            sClip + "'");
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
        session = edittest::newSession(kW, kH, 30);
        session->setDurationInFrame(300);
    }

    // A grouped media track over path in the root composite.
    KyMediaTrackImpl* mediaTrack(const std::string& path, KyWY_ERROR_CODE* error = nullptr) {
        auto* track = static_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, path), 0.0, error));
        if (track != nullptr) session->addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
        return track;
    }

    // The session's picture at frame, rows top first (the output texture holds the top row first).
    std::vector<uint8_t> frameAt(int64_t frame) {
        session->setCurrentFrame(frame);
        session->draw();
        return kytest::readTextureRGBA(session->outputTexture(), kW, kH);
    }

    // The clip's own picture at seconds, as ffmpeg decodes it.
    static std::vector<uint8_t> sourceAt(double seconds) {
        return kytest::ffmpegFrame(sClip, static_cast<int>(std::lround(seconds * 30.0)), "rgba");
    }

    static kytest::TempDir* sDir;
    static std::string sClip;
    std::unique_ptr<KyWYEditManager> session;
};

kytest::TempDir* KyMediaTrackImplTest::sDir = nullptr;
std::string KyMediaTrackImplTest::sClip;

}  // namespace

TEST_F(KyMediaTrackImplTest, GroupedTrackShowsTheClipFrameUpright) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->trackDuration(), 10.0, 0.05);
    const auto picture = frameAt(45);
    const auto reference = sourceAt(1.5);
    ASSERT_EQ(picture.size(), reference.size());
    EXPECT_GE(kytest::psnr(picture, reference), 35.0);
    EXPECT_LT(kytest::psnr(kytest::reverseRows(picture, kW, kH), reference), 20.0) << "upside down";
}

TEST_F(KyMediaTrackImplTest, SpeedTwoHalvesTheTrackAndDoublesTheMediaTime) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setSpeed(2.0);
    EXPECT_NEAR(track->trackDuration(), 5.0, 0.05);
    EXPECT_DOUBLE_EQ(track->averageSpeed(), 2.0);
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(2.0)), 35.0);
}

TEST_F(KyMediaTrackImplTest, SpeedZeroAndBelowAreRefused) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    for (double speed : {0.0, -1.0, std::nan("")}) {
        const std::string log = kytest::captureLog([&] { track->setSpeed(speed); });
        EXPECT_NE(log.find("must be above 0"), std::string::npos) << speed;
        EXPECT_DOUBLE_EQ(track->speed(), 1.0) << speed;
        EXPECT_NEAR(track->trackDuration(), 10.0, 0.05) << speed;
    }
    EXPECT_GE(kytest::psnr(frameAt(45), sourceAt(1.5)), 35.0);
}

TEST_F(KyMediaTrackImplTest, FreezeHoldsOnePictureAndSilencesTheMediaAudio) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->mediaAudio(), nullptr);
    EXPECT_TRUE(track->mediaAudio()->internalEnabled());
    track->setFreezeTime(3.0);
    EXPECT_TRUE(track->hasFreeze());
    EXPECT_DOUBLE_EQ(track->freezeTime(), 3.0);
    EXPECT_FALSE(track->mediaAudio()->internalEnabled());
    const auto early = frameAt(15);
    const auto late = frameAt(120);
    EXPECT_EQ(early, late);
    EXPECT_GE(kytest::psnr(early, sourceAt(3.0)), 35.0);
    track->cancelFreeze();
    EXPECT_TRUE(track->mediaAudio()->internalEnabled());
    EXPECT_GE(kytest::psnr(frameAt(15), sourceAt(0.5)), 35.0);
}

TEST_F(KyMediaTrackImplTest, ReversePlaysFromTheEnd) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setPlayback(true);
    EXPECT_TRUE(track->isPlayback());
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(9.0)), 35.0);
}
