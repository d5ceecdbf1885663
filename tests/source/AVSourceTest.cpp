/*
 * Checks how a source turns a layer's time into a position in its media, how it loads, copies and
 * reports broken media, and which pixels end up in its GL texture. The time tests work on numbers
 * alone: made-up metadata goes into the harness's settings, and the harness is asked which
 * position a layer time needs. The GL tests go further: update() chooses and uploads a frame for a
 * layer and a time, and readBack() fetches it for comparison with ffmpeg's frames or known
 * colours. Attributes, playback, drawn size and the shared layer's stretch must be set before the
 * position is asked or update() runs, because they decide the result.
 */
#include "source/AVSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SourceHarness.h"
#include "comp/RenderAVLayer.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderManager.h"
#include "source/FaceLandmarkFunctions.h"
#include "source/ImageLoader.h"
#include "source/MediaFixtures.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/WyReplaceableAssetInfo.h"
#include "text/TextSourceProvider.h"

using namespace Orrin::Core;

namespace {

using kytest::SourceHarness;

// A file that exists and whose metadata the settings already hold, as a probe would leave it.
std::string fakeVideo(SourceHarness& h, const kytest::TempDir& dir, const std::string& name, double seconds, double fps,
                      double rotation = 0) {
    const std::string path = dir.file(name);
    // The text is no video, so width, height, rate and length can come only from the metadata
    // registered below. That registration has to happen before a source is made from the path,
    // which is why the path is returned last.
    kytest::writeText(path, "stand-in");
    // The picture is 64 x 48, deliberately not square, so that a quarter turn shows up as swapped
    // sides.
    VideoSourceMetadata m;
    m.hasVideo = true;
    m.width = 64;
    m.height = 48;
    m.frameRate = fps;
    m.duration = seconds;
    m.rotation = rotation;
    h.settings()->addVideoSourceMetadata(path, m);
    return path;
}

// Builds the replace attributes for one case. A negative clipEnd stands for the end of the media,
// and -1 for both ends leaves the media unclipped: attribute(1, -1, -1) loops over the full
// length, while attribute(1, 2, 5) loops over the three seconds from 2 to 5.
WyReplaceableAssetInfo attribute(int loop, double clipStart, double clipEnd) {
    WyReplaceableAssetInfo a(0.0f);
    a.loop = loop;
    a.clipStart = clipStart;
    a.clipEnd = clipEnd;
    return a;
}

// Each case makes a source, sets loop, clip and playback, and asks for the position at one layer
// time. Looping wraps the time within the clip, a source that does not loop holds at the clip's
// end, and playback counts from the end backwards.
TEST(AVSourceTimeTest, LayerTimeToSourcePosition) {
    SourceHarness h;
    kytest::TempDir dir;
    const std::string tenSeconds = fakeVideo(h, dir, "ten.mp4", 10.0, 30.0);
    const std::string pictures = dir.file("p.png");
    // One opaque-enough 2 x 2 picture of four bytes a pixel is sufficient, since the expected
    // results are positions and no pixel is looked at.
    const std::vector<uint8_t> pixel(2 * 2 * 4, 200);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(pixel.data(), 2, 2, 8, pictures));
    // The same file ten times gives a sequence of length ten; its entries are told apart by index
    // alone.
    const std::vector<std::string> tenFiles(10, pictures);

