#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "EditTestUtil.h"
#include "comp/CompTreeQuery.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaTrackImpl.h"
#include "source/AVSource.h"
#include "source/MediaFixtures.h"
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
        // Ten seconds of 720p: made once for every case's process.
        sClip = kytest::sharedFixture(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=10 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -pix_fmt yuv420p -crf 12 "
            "-c:a aac -shortest {out}",
            ".mp4");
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

// Speeds of 1e-9 and 1e9 were taken without a word: a clip of ages or of no frame.
TEST_F(KyMediaTrackImplTest, SpeedsOutsideTheRangeAreRefused) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    for (double speed : {1e-9, 0.0099, 100.5, 1e9}) {
        const std::string log = kytest::captureLog([&] { track->setSpeed(speed); });
        EXPECT_NE(log.find("must lie within 0.01..100"), std::string::npos) << speed << ": " << log;
        EXPECT_DOUBLE_EQ(track->speed(), 1.0) << speed;
        EXPECT_NEAR(track->trackDuration(), 10.0, 0.05) << speed;
    }
    for (double speed : {KyMediaTrackImpl::kMinSpeed, KyMediaTrackImpl::kMaxSpeed}) {
        track->setSpeed(speed);
        EXPECT_DOUBLE_EQ(track->speed(), speed);
        EXPECT_NEAR(track->trackDuration(), 10.0 / speed, 0.05) << speed;
    }
}

TEST_F(KyMediaTrackImplTest, FreezeHoldsOnePictureAndSilencesTheMediaAudio) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->mediaAudio(), nullptr);
    EXPECT_TRUE(track->mediaAudioTrack()->internalEnabled());
    track->setFreezeTime(3.0);
    EXPECT_TRUE(track->hasFreeze());
    EXPECT_DOUBLE_EQ(track->freezeTime(), 3.0);
    EXPECT_FALSE(track->mediaAudioTrack()->internalEnabled());
    const auto early = frameAt(15);
    const auto late = frameAt(120);
    EXPECT_EQ(early, late);
    EXPECT_GE(kytest::psnr(early, sourceAt(3.0)), 35.0);
    track->cancelFreeze();
    EXPECT_TRUE(track->mediaAudioTrack()->internalEnabled());
    EXPECT_GE(kytest::psnr(frameAt(15), sourceAt(0.5)), 35.0);
}

TEST_F(KyMediaTrackImplTest, ReversePlaysFromTheEnd) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setPlayback(true);
    EXPECT_TRUE(track->isPlayback());
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(9.0)), 35.0);
}

TEST_F(KyMediaTrackImplTest, MediaThatCannotBeOpenedIsAFailure) {
    // Probed while it existed, gone when the track opens it.
    const std::string vanished = sDir->file("vanished.mp4");
    edittest::run("cp '" + sClip + "' '" + vanished + "'");
    const KyWYResource resource(KyWYResourceTypeMediaFile, vanished);
    ASSERT_TRUE(resource.isValid());
    ASSERT_EQ(std::remove(vanished.c_str()), 0);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    KyWYMediaTrack* track = nullptr;
    std::string log = kytest::captureLog([&] { track = session->createMediaTrack(resource, 0.0, &error); });
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_FAILED);
    EXPECT_NE(log.find("cannot open the media"), std::string::npos) << log;
    EXPECT_TRUE(session->tracks().empty());
    session->draw();  // the half-made track is released on the GL thread

    const std::string broken = sDir->file("broken.mp4");
    ASSERT_TRUE(kytest::writeText(broken, "this is not a video"));
    log = kytest::captureLog(
        [&] { track = session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, broken), 0.0, &error); });
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_NE(log.find("cannot open the media"), std::string::npos) << log;

    EXPECT_EQ(session->createMediaTrack(KyWYResource(KyWYResourceTypeAudioFile, sClip), 0.0, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
}

TEST_F(KyMediaTrackImplTest, ReplacingTheMediaKeepsReversePlaybackAndTheFreeze) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setPlayback(true);
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_TRUE(track->replaceMediaResource(KyWYResource(KyWYResourceTypeMediaFile, sClip), &error));
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_TRUE(track->isPlayback());
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(9.0)), 35.0);
    track->setPlayback(false);
    track->setFreezeTime(2.0);
    ASSERT_TRUE(track->replaceMediaResource(KyWYResource(KyWYResourceTypeMediaFile, sClip), &error));
    EXPECT_TRUE(track->hasFreeze());
    EXPECT_GE(kytest::psnr(frameAt(200), sourceAt(2.0)), 35.0);
}

