#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioFFmpegReader.h"
#include "platform/VideoSourceProvider.h"
#include "source/MediaFixtures.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// A 320x240 testsrc clip of 25 frames per second lasting 2 s, made once for the suite.
class VideoDecodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mDir = new kytest::TempDir();
        mClip = mDir->file("testsrc.mp4");
        mMade = kytest::makeTestsrcClip(mClip, "320x240", "25", "2");
    }
    static void TearDownTestSuite() {
        delete mDir;
        mDir = nullptr;
    }
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        ASSERT_TRUE(mMade);
    }

    // The provider's current frame as R, G, B, A rows top first.
    static std::vector<uint8_t> currentRGBA(VideoSourceProvider& provider) {
        unsigned char* bgra = provider.getCurrentFrameData();
        if (!bgra) return {};
        const VideoSourceMetadata& m = provider.getMetadata();
        std::vector<uint8_t> rgba = kytest::bgraToRgba(bgra, static_cast<size_t>(m.width) * m.height);
        std::free(bgra);
        return rgba;
    }

    static kytest::TempDir* mDir;
    static std::string mClip;
    static bool mMade;
};

kytest::TempDir* VideoDecodeTest::mDir = nullptr;
std::string VideoDecodeTest::mClip;
bool VideoDecodeTest::mMade = false;

// What a provider shows: its frame's time and pixels (R, G, B, A rows top first).
struct Shown {
    double seconds = 0;
    std::vector<uint8_t> pixels;
};

Shown shownBy(VideoSourceProvider& provider) {
    Shown shown;
    shown.seconds = provider.getCurrentTimeStamp().seconds();
    unsigned char* bgra = provider.getCurrentFrameData();
    if (bgra != nullptr) {
        const VideoSourceMetadata& m = provider.getMetadata();
        shown.pixels = kytest::bgraToRgba(bgra, static_cast<size_t>(m.width) * m.height);
        std::free(bgra);
    }
    return shown;
}

// Frames from .. from + count - 1 at 25 per second (times past the end show the last frame).
std::vector<Shown> readForward(VideoSourceProvider& provider, int from, int count) {
    std::vector<Shown> frames;
    for (int i = from; i < from + count; ++i) {
        provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(i), 25.0));
        frames.push_back(shownBy(provider));
    }
    return frames;
}

void expectSame(const std::vector<Shown>& a, const std::vector<Shown>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].seconds, b[i].seconds) << what << " frame " << i;
        ASSERT_FALSE(a[i].pixels.empty()) << what << " frame " << i;
        EXPECT_TRUE(a[i].pixels == b[i].pixels) << what << " frame " << i;
    }
}

TEST_F(VideoDecodeTest, FrameAtOneSecondMatchesFfmpeg) {
    VideoSourceProvider provider(mClip, nullptr);
    ASSERT_TRUE(provider.isValid());
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);  // nothing read yet
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(1.0, 25.0)));
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 1.0, 1e-9);
    const std::vector<uint8_t> reference = kytest::ffmpegFrameRGBA(mClip, 1.0, 320, 240);
    ASSERT_FALSE(reference.empty());
    const std::vector<uint8_t> decoded = currentRGBA(provider);
    const double psnr = kytest::psnr(decoded, reference);
    EXPECT_GE(psnr, 35.0);
    // The neighbouring frames match clearly worse: the frame is the right one, not a close one.
    for (const double neighbour : {0.96, 1.04}) {
        EXPECT_LT(kytest::psnr(decoded, kytest::ffmpegFrameRGBA(mClip, neighbour, 320, 240)), psnr - 3.0);
    }
    // Asking for the same time again changes nothing.
    EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(1.0, 25.0)));
    EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(1.02, 25.0)));
}