    // For a video the expected value is in seconds, for a sequence it is a file index from 0 to 9.
    // With clip 2-5 at 7 s, looping gives 7 mod 3 = 1, so 2 + 1 = 3, and with playback 5 - 1 = 4;
    // without looping 2 + 7 = 9 is held at 5. The 60 fps looping case gives 4 * 60 / 30 = 8.
    // Sequence playback gives 10 minus the frame number, held at 9: frames 0 and 1 both give 9,
    // frame 2 gives 8.
    struct Case {
        const char* what;
        bool sequence;
        double frameRate;
        WyReplaceableAssetInfo attr;
        bool playback;
        double layerTime;
        double expected;
    } cases[] = {
        // Video: the speed factor applies to looping sources only.
        {"60 fps over 30, not looping", false, 60, attribute(0, -1, -1), false, 4.0, 4.0},
        {"60 fps over 30, looping", false, 60, attribute(1, -1, -1), false, 4.0, 8.0},
        {"clip 2-5 looping", false, 0, attribute(1, 2, 5), false, 7.0, 3.0},
        {"clip 2-5 not looping", false, 0, attribute(0, 2, 5), false, 7.0, 5.0},
        {"clip 2-5 looping, playback", false, 0, attribute(1, 2, 5), true, 7.0, 4.0},
        {"clip end below 0 is the full length", false, 0, attribute(0, 1, -1), false, 30.0, 10.0},
        {"clip start beyond the length", false, 0, attribute(0, 12, -1), false, 3.0, 10.0},
        // Ten pictures at 10 fps: the file index.
        {"sequence at 5 s", true, 10, attribute(0, -1, -1), false, 5.0, 9.0},
        {"sequence looping at 1 s", true, 10, attribute(1, -1, -1), false, 1.0, 0.0},
        {"sequence looping at 1.25 s", true, 10, attribute(1, -1, -1), false, 1.25, 2.0},
        {"sequence playback at 0 s", true, 10, attribute(0, -1, -1), true, 0.0, 9.0},
        {"sequence playback at 0.1 s", true, 10, attribute(0, -1, -1), true, 0.1, 9.0},
        {"sequence playback at 0.2 s", true, 10, attribute(0, -1, -1), true, 0.2, 8.0},
        {"sequence playback and loop at 1.2 s", true, 10, attribute(1, -1, -1), true, 1.2, 8.0},
        // Without a frame rate of its own a sequence plays at the template's 25 fps.
        {"sequence at the template rate", true, 0, attribute(0, -1, -1), false, 0.2, 5.0},
    };
    for (const Case& c : cases) {
        // A new source for each case keeps loop, clip and playback of one case from reaching the
        // next. A frame rate of 0 sets no rate for the source.
        AVSource* source = c.sequence ? h.make(tenFiles, c.frameRate) : h.make(tenSeconds, c.frameRate);
        ASSERT_TRUE(source->isValid()) << c.what;
        EXPECT_EQ(source->fileType(), c.sequence ? AVSource::FileTypeImageSequence : AVSource::FileTypeVideo);
        source->setSourceExtraAttribute(c.attr);
        source->setPlayback(c.playback);
        EXPECT_NEAR(h.needed(source, c.layerTime), c.expected, 1e-9) << c.what;
    }
    // A still picture always needs position 0; the offset time is added to the layer's time.
    EXPECT_EQ(h.needed(h.make(pictures, 0.0), 3.0), 0.0);
    // Without loop or clip the sum 2.0 + 1.5 is the position itself.
    AVSource* offset = h.make(tenSeconds, 0.0);
    offset->setOffsetTime(1.5);
    EXPECT_NEAR(h.needed(offset, 2.0), 3.5, 1e-9);
}

// A layer of negative stretch runs its pictures backwards: a time on a frame boundary belongs to
// the frame before it (the time is taken 1e-5 s earlier and floored), where a forward layer shows
// the frame that starts there.
TEST(AVSourceTimeTest, BackwardLayerTakesTheFrameBeforeABoundary) {
    SourceHarness h;
    kytest::TempDir dir;
    const std::string pictures = dir.file("p.png");
    const std::vector<uint8_t> pixel(2 * 2 * 4, 200);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(pixel.data(), 2, 2, 8, pictures));
    const std::vector<std::string> tenFiles(10, pictures);
    // Both results are file indices. At 0.2 s the forward layer takes floor(2.0) = 2, the backward
    // one floor(1.9999) = 1; at 0.25 s both floor to 2. Looping at 1.0 s wraps frame 10 to 0
    // forward, while backward frame 9 has not wrapped yet. With playback the earlier frame is then
    // mirrored: at 0.3 s forward gives 10 - 3 = 7 and backward 10 - 2 = 8. At 0 s the step back
    // would fall before the first file, and 0 is held.
    struct Case {
        int loop;
        bool playback;
        double seconds;
        double forward;
        double backward;
    } cases[] = {
        {0, false, 0.0, 0, 0},  {0, false, 0.2, 2, 1},  {0, false, 0.25, 2, 2}, {0, false, 0.5, 5, 4},
        {0, false, 0.99, 9, 9}, {0, false, 1.0, 9, 9},  {0, false, 3.0, 9, 9},  {1, false, 1.0, 0, 9},
        {1, false, 1.2, 2, 1},  {1, false, 1.25, 2, 2}, {0, true, 0.1, 9, 9},   {0, true, 0.2, 8, 9},
        {0, true, 0.3, 7, 8},   {1, true, 1.0, 9, 1},
    };
    for (const Case& c : cases) {
        for (const double stretch : {1.0, -1.0}) {
            // The direction belongs to the layer, not to the source, so it is set on the harness's
            // layer before the position is asked.
            h.layer->setStretch(stretch);
            AVSource* source = h.make(tenFiles, 10.0);
            source->setSourceExtraAttribute(attribute(c.loop, -1, -1));
            source->setPlayback(c.playback);
            EXPECT_EQ(h.needed(source, c.seconds), stretch < 0 ? c.backward : c.forward)
                << "stretch " << stretch << " at " << c.seconds << " s, loop " << c.loop << ", playback " << c.playback;
        }
    }
    h.layer->setStretch(1.0);
}