TEST_F(KyMediaTrackImplTest, DisablingACompositeTrackMutesTheNestedComposite) {
    KyCompositeImpl* nested = session->internal()->createComposite(kW, kH, 90, nullptr);
    ASSERT_NE(nested, nullptr);
    auto* track = static_cast<KyMediaTrackImpl*>(session->createMediaTrack(KyWYResource(nested), 0.0, nullptr));
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->trackDuration(), 3.0, 1e-6);
    track->moveToTime(2.0);
    EXPECT_NEAR(nested->audioExtraData().timeOffset, 2.0, 1e-6);
    EXPECT_NEAR(nested->audioExtraData().clipEnd, 5.0, 1e-6);
    EXPECT_TRUE(nested->audioExtraData().enabled);
    track->setEnable(false);
    EXPECT_FALSE(nested->audioExtraData().enabled);
    track->setEnable(true);
    EXPECT_TRUE(nested->audioExtraData().enabled);
}

namespace {

// The box x0, y0, x1, y1 (exclusive) of the pixels that are mostly red.
std::vector<int> redBox(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<int> box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
        }
    }
    return box;
}

}  // namespace

class KyMediaTrackGeometryTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        picture = dir.file("red.png");
        edittest::run("convert -size 100x50 xc:red '" + picture + "'");
        session = edittest::newSession(1000, 1000, 30);
        session->setDurationInFrame(30);
        track = edittest::groupedMediaTrack(*session, picture, 1.0);
        ASSERT_NE(track, nullptr);
    }

    std::vector<uint8_t> frame() { return edittest::drawnFrame(*session, 0, 1000, 1000); }

    kytest::TempDir dir;
    std::string picture;
    std::unique_ptr<KyWYEditManager> session;
    KyMediaTrackImpl* track = nullptr;
};

TEST_F(KyMediaTrackGeometryTest, FitToCompositeCoversOrFitsWithAMargin) {
    EXPECT_TRUE(track->isStaticImage());
    EXPECT_EQ(track->trackWidth(), 100);
    EXPECT_EQ(track->trackHeight(), 50);
    track->fitToComposite(true, 0);
    EXPECT_FLOAT_EQ(track->trackScale().x, 20.0f);
    EXPECT_FLOAT_EQ(track->trackScale().y, 20.0f);
    EXPECT_FLOAT_EQ(track->trackPosition().x, 500.0f);
    EXPECT_FLOAT_EQ(track->trackPosition().y, 500.0f);
    EXPECT_EQ(redBox(frame(), 1000, 1000), (std::vector<int>{0, 0, 1000, 1000}));
    track->fitToComposite(false, 0);
    EXPECT_FLOAT_EQ(track->trackScale().x, 10.0f);
    track->fitToComposite(false, 100);
    EXPECT_FLOAT_EQ(track->trackScale().x, 8.0f);
    EXPECT_FLOAT_EQ(track->trackRotation(), 0.0f);
    const std::vector<int> box = redBox(frame(), 1000, 1000);
    EXPECT_NEAR(box[0], 100, 1);
    EXPECT_NEAR(box[1], 300, 1);
    EXPECT_NEAR(box[2], 900, 1);
    EXPECT_NEAR(box[3], 700, 1);
}

TEST_F(KyMediaTrackGeometryTest, HitTestFollowsTheRotatedRectangle) {
    track->setTrackScale(4.0f, 4.0f);  // 400 x 200 about (500, 500)
    track->setTrackRotation(30.0f);
    session->setCurrentFrame(0);
    EXPECT_TRUE(track->trackHitTest(500.0f, 500.0f));
    // The corner (200, 100) from the centre, turned by 30 degrees, lies at (123.2, 186.6).
    const float c = std::cos(30.0f * 3.14159265f / 180.0f);
    const float s = std::sin(30.0f * 3.14159265f / 180.0f);
    const float cx = 500.0f + 200.0f * c - 100.0f * s;
    const float cy = 500.0f + 200.0f * s + 100.0f * c;
    EXPECT_TRUE(track->trackHitTest(cx - 3.0f * c, cy - 3.0f * s - 3.0f));
    EXPECT_FALSE(track->trackHitTest(cx + 3.0f * c, cy + 3.0f * s));
    EXPECT_FALSE(track->trackHitTest(500.0f + 200.0f, 500.0f - 150.0f));
    // Not visible: nothing hits.
    track->moveToTime(0.5);
    session->setCurrentFrame(0);
    session->draw();
    EXPECT_FALSE(track->trackHitTest(500.0f, 500.0f));
}