TEST_F(VideoDecodeTest, ForwardStepsDecodeOnwardAndJumpsSeek) {
    VideoSourceProvider provider(mClip, nullptr);
    for (int step = 0; step < 50; ++step) {
        const double t = step / 25.0;
        ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(step), 25.0))) << step;
        ASSERT_NEAR(provider.getCurrentTimeStamp().seconds(), t, 1e-9) << step;
    }
    EXPECT_EQ(provider.readerStarts(), 1);

    // One frame back restarts the reader.
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(48), 25.0)));
    EXPECT_EQ(provider.readerStarts(), 2);
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 48 / 25.0, 1e-9);

    // Less than a second ahead decodes forward; 1.5 s ahead seeks.
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.2, 25.0)));
    EXPECT_EQ(provider.readerStarts(), 3);
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.8, 25.0)));
    EXPECT_EQ(provider.readerStarts(), 3);
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 0.8, 1e-9);
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.2, 25.0)));
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(1.7, 25.0)));
    EXPECT_EQ(provider.readerStarts(), 5);
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 1.68, 1e-9);
    EXPECT_GE(kytest::psnr(currentRGBA(provider), kytest::ffmpegFrameRGBA(mClip, 1.68, 320, 240)), 35.0);

    // A time before zero shows the first frame.
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(-3.0, 25.0)));
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 0.0, 1e-9);
}

TEST_F(VideoDecodeTest, PastTheEndShowsTheLastFrame) {
    for (const double end : {2.0, 1.99, 7.5}) {
        VideoSourceProvider provider(mClip, nullptr);
        ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(end, 25.0))) << end;
        EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 49 / 25.0, 1e-9) << end;
        EXPECT_GE(kytest::psnr(currentRGBA(provider), kytest::ffmpegFrameRGBA(mClip, 1.96, 320, 240)), 35.0);
        // Nothing newer exists: the last frame stays and no new frame is reported.
        EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(end + 1.0, 25.0)));
        EXPECT_FALSE(provider.readNextFrame(nullptr));
        EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), 49 / 25.0, 1e-9);
    }
    // Stepping forward reaches the last frame too.
    VideoSourceProvider stepping(mClip, nullptr);
    ASSERT_TRUE(stepping.readFrame(nullptr, TimeUnit(1.5, 25.0)));
    ASSERT_TRUE(stepping.readFrame(nullptr, TimeUnit(2.0, 25.0)));
    EXPECT_NEAR(stepping.getCurrentTimeStamp().seconds(), 1.96, 1e-9);
    EXPECT_EQ(stepping.readerStarts(), 1);
}

TEST_F(VideoDecodeTest, SingleFrameVideoCanBeRead) {
    const std::string one = mDir->file("one.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 1 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 one + "'"),
              0);
    VideoSourceProvider provider(one, nullptr);
    ASSERT_TRUE(provider.isValid());
    for (const double t : {0.0, 0.5, 0.01}) {
        provider.readFrame(nullptr, TimeUnit(t, 25.0));
        std::vector<uint8_t> rgba = currentRGBA(provider);
        ASSERT_EQ(rgba.size(), 64u * 48 * 4) << t;
        EXPECT_GE(kytest::psnr(rgba, kytest::ffmpegFrameRGBA(one, 0.0, 64, 48)), 35.0);
    }
    VideoSourceProvider stepped(one, nullptr);
    EXPECT_TRUE(stepped.readNextFrame(nullptr));
    EXPECT_FALSE(stepped.readNextFrame(nullptr));
    EXPECT_NE(stepped.getCurrentTimeStamp().fps(), 0);
}

TEST_F(VideoDecodeTest, FramesOfAnotherSizeThanTheStreamAreScaledToIt) {
    // A stream that says 64x48 but whose second half decodes at 32x24 (headers repeated in band,
    // the two parts joined without re-encoding).
    std::string parts;
    for (const char* size : {"64x48", "32x24"}) {
        const std::string part = mDir->file(std::string("part") + size + ".mp4");
        ASSERT_EQ(kytest::runCommand(
                      std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + size +
                      ":rate=10:duration=1 -c:v libx264 -pix_fmt yuv420p -x264-params repeat-headers=1 '" + part + "'"),
                  0);
        parts += "file '" + part + "'\n";
    }
    ASSERT_TRUE(kytest::writeText(mDir->file("parts.txt"), parts));
    const std::string joined = mDir->file("joined.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f concat -safe 0 -i '" + mDir->file("parts.txt") + "' -c copy '" +
                                 joined + "'"),
              0);
    VideoSourceProvider provider(joined, nullptr);
    ASSERT_TRUE(provider.isValid());
    ASSERT_EQ(provider.getMetadata().width, 64);
    std::string log = kytest::captureLog([&] {
        ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(1.5, 10.0)));
        const std::vector<uint8_t> rgba = currentRGBA(provider);
        EXPECT_EQ(rgba.size(), 64u * 48 * 4);
    });
    EXPECT_NE(log.find("frame of 32x24 in a 64x48 stream"), std::string::npos) << log;
}