// Each kind of failure has its own message: no file at all, a picture that cannot be decoded, a
// video that cannot be probed, and a GIF whose signature is right but which holds nothing more.
// The source is still created in each case, so callers have to ask isValid() instead of testing
// the pointer.
TEST(AVSourceLoadTest, MissingAndBrokenMediaLogAndStayInvalid) {
    SourceHarness h;
    kytest::TempDir dir;
    kytest::writeText(dir.file("broken.jpg"), "no picture in here");
    kytest::writeText(dir.file("broken.mp4"), "no video in here");
    kytest::writeText(dir.file("broken.gif"), "GIF89a but nothing else");
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {{dir.file("missing.mp4"), "File not found: " + dir.file("missing.mp4")},
                 {dir.file("broken.jpg"), "Could not open file: " + dir.file("broken.jpg")},
                 {dir.file("broken.mp4"), "Unsupported file:" + dir.file("broken.mp4")},
                 {dir.file("broken.gif"), "Gif(" + dir.file("broken.gif") + ") not valid"}};
    for (const Case& c : cases) {
        // Declared outside the lambda because the source made while the log is captured is
        // examined afterwards.
        AVSource* source = nullptr;
        const std::string log = kytest::captureLog([&] { source = h.make(c.path, 0.0); });
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(source->isValid()) << c.path;
        EXPECT_EQ(h.manager->source(source->key()), source);  // registered all the same
        EXPECT_EQ(source->sourceDuration().seconds(), 0.0);
        // An invalid source must add no entry at all for its file, not even an empty list of
        // times, or the map would not stay empty.
        std::map<std::string, std::vector<double>> needed;
        source->generateSourceTime(h.layer.get(), TimeUnit(1.0, 25.0), needed);
        EXPECT_TRUE(needed.empty());
    }
    // Picture bytes that are no picture leave a valid source of size 0 x 0.
    const unsigned char junk[] = {1, 2, 3, 4};
    // Bytes in memory are treated differently from a broken file: isValid() stays true, so the
    // size is the sign that there is no picture.
    AVSource* bytes = h.make(junk, static_cast<uint64_t>(sizeof(junk)));
    EXPECT_TRUE(bytes->isValid());
    EXPECT_EQ(bytes->width(false), 0);
    EXPECT_EQ(bytes->fileType(), AVSource::FileTypeImage);
}

// Angles above 45 up to 135, and above 225 up to 315, count as a quarter turn and swap the sides;
// the limits 45 and 225 themselves do not. So 46 degrees makes the 64 x 48 video 48 x 64, while
// 136 leaves it as it is. A negative angle is taken round the circle: -90 acts like 270.
TEST(AVSourceLoadTest, RotationFoldsToQuarterTurns) {
    SourceHarness h;
    kytest::TempDir dir;
    struct Case {
        double degrees;
        bool swapped;
    } cases[] = {{0, false},   {45, false}, {46, true},  {90, true},  {135, true},  {136, false},
                 {225, false}, {226, true}, {270, true}, {315, true}, {316, false}, {-90, true}};
    int n = 0;
    for (const Case& c : cases) {
        // The metadata is registered by path, so each angle needs a file name of its own.
        const std::string path = fakeVideo(h, dir, "r" + std::to_string(n++) + ".mp4", 2.0, 25.0, c.degrees);
        AVSource* source = h.make(path, 0.0);
        ASSERT_TRUE(source->isValid());
        EXPECT_EQ(source->width(false), c.swapped ? 48 : 64) << c.degrees;
        EXPECT_EQ(source->height(false), c.swapped ? 64 : 48) << c.degrees;
    }
}