// Every value is taken as given, however small the change: what a frame draws depends on its
// time only, not on how close an earlier frame's value was.
TEST_F(KyMediaTrackGeometryTest, TransformSettersKeepEveryValueAndDecomposeAffineMaps) {
    track->setTrackOpacity(0.9995f);
    EXPECT_EQ(track->trackOpacity(), 0.9995f);
    track->setTrackPosition(10.0f, 20.0f);
    track->setTrackPosition(10.0005f, 20.0f);
    EXPECT_EQ(track->trackPosition().x, 10.0005f);
    track->setTrackScale(2.0f, 2.0f);
    track->setTrackScale(2.0f, 2.0002f);
    EXPECT_EQ(track->trackScale().y, 2.0002f);
    track->setTrackRotation(0.0004f);
    EXPECT_EQ(track->trackRotation(), 0.0004f);
    track->setTrackTransform(KyWYAffine{-1.0f, 0.0f, 0.0f, 1.0f, 10.0f, 20.0f});
    EXPECT_FLOAT_EQ(track->trackPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(track->trackPosition().y, 20.0f);
    EXPECT_FLOAT_EQ(track->trackScale().x, -1.0f);
    track->setTrackTransform(KyWYAffine{0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(track->trackRotation(), 90.0f, 1e-4);
    EXPECT_NEAR(track->trackScale().x, 1.0f, 1e-6);
    EXPECT_NEAR(track->trackScale().y, 1.0f, 1e-6);
    const KyWYAffine m = track->trackTransform();
    EXPECT_NEAR(m.b, 1.0f, 1e-6);
    EXPECT_NEAR(m.c, -1.0f, 1e-6);
}

TEST_F(KyMediaTrackGeometryTest, TimeLineKeepsOffsetsInSourceTime) {
    track->setStartTime(2.0);
    track->setOffsetTime(1.0);
    track->setDuration(3.0);
    EXPECT_DOUBLE_EQ(track->trackStartTime(), 2.0);
    EXPECT_DOUBLE_EQ(track->trackDisplayTime(), 3.0);
    EXPECT_DOUBLE_EQ(track->trackOffsetTime(), 1.0);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 3.0);
    track->moveToTime(5.0);
    EXPECT_DOUBLE_EQ(track->trackStartTime(), 4.0);
    EXPECT_DOUBLE_EQ(track->trackDisplayTime(), 5.0);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 3.0);
    // A speed keeps the media span: the track gets shorter. Times set afterwards are track time.
    track->setSpeed(2.0);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 1.5);
    EXPECT_DOUBLE_EQ(track->trackDisplayTime(), 5.0);
    track->setOffsetTime(1.0);
    track->setDuration(3.0);
    EXPECT_DOUBLE_EQ(track->offsetInSource(), 2.0);
    EXPECT_DOUBLE_EQ(track->durationInSource(), 6.0);
    EXPECT_DOUBLE_EQ(track->trackOffsetTime(), 1.0);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 3.0);
}

namespace {
// A flat speed curve: factor speed over the whole clip.
KyWYSegmentPath flatCurve(float speed) {
    KyWYSegmentPath path;
    path.moveTo(0.0f, speed);
    path.lineTo(1.0f, speed);
    return path;
}
}  // namespace

TEST_F(KyMediaTrackImplTest, FlatSpeedCurveActsAsAConstantSpeed) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setSpeedByCurve(KyWYSegmentPath(), 1.0);
    EXPECT_FALSE(track->hasSpeedCurve());
    track->setSpeedByCurve(flatCurve(2.0f), 1.0);
    ASSERT_TRUE(track->hasSpeedCurve());
    EXPECT_NEAR(track->speed(), 2.0, 0.01);
    EXPECT_NEAR(track->trackDuration(), 5.0, 0.05);
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(2.0)), 35.0);
    track->setSpeed(1.0);
    EXPECT_FALSE(track->hasSpeedCurve());
    EXPECT_GE(kytest::psnr(frameAt(45), sourceAt(1.5)), 35.0);
}