TEST_F(VideoDecodeTest, PlaylistsAndListsAreNotFollowed) {
    // An HLS playlist and an ffconcat list that name a real local video, saved as .mp4: FFmpeg
    // would open them and read the named file; a user's media file is never such a list.
    const std::string ts = mDir->file("segment.ts");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + mClip + "' -c copy -f mpegts '" + ts + "'"), 0);
    ASSERT_TRUE(kytest::writeText(mDir->file("playlist.mp4"),
                                  "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + ts + "\n#EXT-X-ENDLIST\n"));
    ASSERT_TRUE(kytest::writeText(mDir->file("list.mp4"), "ffconcat version 1.0\nfile '" + mClip + "'\n"));
    for (const char* name : {"playlist.mp4", "list.mp4"}) {
        std::string log = kytest::captureLog([&] {
            VideoSourceProvider provider(mDir->file(name), nullptr);
            EXPECT_FALSE(provider.isValid()) << name;
            EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.5, 25.0)));
        });
        EXPECT_NE(log.find("cannot open"), std::string::npos) << log;
    }
    // The MPEG-TS segment itself is no format of this SDK either.
    VideoSourceProvider segment(ts, nullptr);
    EXPECT_FALSE(segment.isValid());
    // Other protocols are refused.
    VideoSourceProvider url("concat:" + mClip, nullptr);
    EXPECT_FALSE(url.isValid());
    // The formats of this SDK open.
    const std::string mov = mDir->file("clip.mov");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + mClip + "' -c copy '" + mov + "'"), 0);
    EXPECT_TRUE(VideoSourceProvider(mov, nullptr).isValid());
    const std::string gif = mDir->file("clip.gif");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -t 0.3 -i '" + mClip + "' '" + gif + "'"), 0);
    EXPECT_TRUE(VideoSourceProvider(gif, nullptr).isValid());
}

TEST_F(VideoDecodeTest, TheEngineMakesThisProviderThroughTheRegisteredMaker) {
    std::unique_ptr<BaseVideoSourceProvider> made(BaseVideoSourceProvider::createVideoFileProvider(mClip, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<VideoSourceProvider*>(made.get()), nullptr);
    EXPECT_TRUE(made->isValid());
    const VideoSourceMetadata probed = BaseVideoSourceProvider::probeVideoFile(mClip);
    EXPECT_EQ(probed.width, 320);
    EXPECT_DOUBLE_EQ(probed.duration, 2.0);
}

class VideoTextureTest : public kytest::GLTest {};

TEST_F(VideoTextureTest, OwnTextureHoldsTheCurrentFrame) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("small.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "1"));
    VideoSourceProvider provider(clip, nullptr);
    GLTexture texture;
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.5, 10.0)));
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_TRUE(provider.ownTexture());
    EXPECT_NE(texture.id, 0u);
    EXPECT_TRUE(texture.flip);
    // The texture holds the frame's rows top first (hence the flip flag).
    unsigned char* bgra = provider.getCurrentFrameData();
    ASSERT_NE(bgra, nullptr);
    const std::vector<uint8_t> expected = kytest::bgraToRgba(bgra, 64 * 48);
    std::free(bgra);
    EXPECT_EQ(kytest::readTextureRGBA(texture.id, 64, 48), expected);
    // The next frame reuses the same texture.
    const uint32_t id = texture.id;
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.8, 10.0)));
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(texture.id, id);
}