// The unit of a duration depends on the media: a video keeps its own rate and seconds, a picture
// is one frame, and a sequence is one frame for each file at the template's 25 fps when it has no
// rate of its own.
TEST(AVSourceLoadTest, DurationsRatesAndAnimation) {
    SourceHarness h;
    kytest::TempDir dir;
    AVSource* video = h.make(fakeVideo(h, dir, "v.mp4", 4.0, 30.0), 0.0);
    EXPECT_DOUBLE_EQ(video->sourceDuration().seconds(), 4.0);
    EXPECT_DOUBLE_EQ(video->sourceDuration().fps(), 30.0);
    EXPECT_DOUBLE_EQ(video->originalFrameRate(), 30.0);
    EXPECT_TRUE(video->hasAnimatedSource());
    // A clip shortens the reported duration to its own span, 2.5 - 1.0 = 1.5 s, though the file
    // still lasts 4 s.
    video->setSourceExtraAttribute(attribute(0, 1.0, 2.5));
    EXPECT_DOUBLE_EQ(video->sourceDuration().seconds(), 1.5);

    const std::string png = dir.file("one.png");
    const std::vector<uint8_t> pixel(4, 255);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(pixel.data(), 1, 1, 4, png));
    AVSource* picture = h.make(png, 0.0);
    EXPECT_EQ(picture->sourceDuration().frame(), 1);
    EXPECT_FALSE(picture->hasAnimatedSource());
    // The length comes from the number of list entries, so naming one file three times counts as
    // three frames and as animated.
    AVSource* sequence = h.make(std::vector<std::string>{png, png, png}, 0.0);
    EXPECT_EQ(sequence->sourceDuration().frame(), 3);
    EXPECT_DOUBLE_EQ(sequence->sourceDuration().fps(), 25.0);
    EXPECT_TRUE(sequence->hasAnimatedSource());
    AVSource* solid = h.make(Color(1, 0, 0, 1), 8, 4);
    EXPECT_FALSE(solid->hasAnimatedSource());
    EXPECT_EQ(solid->width(false), 8);

    // A sequence record with size and rate is valid without any file.
    VideoSequenceData data;
    data.width = 32;
    data.height = 16;
    data.fps = 10;
    // Neither file is written to disk. The lengths in the record add up to 2 + 3 = 5 s, and the
    // later request for 7 s is held at that end.
    data.list = {{dir.file("a.mp4"), 2.0}, {dir.file("b.mp4"), 3.0}};
    AVSource* clips = h.make(data, static_cast<VideoSequenceDelegate*>(nullptr));
    EXPECT_TRUE(clips->isValid());
    EXPECT_EQ(clips->fileType(), AVSource::FileTypeVideoSequence);
    EXPECT_DOUBLE_EQ(clips->sourceDuration().seconds(), 5.0);
    EXPECT_NEAR(h.needed(clips, 7.0), 5.0, 1e-9);
    AVSource* none = nullptr;
    // The empty record has neither clips nor a size or rate set here, the opposite of the record
    // above, and is refused with a log message.
    const std::string log =
        kytest::captureLog([&] { none = h.make(VideoSequenceData(), static_cast<VideoSequenceDelegate*>(nullptr)); });
    EXPECT_FALSE(none->isValid());
    EXPECT_NE(log.find("Video sequence invalid :"), std::string::npos);
}

TEST(AVSourceLoadTest, CopiesNewFilesAndPlayback) {
    SourceHarness h;
    kytest::TempDir dir;
    // Rotation, frame rate, offset, loop, clip and JSON are all given values that differ from the
    // defaults, so a value that the copy failed to take over would be noticed.
    AVSource* original = h.make(fakeVideo(h, dir, "v.mp4", 4.0, 30.0, 90), 12.0);
    original->setOffsetTime(0.5);
    original->setSourceExtraAttribute(attribute(1, 1.0, 3.0));
    original->setConfigJson("{\"k\":1}");
    // Copying registers the new source with the same manager under a key of its own; it does not
    // share the original's entry.
    auto* copy = new AVSource(*original);
    EXPECT_NE(copy->key(), original->key());
    EXPECT_EQ(h.manager->source(copy->key()), copy);
    EXPECT_EQ(copy->mainFile(), original->mainFile());
    EXPECT_TRUE(copy->isValid());
    EXPECT_EQ(copy->width(false), 48);  // the rotation is found again
    EXPECT_DOUBLE_EQ(copy->frameRate(), 12.0);
    EXPECT_EQ(copy->getConfigJson(), "{\"k\":1}");
    EXPECT_EQ(copy->sourceExtraAttribute().loop, 1);
    // The copy was not made through the harness, so the layer has to be attached to it here before
    // positions are compared.
    copy->useThisSource(h.layer.get());
    EXPECT_NEAR(h.needed(copy, 2.0), h.needed(original, 2.0), 1e-9);

    // A new file resets the replace attributes and loads again.
    const std::string other = fakeVideo(h, dir, "w.mp4", 8.0, 25.0);
    // The clip and loop belonged to the old file and must not cut the new one: left in place, 1-3
    // would report 2 s instead of 8. The width goes back to 64 because this file has no rotation.
    copy->setMainMediaFile(other);
    EXPECT_EQ(copy->width(false), 64);
    EXPECT_EQ(copy->sourceExtraAttribute().loop, 0);
    EXPECT_FALSE(copy->sourceExtraAttribute().clipEnabled());
    EXPECT_DOUBLE_EQ(copy->sourceDuration().seconds(), 8.0);

    // Playback set twice keeps the last time; a change forgets it.
    copy->setPlayback(false);
    // The offset of 0.5 s survives the change of file, giving 1.0 + 0.5. The copied rate of 12 fps
    // does not alter the position, because looping was reset.
    EXPECT_NEAR(h.needed(copy, 1.0), 1.5, 1e-9);
    copy->setPlayback(true);
    // Playback mirrors the same position within the new length: 8 - 1.5 = 6.5.
    EXPECT_NEAR(h.needed(copy, 1.0), 6.5, 1e-9);
    EXPECT_DOUBLE_EQ(copy->lastTime().seconds(), -1.0);
}