TEST_F(KyMediaTrackImplTest, FreezeWinsOverASpeedCurve) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setSpeedByCurve(flatCurve(2.0f), 1.0);
    track->setFreezeTime(1.5);  // media time 3 s
    track->setDuration(4.0);    // re-times the curve
    const auto early = frameAt(15);
    const auto late = frameAt(100);
    EXPECT_EQ(early, late);
    EXPECT_GE(kytest::psnr(early, sourceAt(3.0)), 35.0);
    track->cancelFreeze();
    EXPECT_GE(kytest::psnr(frameAt(30), sourceAt(2.0)), 35.0);
}

TEST_F(KyMediaTrackImplTest, DocumentRoundTripsTheTrack) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setTrackHorizontalFlip(true);
    track->setTrackOpacity(0.5f);
    track->setSpeed(2.0);
    track->setFreezeTime(1.0);
    track->setPlayback(true);
    track->setField("note", "kept");
    const std::string text = session->toJson();
    EXPECT_NE(text.find(R"("type":0,"base":{"id":")" + track->trackId() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(R"("play_b":true,"freeze":1.0,"speed":2.0,"pack":)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("keyframe":[null,null,null,null])"), std::string::npos) << text;

    auto loaded = edittest::newSession(kW, kH, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->trackId(), track->trackId());
    EXPECT_TRUE(copy->horizontalFlippedTrack());
    EXPECT_DOUBLE_EQ(copy->speed(), 2.0);
    EXPECT_DOUBLE_EQ(copy->freezeTime(), 1.0);
    EXPECT_TRUE(copy->isPlayback());
    EXPECT_NEAR(copy->trackDuration(), track->trackDuration(), 1e-6);
    EXPECT_EQ(copy->getField("note"), "kept");
    EXPECT_FALSE(copy->groupId().empty());
    EXPECT_EQ(loaded->toJson(), text);
}

TEST_F(KyMediaTrackImplTest, PlacementIsRescaledToANewEditSize) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setTrackPosition(640.0f, 360.0f);
    track->setTrackRotation(30.0f);
    track->setTrackOpacity(0.5f);
    const std::string text = session->toJson();
    EXPECT_NE(text.find(R"("mat":[640.0,360.0,1.0,1.0,30.0,0.5])"), std::string::npos) << text;
    auto loaded = edittest::newSession(1920, 1080, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->trackPosition().x, 960.0f);
    EXPECT_FLOAT_EQ(copy->trackPosition().y, 540.0f);
    EXPECT_FLOAT_EQ(copy->trackScale().x, 1.5f);
    EXPECT_FLOAT_EQ(copy->trackScale().y, 1.5f);
    EXPECT_FLOAT_EQ(copy->trackRotation(), 30.0f);
    EXPECT_FLOAT_EQ(copy->trackOpacity(), 0.5f);
}

namespace {
// Columns x0 .. x0 + width of an RGBA picture of the given width.
std::vector<uint8_t> columns(const std::vector<uint8_t>& rgba, int pictureWidth, int x0, int width) {
    std::vector<uint8_t> out;
    const size_t rows = rgba.size() / (static_cast<size_t>(pictureWidth) * 4);
    for (size_t y = 0; y < rows; ++y) {
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>((y * pictureWidth + x0) * 4);
        out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
    }
    return out;
}

// The width x height window of rgba (rows top first) from (x0, y0).
std::vector<uint8_t> windowOf(const std::vector<uint8_t>& rgba, int pictureWidth, int x0, int y0, int width,
                              int height) {
    const auto from = rgba.begin() + static_cast<std::ptrdiff_t>(y0) * pictureWidth * 4;
    const std::vector<uint8_t> rows(from, from + static_cast<std::ptrdiff_t>(height) * pictureWidth * 4);
    return columns(rows, pictureWidth, x0, width);
}

// A frame-sized picture of one-pixel lines every fourth column (red) and row (green) over a
// blue ramp: drawn at a quarter of its sides, a plain bilinear shrink misses every line that an
// average of the area keeps at a quarter of its strength.
std::vector<uint8_t> linesPicture() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = rgba.data() + (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4;
            p[0] = x % 4 == 0 ? 255 : 0;
            p[1] = y % 4 == 1 ? 255 : 0;
            p[2] = static_cast<uint8_t>(x * 255 / (kW - 1));
            p[3] = 255;
        }
    }
    return rgba;
}
}  // namespace