TEST(VideoFrameSizeTest, DrawnSizeIsCappedByTheStreamSideBySideAndScaledOnlyToAQuarterOrLess) {
    struct Case {
        int drawnW, drawnH, w, h;
    } cases[] = {
        {160, 120, 160, 120},  // a quarter of the pixels
        {640, 60, 320, 60},    // capped
        {80, 480, 80, 240},   {0, 0, 320, 240},     {0, 100, 320, 240},
        {-5, 100, 320, 240},  {1, 1, 2, 1},          // an odd width one more
        {159, 119, 160, 119}, {320, 240, 320, 240},  // more than a quarter left: the stream's size
        {300, 230, 320, 240}, {161, 120, 320, 240}, {640, 120, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.drawnW) + "x" + std::to_string(c.drawnH));
        EXPECT_EQ(BaseVideoSourceProvider::frameSizeFor(320, 240, c.drawnW, c.drawnH), Vec2i(c.w, c.h));
    }
}

// The texture takes the drawn size, converted and scaled by swscale on the way (as ffmpeg's own
// bicubic scaling of the frame), and with a crop only that rectangle (as ffmpeg's crop before the
// scaling; its corners go to even pixels); the pixel copy keeps the stream's whole frame, and the
// texture goes back to it when asked.
TEST_F(VideoTextureTest, TextureTakesTheDrawnSizeAndCropAndThePixelCopyTheStreams) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("testsrc.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "320x240", "25", "1"));
    VideoSourceProvider provider(clip, nullptr);
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(0.4, 25.0)));
    using Crop = BaseVideoSourceProvider::Crop;
    struct Case {
        int drawnW, drawnH;
        Crop crop;
        std::vector<int> cut;  // what ffmpeg cuts: the crop evened
        int w, h;
    } cases[] = {
        {160, 120, {}, {}, 160, 120},
        {100, 180, {}, {}, 100, 180},
        {0, 0, {}, {}, 320, 240},
        {80, 60, {}, {}, 80, 60},
        {100, 100, {40, 20, 200, 200}, {40, 20, 200, 200}, 100, 100},  // cut and scaled
        {0, 0, {40, 20, 200, 200}, {40, 20, 200, 200}, 200, 200},      // cut at its own size
        {90, 180, {41, 21, 201, 181}, {40, 20, 202, 182}, 90, 180},    // evened
        {60, 100, {100, 0, 608, 240}, {100, 0, 220, 240}, 60, 100},    // clipped to the frame
        {160, 120, {-10, -10, 400, 300}, {}, 160, 120},                // the whole frame
        {0, 0, {}, {}, 320, 240},                                      // back to the stream's
    };
    // ffmpeg's frames, from one run: each case's, and last the stream's whole frame.
    std::vector<kytest::FrameAsked> asked;
    for (const Case& c : cases) asked.push_back({clip, 0.4, c.w, c.h, true, 0, c.cut});
    asked.push_back({clip, 0.4, 320, 240, false, 0, {}});
    const std::vector<std::vector<uint8_t>> references = kytest::ffmpegFramesRGBA(asked);
    const std::vector<uint8_t>& streams = references.back();
    ASSERT_FALSE(streams.empty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " cut at " + std::to_string(c.crop.x) + "," +
                     std::to_string(c.crop.y));
        provider.setDrawnSize(c.drawnW, c.drawnH);
        ASSERT_TRUE(provider.setCrop(c.crop));
        EXPECT_EQ(provider.frameSize(), Vec2i(c.w, c.h));
        GLTexture texture;
        ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        const std::vector<uint8_t>& reference = references[i];
        ASSERT_FALSE(reference.empty());
        EXPECT_GE(kytest::psnr(kytest::readTextureRGBA(texture.id, c.w, c.h), reference), 30.0);
        unsigned char* bgra = provider.getCurrentFrameData();
        ASSERT_NE(bgra, nullptr);
        const std::vector<uint8_t> whole = kytest::bgraToRgba(bgra, 320 * 240);
        std::free(bgra);
        EXPECT_GE(kytest::psnr(whole, streams), 35.0);
    }
}