TEST(AVSourceLoadTest, FaceGraphNeedsTheLibraryAndReportsAFailedStart) {
    SourceHarness h;
    AVSource* source = h.make(Color(0, 0, 0, 1), 2, 2);
    source->addFaceLandmarkDetection(true, 1);
    EXPECT_EQ(source->faceLandmarkGraph(), 0);  // no library: no graph, nothing else changes

    // Static variables can be used in the lambdas below without being captured, and a lambda that
    // captures nothing can still be stored as a plain function pointer.
    static int destroyed = 0;
    static bool startResult = false;
    FaceLandmarkFunctions fake;
    // The handle carries the requested count, so 42 later proves both that the count of 2 was
    // passed on and that the source kept this graph.
    fake.createGraph = [](bool, int count) -> int64_t { return 40 + count; };
    fake.startGraph = [](int64_t, void*) { return startResult; };
    fake.processPixelBuffer = [](int64_t, const unsigned char*, int, int) {};
    fake.stopGraph = [](int64_t) {};
    fake.destroyGraph = [](int64_t) { ++destroyed; };
    FaceLandmarkFunctions::install(&fake);
    const std::string log = kytest::captureLog([&] { source->addFaceLandmarkDetection(true, 2); });
    EXPECT_NE(log.find("Start face detection failed!"), std::string::npos);
    // When the start fails, the graph just created must be destroyed and its handle dropped.
    // Otherwise it would leak, and the source would appear to have detection running.
    EXPECT_EQ(source->faceLandmarkGraph(), 0);
    EXPECT_EQ(destroyed, 1);
    startResult = true;
    // A failed start does not block another attempt. The destroy count stays at 1 until the graph
    // is removed, which brings it to 2.
    source->addFaceLandmarkDetection(true, 2);
    EXPECT_EQ(source->faceLandmarkGraph(), 42);
    source->removeFaceLandmarkDetection();
    EXPECT_EQ(source->faceLandmarkGraph(), 0);
    EXPECT_EQ(destroyed, 2);
    // The functions are installed for the whole process, so they are taken out again before later
    // tests run.
    FaceLandmarkFunctions::install(nullptr);
}

// ---- with GL ----

class AVSourceGLTest : public kytest::GLTest {
protected:
    // The source's texture as R, G, B, A rows top first, of the source's size or of w x h.
    static std::vector<uint8_t> readBack(AVSource* source, int w = 0, int h = 0) {
        const GLTexture texture = source->glTexture();
        // An explicit size is needed when the texture is smaller than the source says, as with a
        // video uploaded at its drawn size, because width() and height() keep reporting the
        // media's size.
        if (w <= 0 || h <= 0) {
            w = source->width(false);
            h = source->height(false);
        }
        std::vector<uint8_t> rows = kytest::readTextureRGBA(texture.id, w, h);
        // GL rows run bottom-up; a texture with the flip flag holds the picture's top row first.
        return texture.flip ? rows : kytest::reverseRows(rows, w, h);
    }
    // A 320x240 testsrc clip of 2 s at 25 fps in dir, and a copy of it turned by 90 degrees.
    static void makeClips(kytest::TempDir& dir, std::string& clip, std::string& rotated) {
        clip = dir.file("testsrc.mp4");
        rotated = dir.file("rotated.mp4");
        // A failed ASSERT leaves only this function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop too and do not go on with missing clips.
        ASSERT_TRUE(kytest::makeTestsrcClip(clip, "320x240", "25", "2"));
        ASSERT_TRUE(kytest::makeRotatedCopy(clip, rotated, 90));
    }
};

TEST_F(AVSourceGLTest, VideoFramesAndRotationMatchFfmpeg) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::string clip;
    std::string rotated;
    ASSERT_NO_FATAL_FAILURE(makeClips(dir, clip, rotated));
    SourceHarness h;
    for (const std::string& path : {clip, rotated}) {
        AVSource* source = h.make(path, 0.0);
        ASSERT_TRUE(source->isValid());
        const bool turned = path == rotated;
        // ffmpeg's reference and the source are both compared upright, so the turned copy is
        // expected with its sides swapped.
        const int w = turned ? 240 : 320;
        const int ht = turned ? 320 : 240;
        EXPECT_EQ(source->width(false), w);
        EXPECT_EQ(source->height(false), ht);

        source->update(h.layer.get(), TimeUnit(1.0, 25.0), true);
        const std::vector<uint8_t> reference = kytest::ffmpegFrameRGBA(path, 1.0, w, ht);
        ASSERT_FALSE(reference.empty());
        // Decoding and colour conversion may differ slightly from ffmpeg's, so a minimum likeness
        // is asked for instead of equal bytes.
        EXPECT_GE(kytest::psnr(readBack(source), reference), 35.0) << path;
        // The same layer time again, also under a new offset, does no work.
        const TimeUnit shownAt = static_cast<VideoSourceProvider*>(source->provider())->getCurrentTimeStamp();
        source->setOffsetTime(0.5);
        // The time differs by half a millisecond and the offset would move the position to about
        // 1.5 s, yet the provider's time stamp has to stay where it was. The comparison is
        // therefore made on the layer's time, before the offset is added.
        source->update(h.layer.get(), TimeUnit(1.0005, 25.0), true);
        source->setOffsetTime(0.0);
        EXPECT_DOUBLE_EQ(source->provider()->getCurrentTimeStamp().seconds(), shownAt.seconds());

        // Fifty steps of one frame decode forward with one reader.
        for (int step = 0; step < 50; ++step) {
            source->update(h.layer.get(), TimeUnit(static_cast<int64_t>(step), 25.0), true);
        }
        auto* video = dynamic_cast<VideoSourceProvider*>(source->provider());
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->readerStarts(), 2);  // the read at 1 s, then the way back to 0

        // Past the end the last frame stays.
        source->update(h.layer.get(), TimeUnit(5.0, 25.0), true);
        EXPECT_GE(kytest::psnr(readBack(source), kytest::ffmpegFrameRGBA(path, 1.96, w, ht)), 35.0) << path;
    }
}