TEST_F(KyMediaTrackImplTest, CropShowsAWindowOfTheMedia) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    // The right half of the picture, centred in the frame.
    track->setCropData(640, 720, KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, -640.0f, 0.0f});
    EXPECT_TRUE(track->hasCrop());
    EXPECT_EQ(track->trackWidth(), 640);
    EXPECT_EQ(track->trackHeight(), 720);
    const auto picture = frameAt(45);
    const auto reference = sourceAt(1.5);
    EXPECT_GE(kytest::psnr(columns(picture, kW, 320, 640), columns(reference, kW, 640, 640)), 35.0);
    // The rest of the frame is the background.
    const auto left = columns(picture, kW, 0, 300);
    std::vector<uint8_t> black(left.size(), 0);
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    EXPECT_EQ(left, black);
    // The whole picture untransformed is no crop.
    track->setCropData(kW, kH, KyWYAffine{});
    EXPECT_GE(kytest::psnr(frameAt(45), reference), 35.0);
}

// A track that draws its clip straight into the composite has it uploaded at the size it is
// drawn at (the middle of the frame is ffmpeg's frame scaled so); an effect, which draws the clip
// at its own size first, brings the clip's own size back.
TEST_F(KyMediaTrackImplTest, ClipIsUploadedAtTheSizeTheCompositeDrawsIt) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setTrackScale(0.5f, 0.5f);
    const auto picture = frameAt(45);
    Orrin::Core::AVSource* media = track->layerMediaSource();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->uploadedFrameSize(), Orrin::Core::Vec2i(640, 360));
    std::vector<uint8_t> middle;
    for (int y = 180; y < 540; ++y) {
        const auto row = picture.begin() + (static_cast<ptrdiff_t>(y) * kW + 320) * 4;
        middle.insert(middle.end(), row, row + 640 * 4);
    }
    const std::vector<uint8_t> reference = kytest::ffmpegFrameRGBA(sClip, 1.5, 640, 360, true);
    ASSERT_EQ(middle.size(), reference.size());
    EXPECT_GE(kytest::psnr(middle, reference), 30.0);

    ASSERT_NE(track->addGenericEffect(KyWYGenericEffectColorAdjustment, 10.0, -1, nullptr), nullptr);
    frameAt(46);
    EXPECT_EQ(media->uploadedFrameSize(), Orrin::Core::Vec2i(1280, 720));
}