// Decoding ahead, the worker converts each frame the reader's steps will show as the texture
// asked last (size and cut), and only those: the textures are the ones converted in place, byte
// for byte, through a change of size and cut; the frames stepped over are never converted.
TEST_F(VideoTextureTest, FramesDecodedAheadComeConvertedAsTheTextureAsksThem) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("fifty.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "320x240", "50", "2"));
    VideoSourceProvider plain(clip, nullptr);
    VideoSourceProvider ahead(clip, nullptr);
    constexpr int kAhead = 2;
    ahead.setDecodeAhead(kAhead);
    using Crop = BaseVideoSourceProvider::Crop;
    struct Phase {
        int drawnW, drawnH;
        Crop crop;
        int w, h;
    } phases[] = {{100, 100, {40, 20, 200, 200}, 100, 100},
                  {100, 100, {}, 100, 100},
                  {0, 0, {}, 320, 240},
                  {160, 120, {}, 160, 120}};
    // 25 reads a second: every other frame of the stream.
    int read = 0;
    for (const Phase& p : phases) {
        SCOPED_TRACE(std::to_string(p.w) + "x" + std::to_string(p.h));
        for (VideoSourceProvider* provider : {&plain, &ahead}) {
            provider->setDrawnSize(p.drawnW, p.drawnH);
            ASSERT_TRUE(provider->setCrop(p.crop));
        }
        for (int i = 0; i < 12; ++i, ++read) {
            SCOPED_TRACE(read);
            GLTexture fromPlain, fromAhead;
            plain.readFrame(nullptr, TimeUnit(static_cast<int64_t>(read), 25.0));
            ahead.readFrame(nullptr, TimeUnit(static_cast<int64_t>(read), 25.0));
            ASSERT_TRUE(plain.updateTextureWithCurrentFrameData(nullptr, &fromPlain));
            const std::vector<uint8_t> expected = kytest::readTextureRGBA(fromPlain.id, p.w, p.h);
            ASSERT_TRUE(ahead.updateTextureWithCurrentFrameData(nullptr, &fromAhead));
            ASSERT_TRUE(kytest::readTextureRGBA(fromAhead.id, p.w, p.h) == expected);
        }
    }
    // Before the worker starts and after each change, a few frames are converted in place.
    EXPECT_GE(ahead.aheadPicturesTaken(), read - 4 * (kAhead + 4));
    EXPECT_LE(ahead.picturesConvertedAhead(), ahead.aheadPicturesTaken() + 4 * (kAhead + 2));
    EXPECT_EQ(plain.picturesConvertedAhead(), 0);
}

// The last columns of R, G, B, A rows width wide.
std::vector<uint8_t> lastColumns(const std::vector<uint8_t>& rgba, int width, int columns) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(width) * 4;
    for (size_t at = 0; at + row <= rgba.size(); at += row) {
        out.insert(out.end(), rgba.begin() + static_cast<ptrdiff_t>(at + row - static_cast<size_t>(columns) * 4),
                   rgba.begin() + static_cast<ptrdiff_t>(at + row));
    }
    return out;
}

// swscale's direct converter leaves the last 1 to 7 columns of rows 16n + 1 .. 16n + 7 wide
// unwritten; every width comes out whole, at the stream's size and scaled to such a width, after
// a frame of another picture has filled the reused buffer.
TEST_F(VideoTextureTest, RowsOfEveryWidthAreConvertedToTheirLastPixel) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    struct Case {
        const char* size;
        int w, h;            // the stream's
        int drawnW, drawnH;  // 0: the stream's size
    } cases[] = {
        {"100x64", 100, 64, 0, 0}, {"54x32", 54, 32, 0, 0},        {"118x40", 118, 40, 0, 0},
        {"96x64", 96, 64, 0, 0},   {"320x240", 320, 240, 100, 60}, {"320x240", 320, 240, 150, 90},
    };
    // Each size's clip, and ffmpeg's frame at 0.6 s of each case, from one ffmpeg run each.
    const auto clipOf = [&](const Case& c) { return dir.file(std::string("clip") + c.size + ".mp4"); };
    std::vector<std::pair<std::string, std::string>> clips;
    std::vector<kytest::FrameAsked> asked;
    for (const Case& c : cases) {
        if (clips.empty() || clips.back().second != c.size) clips.emplace_back(clipOf(c), c.size);
        const Vec2i size = c.drawnW > 0 ? Vec2i(c.drawnW, c.drawnH) : Vec2i(c.w, c.h);
        asked.push_back({clipOf(c), 0.6, size.x, size.y, c.drawnW > 0, 0, {}});
    }
    ASSERT_TRUE(kytest::makeTestsrcClips(clips, "25", "1"));
    const std::vector<std::vector<uint8_t>> references = kytest::ffmpegFramesRGBA(asked);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Vec2i size = c.drawnW > 0 ? Vec2i(c.drawnW, c.drawnH) : Vec2i(c.w, c.h);
        SCOPED_TRACE(std::string(c.size) + " at " + std::to_string(size.x) + "x" + std::to_string(size.y));
        VideoSourceProvider provider(clipOf(c), nullptr);
        provider.setDrawnSize(c.drawnW, c.drawnH);
        ASSERT_EQ(provider.frameSize(), size);
        GLTexture texture;
        for (const double at : {0.0, 0.6}) {
            ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(at, 25.0)));
            ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        }
        const std::vector<uint8_t>& reference = references[i];
        ASSERT_FALSE(reference.empty());
        const std::vector<uint8_t> shown = kytest::readTextureRGBA(texture.id, size.x, size.y);
        EXPECT_GE(kytest::psnr(shown, reference), 30.0);
        EXPECT_GE(kytest::psnr(lastColumns(shown, size.x, 8), lastColumns(reference, size.x, 8)), 28.0);
    }
}