// Once every user says at what size it draws the picture, the video is scaled to the largest of
// them while its frame is converted (never above the stream's size, and only when that leaves at
// most a quarter of its pixels), and a rotated video is scaled before it is turned; a user that
// says nothing brings the stream's size back.
TEST_F(AVSourceGLTest, VideoIsUploadedAtTheSizeItsUsersDrawIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::string clip;
    std::string rotated;
    ASSERT_NO_FATAL_FAILURE(makeClips(dir, clip, rotated));
    SourceHarness h;
    for (const std::string& path : {clip, rotated}) {
        SCOPED_TRACE(path);
        const bool turned = path == rotated;
        const int w = turned ? 240 : 320;
        const int ht = turned ? 320 : 240;
        AVSource* source = h.make(path, 0.0);
        ASSERT_TRUE(source->isValid());
        RenderAVLayer other(h.manager.get());
        // With the 320 x 240 clip, half of each side gives 160 x 120, exactly a quarter of the
        // pixels, and is scaled. The third step asks for 80.0001 x 59.9999 and gets 80 x 60, so
        // sizes are rounded to the nearest pixel. 960 x 60 is cut to 320 x 60, again a quarter.
        // 160 x 180 would leave 37.5 percent, so the full frame is uploaded.
        struct Step {
            float drawnW, drawnH;  // what the harness's layer says, upright
            bool otherUses;        // a second user that says nothing
            int upW, upH;          // the upright picture uploaded
            double seconds;
        } steps[] = {
            {w * 0.5f, ht * 0.5f, false, w / 2, ht / 2, 1.0},
            {w * 0.5f, ht * 0.5f, true, w, ht, 1.0},  // the same frame, shown again at the stream's size
            {w * 0.25f + 0.0001f, ht * 0.25f - 0.0001f, false, w / 4, ht / 4, 1.2},
            {w * 3.0f, ht * 0.25f, false, w, ht / 4, 1.2},  // a side is never larger than the stream's
            {w * 0.5f, ht * 0.75f, false, w, ht, 1.2},      // more than a quarter left: not scaled
            {0.0f, 0.0f, false, w, ht, 1.4},                // taken back
        };
        // ffmpeg's frame of each step, from one run.
        std::vector<kytest::FrameAsked> asked;
        for (const Step& step : steps)
            asked.push_back({path, step.seconds, step.upW, step.upH, true, turned ? 3 : 0, {}});
        const std::vector<std::vector<uint8_t>> references = kytest::ffmpegFramesRGBA(asked);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const Step& step = steps[i];
            SCOPED_TRACE(std::to_string(step.upW) + "x" + std::to_string(step.upH));
            // The size and the set of users are settled before update(), which picks the upload
            // size from them. Several steps keep the time unchanged, so a change of size alone has
            // to bring a new upload.
            source->setDrawnSize(h.layer.get(), step.drawnW, step.drawnH);
            if (step.otherUses) {
                source->useThisSource(&other);
            } else {
                // In the first step this user was never attached, so removing an unknown user has
                // to be harmless.
                source->unuseThisSource(&other);
            }
            source->update(h.layer.get(), TimeUnit(step.seconds, 25.0), true);
            // The uploaded size is that of the stream before turning. For the rotated clip's first
            // step it is 160 x 120, while the upright picture is 120 x 160, hence the swapped
            // comparison.
            const Vec2i uploaded = source->uploadedFrameSize();
            EXPECT_EQ(turned ? uploaded.y : uploaded.x, step.upW);
            EXPECT_EQ(turned ? uploaded.x : uploaded.y, step.upH);
            // The source keeps the media's size for its users' arithmetic.
            EXPECT_EQ(source->width(false), w);
            EXPECT_EQ(source->height(false), ht);
            const std::vector<uint8_t>& reference = references[i];
            ASSERT_FALSE(reference.empty());
            // The texture is read at the uploaded size, not the source's. The limit is lower than
            // for unscaled frames because two different scalers are compared.
            EXPECT_GE(kytest::psnr(readBack(source, step.upW, step.upH), reference), 30.0);
        }
        // The second user ends with this round of the loop while the source lives on in the
        // manager, so it must not remain among the source's users.
        source->unuseThisSource(&other);
    }
}