// A picture drawn at a quarter of its sides or less is held at the size drawn, averaged over the
// area each pixel covers as ImageMagick's -scale does; drawn larger later it is decoded again, at
// its own size once that leaves more than a quarter of its pixels, and then shows what a track
// that always drew it so shows, byte for byte. Drawn smaller again, it is decoded again: a frame's
// picture depends on the size it is drawn at, not on the sizes drawn before.
TEST_F(KyMediaTrackImplTest, PictureIsHeldAtTheSizeTheCompositeDrawsIt) {
    KY_REQUIRE_TOOLS("convert");
    for (const char* kind : {"PNG32", "JPG"}) {
        SCOPED_TRACE(kind);
        const std::string path = sDir->file(std::string("lines.") + (kind[0] == 'J' ? "jpg" : "png"));
        ASSERT_TRUE(kytest::writeMagickPicture(path, linesPicture(), kW, kH, kind));
        KyMediaTrackImpl* track = mediaTrack(path);
        ASSERT_NE(track, nullptr);
        Orrin::Core::AVSource* media = track->layerMediaSource();
        ASSERT_NE(media, nullptr);
        // A quarter of each side: 320 x 180 in the middle of the frame.
        track->setTrackScale(0.25f, 0.25f);
        const std::vector<uint8_t> small = windowOf(frameAt(0), kW, 480, 270, 320, 180);
        EXPECT_EQ(media->heldPictureSize(), Orrin::Core::Vec2i(320, 180));
        EXPECT_GE(kytest::psnr(small, kytest::magickRGBA(path, "-scale 320x180!")), 40.0);
        // Half of each side: a quarter of the pixels, still held at the size drawn.
        track->setTrackScale(0.5f, 0.5f);
        const std::vector<uint8_t> half = windowOf(frameAt(1), kW, 320, 180, 640, 360);
        EXPECT_EQ(media->heldPictureSize(), Orrin::Core::Vec2i(640, 360));
        EXPECT_GE(kytest::psnr(half, kytest::magickRGBA(path, "-scale 640x360!")), 40.0);
        // Whole: decoded again at its own size.
        track->setTrackScale(1.0f, 1.0f);
        const std::vector<uint8_t> whole = frameAt(2);
        EXPECT_EQ(media->heldPictureSize(), Orrin::Core::Vec2i(kW, kH));
        auto fresh = edittest::newSession(kW, kH, 30);
        ASSERT_NE(edittest::groupedMediaTrack(*fresh, path, 0.0), nullptr);
        const std::vector<uint8_t> alone = edittest::drawnFrame(*fresh, 2, kW, kH);
        EXPECT_TRUE(whole == alone) << "the picture drawn at its size shows what it always showed";
        // Smaller again: decoded again at the size drawn, the picture it showed there before, byte
        // for byte (what was drawn before leaves nothing in it).
        track->setTrackScale(0.25f, 0.25f);
        const std::vector<uint8_t> smallAgain = windowOf(frameAt(3), kW, 480, 270, 320, 180);
        EXPECT_EQ(media->heldPictureSize(), Orrin::Core::Vec2i(320, 180));
        EXPECT_TRUE(smallAgain == small) << "PSNR " << kytest::psnr(smallAgain, small);
        track->setEnable(false);
    }
}

// A copy shows the same span of the media at the same place and speed. Loading the media again
// and then setting the speed would divide the copied length by the speed a second time and lose
// the trimmed head.
TEST_F(KyMediaTrackImplTest, CloneShowsTheSameSpanAtTheSameSpeed) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setSpeed(2.0);
    track->setOffsetTime(1.0);  // media 0..2 s trimmed
    track->setDuration(2.0);    // media 2..6 s shown
    track->moveToTime(0.5);
    track->setLoop(true);
    track->setCropData(640, 720, KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, -640.0f, 0.0f});
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeRotation, 0, KyWYVariant(0.0f), KyWYProgressInterpolatorLinear));
    ASSERT_NE(track->mediaAudio(), nullptr);
    track->mediaAudio()->setVolume(0.25f);
    const auto original = frameAt(45);  // track time 2 s, media 4 s

    auto* copy = dynamic_cast<KyMediaTrackImpl*>(session->cloneTrack(track->trackId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), track->trackId());
    EXPECT_TRUE(copy->groupId().empty());
    EXPECT_DOUBLE_EQ(copy->speed(), 2.0);
    EXPECT_NEAR(copy->trackStartTime(), track->trackStartTime(), 1e-6);
    EXPECT_NEAR(copy->trackDisplayTime(), 0.5, 1e-6);
    EXPECT_NEAR(copy->trackOffsetTime(), 1.0, 1e-6);
    EXPECT_NEAR(copy->trackDuration(), 2.0, 1e-6);
    EXPECT_NEAR(copy->offsetInSource(), 2.0, 1e-6);
    EXPECT_NEAR(copy->durationInSource(), 4.0, 1e-6);
    EXPECT_TRUE(copy->loop());
    EXPECT_TRUE(copy->hasCrop());
    EXPECT_FLOAT_EQ(copy->cropTransform().tx, -640.0f);
    EXPECT_EQ(copy->keyframeSize(KyWYKeyframeTypeRotation), 1u);
    // The copy's sound starts at the audio defaults.
    ASSERT_NE(copy->mediaAudio(), nullptr);
    EXPECT_FLOAT_EQ(copy->mediaAudio()->volume(), 1.0f);
    EXPECT_NE(copy->mediaAudioTrack(), track->mediaAudioTrack());

    track->setEnable(false);
    session->addGroupAtIndex(-1)->addTrack(copy->trackId(), copy->trackDisplayTime());
    const auto copied = frameAt(45);
    EXPECT_GE(kytest::psnr(copied, original), 40.0);
    EXPECT_GE(kytest::psnr(columns(copied, kW, 320, 640), columns(sourceAt(4.0), kW, 640, 640)), 35.0);
}