// The same clip read frame by frame with and without decoding ahead: the same frames, byte for byte.
TEST_F(VideoDecodeTest, DecodingAheadGivesTheSameFramesAsDecodingInPlace) {
    VideoSourceProvider plain(mClip, nullptr);
    const std::vector<Shown> reference = readForward(plain, 0, 55);  // past the last frame (49)
    EXPECT_DOUBLE_EQ(reference.back().seconds, 49 / 25.0);
    for (const int frames : {1, 2, 3}) {
        VideoSourceProvider ahead(mClip, nullptr);
        ahead.setDecodeAhead(frames);
        EXPECT_FALSE(ahead.decodingAhead());
        expectSame(readForward(ahead, 0, 30), std::vector<Shown>(reference.begin(), reference.begin() + 30),
                   "ahead " + std::to_string(frames));
        EXPECT_TRUE(ahead.decodingAhead());
        expectSame(readForward(ahead, 30, 25), std::vector<Shown>(reference.begin() + 30, reference.end()),
                   "ahead " + std::to_string(frames) + ", the end");
        EXPECT_EQ(ahead.readerStarts(), plain.readerStarts());
        // The pictures of the frames read on came converted by the worker.
        EXPECT_GE(ahead.aheadPicturesTaken(), 40);
    }
}

TEST_F(VideoDecodeTest, DecodingAheadTurnedOffKeepsTheFrameAndRestartsOnlyWhenReadOnward) {
    VideoSourceProvider plain(mClip, nullptr);
    const std::vector<Shown> reference = readForward(plain, 0, 40);
    VideoSourceProvider ahead(mClip, nullptr);
    ahead.setDecodeAhead(2);
    std::vector<Shown> frames = readForward(ahead, 0, 20);
    const int starts = ahead.readerStarts();
    EXPECT_TRUE(ahead.decodingAhead());
    ahead.setDecodeAhead(0);
    EXPECT_FALSE(ahead.decodingAhead());
    // The frame shown stays, and nothing is decoded until the reader moves on.
    EXPECT_EQ(ahead.readerStarts(), starts);
    EXPECT_DOUBLE_EQ(shownBy(ahead).seconds, 19 / 25.0);
    EXPECT_FALSE(ahead.readFrame(nullptr, TimeUnit(int64_t{19}, 25.0)));
    EXPECT_EQ(ahead.readerStarts(), starts);
    // Onward, the reader starts again once at the right place: the frames go on unchanged.
    const std::vector<Shown> rest = readForward(ahead, 20, 20);
    EXPECT_EQ(ahead.readerStarts(), starts + 1);
    frames.insert(frames.end(), rest.begin(), rest.end());
    expectSame(frames, reference, "switched off at frame 19");
    // On again mid-way: still the same frames.
    VideoSourceProvider again(mClip, nullptr);
    std::vector<Shown> both = readForward(again, 0, 10);
    again.setDecodeAhead(3);
    const std::vector<Shown> after = readForward(again, 10, 30);
    both.insert(both.end(), after.begin(), after.end());
    expectSame(both, reference, "switched on at frame 10");
}