TEST_F(AVSourceGLTest, GifSourceFollowsTheGifTiming) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("anim.gif");
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 6x4 xc:red xc:lime xc:blue '" + gif + "'"), 0);
    SourceHarness h;
    AVSource* source = h.make(gif, 0.0);
    ASSERT_TRUE(source->isValid());
    EXPECT_EQ(source->fileType(), AVSource::FileTypeGif);
    // A delay of 10 hundredths gives each frame 100 ms: 0.15 s falls in the second and 0.25 s in
    // the third. The last step goes back to 0.05 s, so the first frame has to be shown again after
    // later ones.
    struct Step {
        double seconds;
        uint8_t r, g, b;
    } steps[] = {{0.0, 255, 0, 0}, {0.15, 0, 255, 0}, {0.25, 0, 0, 255}, {0.05, 255, 0, 0}};
    for (const Step& s : steps) {
        source->update(h.layer.get(), TimeUnit(s.seconds, 25.0), true);
        const std::vector<uint8_t> rgba = readBack(source);
        // The size is checked with ASSERT because the first pixel is indexed right after it.
        ASSERT_EQ(rgba.size(), 6u * 4 * 4);
        EXPECT_EQ(rgba[0], s.r) << s.seconds;
        EXPECT_EQ(rgba[1], s.g) << s.seconds;
        EXPECT_EQ(rgba[2], s.b) << s.seconds;
    }
}

TEST_F(AVSourceGLTest, PicturesSequencesAndSolids) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    SourceHarness h;
    std::vector<std::string> files;
    const char* colours[] = {"red", "lime", "blue"};
    for (const char* colour : colours) {
        files.push_back(dir.file(std::string(colour) + ".png"));
        ASSERT_EQ(kytest::runCommand(std::string("convert -size 3x2 xc:") + colour + " PNG32:'" + files.back() + "'"),
                  0);
    }
    AVSource* sequence = h.make(files, 10.0);
    const uint8_t expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The order 0, 2, 1 includes a skip and a step back, so a source that could only advance to
    // the next picture would fail. At 10 fps, index / 10 is the start of that picture.
    for (const int index : {0, 2, 1}) {
        sequence->update(h.layer.get(), TimeUnit(index / 10.0, 25.0), true);
        EXPECT_DOUBLE_EQ(sequence->lastDataTime(), index);
        const std::vector<uint8_t> rgba = readBack(sequence);
        ASSERT_FALSE(rgba.empty());
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 3),
                  std::vector<uint8_t>(expected[index], expected[index] + 3));
    }

    // Run backwards (stretch -1), a time on a boundary shows the picture before it.
    h.layer->setStretch(-1.0);
    AVSource* backwards = h.make(files, 10.0);
    // At 10 fps a boundary such as 0.2 s falls just short of frame 2 and shows picture 1, while
    // 0.25 s lies inside frame 2. At 0.3 s the frame before the boundary is 2, the last picture,
    // so no holding at the end is needed.
    const struct {
        double seconds;
        int index;
    } boundaries[] = {{0.0, 0}, {0.1, 0}, {0.15, 1}, {0.2, 1}, {0.25, 2}, {0.3, 2}};
    for (const auto& b : boundaries) {
        backwards->update(h.layer.get(), TimeUnit(b.seconds, 25.0), true);
        EXPECT_DOUBLE_EQ(backwards->lastDataTime(), b.index) << b.seconds;
        const std::vector<uint8_t> rgba = readBack(backwards);
        ASSERT_FALSE(rgba.empty());
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 3),
                  std::vector<uint8_t>(expected[b.index], expected[b.index] + 3))
            << b.seconds;
    }
    h.layer->setStretch(1.0);

    // A picture given as bytes is decoded once.
    const std::vector<uint8_t> png = kytest::readBytes(files[2]);
    AVSource* bytes = h.make(png.data(), static_cast<uint64_t>(png.size()));
    EXPECT_EQ(bytes->width(false), 3);
    bytes->update(h.layer.get(), TimeUnit(0.0, 25.0), true);
    // The texture's id is kept to compare after an update at another time: a still picture must
    // not be uploaded into a new texture because the clock moved.
    const GLTexture first = bytes->glTexture();
    bytes->update(h.layer.get(), TimeUnit(1.0, 25.0), true);
    EXPECT_EQ(bytes->glTexture().id, first.id);
    EXPECT_EQ(readBack(bytes)[2], 255);

    AVSource* solid = h.make(Color(0.0f, 1.0f, 0.0f, 1.0f), 4, 2);
    solid->update(h.layer.get(), TimeUnit(0.0, 25.0), true);
    const std::vector<uint8_t> green = readBack(solid);
    ASSERT_EQ(green.size(), 4u * 2 * 4);
    // Each pixel is looked at, as a solid has to fill its whole area and not just the first row.
    for (size_t i = 0; i < green.size(); i += 4) {
        EXPECT_EQ(green[i + 1], 255);
        EXPECT_EQ(green[i], 0);
    }
}