// The frame cache's walk of the session's composition reaches the tracks, which are laid into it
// only while it draws; while the layer shows the cropped picture, the media itself still names the
// frames it needs (at speed 2, composite 1.5 s is media 3 s).
TEST_F(KyMediaTrackImplTest, PreloadNamesTheMediaTimesBehindACrop) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    track->setSpeed(2.0);
    track->setCropData(640, 720, KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, -640.0f, 0.0f});
    frameAt(0);
    ASSERT_NE(track->avSource(), track->layerMediaSource());
    std::map<std::string, std::vector<double>> needed;
    Orrin::Core::CompTreeQuery::generateSourceTime(track->parentComp(), Orrin::Core::TimeUnit(int64_t(45), 30.0),
                                                   needed);
    const auto times = needed.find(track->layerMediaSource()->key());
    ASSERT_NE(times, needed.end());
    ASSERT_EQ(times->second.size(), 1u);
    EXPECT_NEAR(times->second.front(), 3.0, 1e-3);
}

TEST_F(KyMediaTrackImplTest, MediaAudioHandleSetsAndSavesTheSound) {
    KyMediaTrackImpl* track = mediaTrack(sClip);
    ASSERT_NE(track, nullptr);
    KyWYAudio* audio = track->mediaAudio();
    ASSERT_NE(audio, nullptr);
    audio->setVolume(0.5f);
    audio->setFadeInDuration(1.0);
    audio->setFadeOutDuration(2.0);
    audio->setPitch(1.5f);
    audio->setEnable(false);
    KyAudioTrackImpl* hidden = track->mediaAudioTrack();
    EXPECT_FLOAT_EQ(hidden->volume(), 0.5f);
    EXPECT_DOUBLE_EQ(hidden->fadeInDuration(), 1.0);
    EXPECT_DOUBLE_EQ(hidden->fadeOutDuration(), 2.0);
    EXPECT_FLOAT_EQ(hidden->pitch(), 1.5f);
    EXPECT_FALSE(hidden->enabled());
    const std::string text = session->toJson();
    EXPECT_NE(text.find(R"("audio":{"enable":false,"vol":0.5,"fade_in":1.0,"fade_out":2.0,"pitch":1.5})"),
              std::string::npos)
        << text;
    auto loaded = edittest::newSession(kW, kH, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->mediaAudio(), nullptr);
    EXPECT_FLOAT_EQ(copy->mediaAudio()->volume(), 0.5f);
    EXPECT_DOUBLE_EQ(copy->mediaAudio()->fadeOutDuration(), 2.0);
    EXPECT_FLOAT_EQ(copy->mediaAudio()->pitch(), 1.5f);
    EXPECT_FALSE(copy->mediaAudio()->enabled());
}

TEST_F(KyMediaTrackGeometryTest, StillPictureHasNoMediaAudio) { EXPECT_EQ(track->mediaAudio(), nullptr); }

// The mask is drawn in the media's own pixels, before the track's scale places the picture.
TEST_F(KyMediaTrackGeometryTest, EllipseMaskInMediaPixelsFollowsTheScale) {
    track->fitToComposite(true, 0);  // 100 x 50 at scale 20 about (500, 500)
    KyWYShape shape;
    shape.ellipse(50.0f, 25.0f, 10.0f, 20.0f);  // composite: centre (500, 500), radii 200 x 400
    track->setMaskShape(shape);
    const auto picture = frame();
    const auto at = [&](int x, int y) {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * 1000 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> red{255, 0, 0, 255};
    const std::vector<int> background{0, 0, 0, 255};
    EXPECT_EQ(at(500, 500), red);
    EXPECT_EQ(at(350, 500), red);
    EXPECT_EQ(at(500, 150), red);
    EXPECT_EQ(at(250, 500), background);
    EXPECT_EQ(at(500, 50), background);
    EXPECT_EQ(at(20, 20), background);
    EXPECT_EQ(at(980, 980), background);
    const std::vector<int> box = redBox(picture, 1000, 1000);
    EXPECT_NEAR(box[0], 300, 12);
    EXPECT_NEAR(box[1], 100, 12);
    EXPECT_NEAR(box[2], 700, 12);
    EXPECT_NEAR(box[3], 900, 12);
}