TEST_F(VideoDecodeTest, SeeksWhileDecodingAheadLandOnTheAskedFrame) {
    VideoSourceProvider plain(mClip, nullptr);
    VideoSourceProvider ahead(mClip, nullptr);
    ahead.setDecodeAhead(2);
    // Forward runs broken by jumps back and far ahead.
    for (const int frame : {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 7, 40, 41, 42, 43, 44, 10, 11, 12, 13, 49, 48}) {
        plain.readFrame(nullptr, TimeUnit(static_cast<int64_t>(frame), 25.0));
        ahead.readFrame(nullptr, TimeUnit(static_cast<int64_t>(frame), 25.0));
        const Shown a = shownBy(ahead);
        const Shown p = shownBy(plain);
        EXPECT_DOUBLE_EQ(a.seconds, frame / 25.0) << frame;
        EXPECT_TRUE(a.pixels == p.pixels) << frame;
    }
}

}  // namespace

// A clip's time 0 is its picture's start, whatever its timestamps: a file starting late plays at
// once, an edit list's hidden start stays hidden, and a picture starting after its sound plays at
// once too, frame by frame as ffmpeg decodes them; the sound counts from the same start (what lies
// before the picture cut).
TEST(VideoStartTimeTest, AClipCountsFromItsPicturesStartAsFfmpegDecodesIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string picture = dir.file("picture.mp4");
    const std::string sound = dir.file("sound.m4a");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=30:duration=1.5 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 picture + "' -f lavfi -i sine=frequency=440:duration=1.5 -c:a aac '" + sound + "'"),
              0);
    struct Case {
        const char* name;
        const char* options;  // how ffmpeg writes the two streams into the clip
        bool pictureLate;     // the picture starts 1 s after the sound, which is cut there
        double seconds;       // the clip's length from its picture's start
    };
    const std::vector<Case> cases{
        {"timestamps from 0", "-c copy", false, 1.5},
        {"timestamps from 1.5 s", "-c copy -output_ts_offset 1.5", false, 1.5},
        {"an edit list hiding 0.5 s", "-c:v libx264 -pix_fmt yuv420p -c:a copy -output_ts_offset -0.5", false, 1.0},
        {"the picture 1 s after the sound", "-itsoffset 1.0", true, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = dir.file(std::string("clip") + std::to_string(&c - cases.data()) + ".mp4");
        const std::string inputs = c.pictureLate ? std::string(c.options) + " -i '" + picture + "' -i '" + sound +
                                                       "' -map 0:v -map 1:a -c copy"
                                                 : "-i '" + picture + "' -i '" + sound + "' " + c.options;
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y " + inputs + " '" + clip + "'"), 0);
        std::vector<int> all(45);
        for (int i = 0; i < 45; ++i) all[static_cast<size_t>(i)] = i;
        const std::map<int, std::vector<uint8_t>> decoded = kytest::ffmpegFrames(clip, all, "rgba");
        const int frames = static_cast<int>(decoded.size());
        ASSERT_EQ(frames, static_cast<int>(std::llround(c.seconds * 30)));

        VideoSourceProvider provider(clip, nullptr);
        ASSERT_TRUE(provider.isValid());
        EXPECT_NEAR(provider.getMetadata().duration, c.seconds, 0.002);
        std::vector<int> shown, expected;
        for (int n = 0; n < frames; ++n) {
            provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(n), 30.0));
            shown.push_back(kytest::nearestFrame(shownBy(provider).pixels, decoded));
            expected.push_back(n);
        }
        EXPECT_EQ(shown, expected);

        // The sound under the picture lasts from the picture's start to its own end: of a sound
        // 1 s before the picture, its last 0.5 s.
        Orrin::Audio::AudioFFmpegReader reader(clip);
        ASSERT_GT(reader.sampleRate, 0.0);
        const double heard = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
        EXPECT_NEAR(heard, c.pictureLate ? 0.5 : c.seconds, 0.03);
    }
}