TEST_F(AVSourceGLTest, FrameIsFreedOnceEveryUserReleasedIt) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string png = dir.file("p.png");
    ASSERT_EQ(kytest::runCommand("convert -size 2x2 xc:red PNG32:'" + png + "'"), 0);
    SourceHarness h;
    // Declared after the harness, so it is destroyed before the manager that holds the source; it
    // therefore has to be detached at the end of the test.
    RenderAVLayer second(h.manager.get());
    AVSource* source = h.make(png, 0.0);
    source->useThisSource(&second);
    source->update(h.layer.get(), TimeUnit(0.0, 25.0), true);
    // The manager's transparent texture is what a source returns while it holds no frame.
    // Comparing ids with it tells loaded from freed throughout this test.
    ASSERT_NE(source->glTexture().id, h.manager->transparentTexture().id);
    source->unload(h.layer.get());
    EXPECT_NEAR(source->lastTime().seconds(), 0.0, 1e-9);  // one user still needs it
    source->unload(h.layer.get());                         // a repeat changes nothing
    EXPECT_NEAR(source->lastTime().seconds(), 0.0, 1e-9);
    source->unload(&second);
    EXPECT_DOUBLE_EQ(source->lastTime().seconds(), -1.0);  // freed: the next update reloads
    EXPECT_EQ(source->glTexture().id, h.manager->transparentTexture().id);
    // An update by a user makes the source needed again.
    source->update(&second, TimeUnit(0.5, 25.0), true);
    EXPECT_NE(source->glTexture().id, h.manager->transparentTexture().id);
    // The update above was made for the second user, which needs the frame again. A release by the
    // harness's layer alone must leave it loaded.
    source->unload(h.layer.get());
    EXPECT_NEAR(source->lastTime().seconds(), 0.5, 1e-9);
    source->unuseThisSource(&second);
}

}  // namespace

namespace {

TEST_F(AVSourceGLTest, TextSourceDrawsItsDescriptionAndTakesTheTextRectangle) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    KY_REQUIRE_TOOLS(font);
    // Fonts are process-wide: the text finds its font file by name in the registry.
    ASSERT_TRUE(RenderSettings::loadFontFile(font));
    kytest::TempDir dir;
    const std::string description = dir.file("title.json");
    kytest::writeText(description, R"({"text_property": {"type": 3, "default": "Hello", "size": 48,
        "font_file": "DejaVuSans.ttf", "apply_fill": true, "fill": "#FFFFFFFF", "align": 2}})");
    SourceHarness h;
    AVSource* text = h.make(AVSource::TextDescription{description, false});
    ASSERT_TRUE(text->isValid());
    // The provider and the text rectangle read below exist only after an update, and the source's
    // size is taken from that rectangle with its fraction cut off.
    text->update(h.layer.get(), TimeUnit(0.0, 25.0), true);

    ASSERT_NE(text->getTextProvider(), nullptr) << "the source makes its provider on first use";
    const Rect rect = text->getTextProvider()->getTextRect();
    EXPECT_EQ(text->width(false), static_cast<int>(rect.width));
    EXPECT_EQ(text->height(false), static_cast<int>(rect.height));
    EXPECT_GT(text->width(false), 48) << "five letters at size 48";
    const Vec2 origin = text->getTextAnchorOffset(false);
    EXPECT_FLOAT_EQ(origin.x, rect.x);
    EXPECT_FLOAT_EQ(origin.y, rect.y);

    const std::vector<uint8_t> rgba = readBack(text);
    ASSERT_FALSE(rgba.empty());
    // Counts pixels whose alpha, the fourth byte of each, is above 128. The size divided by 4 is
    // the number of pixels and a further 20 makes 5 percent of them: fewer would mean a nearly
    // blank picture, while a count equal to all pixels would mean a filled box instead of letters.
    size_t ink = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) ink += rgba[i] > 128 ? 1 : 0;
    EXPECT_GT(ink, rgba.size() / 4 / 20) << "the glyphs cover part of the picture";
    EXPECT_LT(ink, rgba.size() / 4) << "and not all of it";

    // The same time again with nothing changed draws nothing new and keeps the texture.
    const GLTexture before = text->glTexture();
    text->update(h.layer.get(), TimeUnit(0.0, 25.0), true);
    EXPECT_EQ(text->glTexture().id, before.id);
}

}  // namespace
