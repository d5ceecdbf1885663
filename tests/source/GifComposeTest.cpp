#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "source/GifSourceProvider.h"
#include "source/MediaFixtures.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// ImageMagick's coalesced frames of a GIF, R, G, B, A rows top first, one buffer a frame. A hole
// that ImageMagick clears keeps its colour under alpha 0; the canvas's transparent is 0, so fully
// transparent pixels are written as 0, 0, 0, 0.
std::vector<std::vector<uint8_t>> coalesced(const std::string& gif, const kytest::TempDir& dir, int frames) {
    std::vector<std::vector<uint8_t>> out;
    if (kytest::runCommand("convert '" + gif + "' -coalesce -background none -alpha background +adjoin -depth 8 '" +
                           dir.file("co-%d.rgba") + "'") != 0) {
        return out;
    }
    for (int i = 0; i < frames; ++i) out.push_back(kytest::readBytes(dir.file("co-" + std::to_string(i) + ".rgba")));
    return out;
}

std::vector<uint8_t> canvasOf(GifSourceProvider& provider) {
    unsigned char* data = provider.getCurrentFrameData();
    if (!data) return {};
    std::vector<uint8_t> rgba(
        data, data + static_cast<size_t>(provider.getMetadata().width) * provider.getMetadata().height * 4);
    std::free(data);
    return rgba;
}

// The NETSCAPE2.0 loop count stored in a GIF file (-1 without one).
int storedLoopCount(const std::string& gif) {
    const std::vector<uint8_t> bytes = kytest::readBytes(gif);
    const size_t at = std::string(bytes.begin(), bytes.end()).find("NETSCAPE2.0");
    if (at == std::string::npos || at + 14 >= bytes.size()) return -1;
    return bytes[at + 13] | (bytes[at + 14] << 8);
}

class GifComposeTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("convert"); }
    kytest::TempDir dir;
};

TEST_F(GifComposeTest, FramesEqualImageMagickCoalesce) {
    struct Case {
        const char* name;
        const char* frames;  // convert arguments building the animation
        int frameCount;
        std::map<uint64_t, int32_t> timeMap;
        int64_t passMs;
        std::vector<int> order;  // the frames shown, in this order
    } cases[] = {
        // Delays 0, 50 and 0 hundredths; the middle frame is restored to the previous canvas.
        {"previous.gif",
         "-dispose None -delay 0 -size 16x12 xc:red -dispose Previous -delay 50 -page +2+3 -size 8x6 xc:blue "
         "-dispose None -delay 0 -page +9+5 -size 4x4 xc:lime -loop 2",
         3,
         {{0, 0}, {100, 1}, {600, 2}},
         700,
         {0, 1, 2, 1, 0, 2, 0, 2}},
        // A frame restored to the background, then a frame with transparent pixels over the hole.
        {"background.gif",
         "-dispose None -delay 10 -size 16x12 xc:red -dispose Background -delay 10 -page +2+3 -size 8x6 xc:blue "
         "-dispose None -delay 10 -page +0+0 ( -size 16x12 xc:none -fill yellow -draw \"rectangle 1,1,5,4\" )",
         3,
         {{0, 0}, {100, 1}, {200, 2}},
         300,
         {0, 1, 2, 1, 0, 2, 0, 2}},
        // Mixed disposal: a frame restored to the background (2), then two frames restored to the
        // previous canvas (3 and 4): the canvas with 2's hole, not the last frame that stayed.
        {"mixed.gif",
         "-dispose None -delay 10 -size 16x12 xc:red -dispose None -page +2+3 -size 8x6 xc:blue "
         "-dispose Background -page +6+2 -size 6x6 xc:lime "
         "-dispose Previous -page +5+1 ( -size 8x8 xc:none -fill yellow -draw \"rectangle 0,0,3,7\" ) "
         "-dispose Previous -page +8+6 -size 6x5 xc:magenta "
         "-dispose None -page +0+0 -size 4x4 xc:cyan",
         6,
         {{0, 0}, {100, 1}, {200, 2}, {300, 3}, {400, 4}, {500, 5}},
         600,
         {0, 1, 2, 3, 4, 5, 4, 3, 5, 0, 5, 2, 4}},
        // A frame restored to the background under an opaque frame that covers it and is itself
        // restored to the previous canvas: the hole is part of the canvas restored.
        {"covered.gif",
         "-dispose None -delay 10 -size 16x12 xc:red -dispose Background -page +4+2 -size 6x6 xc:lime "
         "-dispose Previous -page +3+1 -size 8x8 xc:blue -dispose None -page +0+0 -size 4x4 xc:cyan",
         4,
         {{0, 0}, {100, 1}, {200, 2}, {300, 3}},
         400,
         {0, 1, 2, 3, 0, 3, 1, 3}},
        // A first frame restored to the previous canvas goes back to the canvas before any frame.
        {"first_previous.gif",
         "-dispose Previous -delay 10 -page 8x8+1+1 ( -size 4x4 xc:none -fill red -draw \"rectangle 0,0,3,2\" ) "
         "-dispose None -page 8x8+4+4 -size 4x4 xc:blue",
         2,
         {{0, 0}, {100, 1}},
         200,
         {0, 1, 0, 1}},
    };
    // The frames are mapped onto a palette of their colours: left to quantize them itself,
    // ImageMagick takes seconds a frame; every colour used is in the palette, so nothing changes.
    const std::string palette = dir.file("palette.png");
    ASSERT_EQ(kytest::runCommand("convert xc:red xc:blue xc:lime xc:yellow xc:magenta xc:cyan xc:none +append '" +
                                 palette + "'"),
              0);
    for (const Case& c : cases) {
        const std::string gif = dir.file(c.name);
        std::string args = c.frames;
        for (size_t p = args.find('('); p != std::string::npos; p = args.find('(', p + 2)) args.replace(p, 1, "\\(");
        for (size_t p = args.find(')'); p != std::string::npos; p = args.find(')', p + 2)) args.replace(p, 1, "\\)");
        ASSERT_EQ(kytest::runCommand("convert " + args + " +dither -remap '" + palette + "' '" + gif + "'"), 0)
            << c.name;
        GifSourceProvider provider(gif, true);
        ASSERT_TRUE(provider.isValid()) << c.name;
        EXPECT_EQ(provider.getTimeMap(), c.timeMap) << c.name;
        const int stored = storedLoopCount(gif);
        const uint32_t loops = stored > 0 ? static_cast<uint32_t>(stored) + 1 : 1;
        EXPECT_EQ(provider.getLoops(), loops) << c.name;
        EXPECT_EQ(provider.getTotalMs(), c.passMs * loops) << c.name;
        EXPECT_EQ(provider.getMetadata().frameCount, c.frameCount * static_cast<int64_t>(loops));

        const auto reference = coalesced(gif, dir, c.frameCount);
        ASSERT_EQ(reference.size(), static_cast<size_t>(c.frameCount));
        // Forward, backward (recomposed from the start) and skipping frames all give the same pictures.
        for (const int frame : c.order) {
            ASSERT_TRUE(provider.readNextFrame(static_cast<int64_t>(frame))) << c.name << " frame " << frame;
            EXPECT_EQ(canvasOf(provider), reference[static_cast<size_t>(frame)]) << c.name << " frame " << frame;
        }
        EXPECT_FALSE(provider.readNextFrame(static_cast<int64_t>(c.order.back())));  // shown already
    }
}

// The frame whose span holds the time: a frame's own start shows it (as ffmpeg's fps filter picks).
TEST_F(GifComposeTest, TimeSelectsTheFrameWhoseSpanHoldsIt) {
    const std::string gif = dir.file("tenths.gif");
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 4x4 xc:red xc:lime xc:blue '" + gif + "'"), 0);
    GifSourceProvider provider(gif, true);
    ASSERT_EQ(provider.getLoops(), 1u);
    struct Step {
        double seconds;
        int frame;
    } steps[] = {{0.0, 0}, {0.099, 0}, {0.1, 1}, {0.199, 1}, {0.25, 2}, {10.0, 2}, {-1.0, 0}, {0.2, 2}};
    for (const Step& s : steps) {
        provider.readFrame(nullptr, TimeUnit(s.seconds, 30.0));
        EXPECT_EQ(provider.getCurrentFrame(), s.frame) << s.seconds;
    }
    EXPECT_DOUBLE_EQ(provider.getCurrentTimeStamp().seconds(), 0.2);
}

// A GIF that declares a small screen but a 20000 x 20000 frame, or a huge screen.
std::vector<uint8_t> withFrameSize(std::vector<uint8_t> bytes, int width, int height, bool screen) {
    size_t at = 6;  // logical screen descriptor
    if (!screen) {
        // The first image descriptor after the global colour table and extensions.
        const size_t tableSize = (bytes[10] & 0x80) ? 3u * (1u << ((bytes[10] & 7) + 1)) : 0;
        size_t p = 13 + tableSize;
        while (p < bytes.size() && bytes[p] == 0x21) {
            p += 2;
            while (p < bytes.size() && bytes[p] != 0) p += bytes[p] + 1;
            ++p;
        }
        at = p + 5;
    }
    bytes[at] = width & 0xFF;
    bytes[at + 1] = (width >> 8) & 0xFF;
    bytes[at + 2] = height & 0xFF;
    bytes[at + 3] = (height >> 8) & 0xFF;
    return bytes;
}

TEST_F(GifComposeTest, OversizedFramesAreRefusedBeforeDecoding) {
    const std::string small = dir.file("small.gif");
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 8x8 xc:red xc:blue '" + small + "'"), 0);
    const std::vector<uint8_t> bytes = kytest::readBytes(small);
    struct Case {
        const char* name;
        int width, height;
        bool screen;
    } cases[] = {{"frame.gif", 20000, 20000, false},
                 {"wide.gif", 16385, 1, false},
                 {"area.gif", 16384, 8193, false},
                 {"screen.gif", 20000, 20000, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> patched = withFrameSize(bytes, c.width, c.height, c.screen);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, patched.data(), patched.size()));
        for (const GifDecoder::ReadMode mode : {GifDecoder::ReadTiming, GifDecoder::ReadFrames}) {
            const auto start = std::chrono::steady_clock::now();
            std::string log = kytest::captureLog([&] {
                GifSourceProvider provider(path, mode);
                EXPECT_FALSE(provider.isValid()) << c.name;
                EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.05, 30.0)));
            });
            EXPECT_NE(log.find("refused"), std::string::npos) << c.name << log;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        }
    }
    // At the limit a frame is still accepted by the timing read.
    const std::vector<uint8_t> edge = withFrameSize(bytes, 16384, 8192, false);
    ASSERT_TRUE(kytest::writeBytes(dir.file("edge.gif"), edge.data(), edge.size()));
    GifSourceProvider timing(dir.file("edge.gif"), GifDecoder::ReadTiming);
    EXPECT_TRUE(timing.isValid());
}

TEST_F(GifComposeTest, TimingReadMatchesFullReadWithoutPixels) {
    const std::string gif = dir.file("timing.gif");
    ASSERT_EQ(kytest::runCommand("convert -delay 7 -size 6x5 xc:red -delay 0 xc:lime -delay 33 xc:blue -loop 3 '" +
                                 gif + "'"),
              0);
    GifSourceProvider full(gif, true);
    GifSourceProvider timing(gif, GifDecoder::ReadTiming);
    ASSERT_TRUE(timing.isValid());
    EXPECT_EQ(timing.getTimeMap(), full.getTimeMap());
    EXPECT_EQ(timing.getLoops(), full.getLoops());
    EXPECT_EQ(timing.getMetadata().frameCount, full.getMetadata().frameCount);
    EXPECT_DOUBLE_EQ(timing.getMetadata().duration, full.getMetadata().duration);
    // No pixels: no frame can be shown.
    EXPECT_FALSE(timing.readFrame(nullptr, TimeUnit(0.0, 30.0)));
    EXPECT_EQ(timing.getCurrentFrameData(), nullptr);
}

TEST_F(GifComposeTest, GifWithoutImageIsRefused) {
    // Header, a 2-colour global table and the trailer: a well-formed GIF holding no image.
    const uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x3B};
    const std::string path = dir.file("empty.gif");
    ASSERT_TRUE(kytest::writeBytes(path, bytes, sizeof(bytes)));
    for (const GifDecoder::ReadMode mode : {GifDecoder::ReadTiming, GifDecoder::ReadFrames}) {
        std::string log = kytest::captureLog([&] {
            GifSourceProvider provider(path, mode);
            EXPECT_FALSE(provider.isValid());
            EXPECT_TRUE(provider.getTimeMap().empty());
            EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.5, 30.0)));
            EXPECT_FALSE(provider.readNextFrame(nullptr));
        });
        EXPECT_NE(log.find("holds no image"), std::string::npos) << log;
    }
}

// Two graphic controls before one image: the last one holds, as ffmpeg reads it. The first one
// marks the image's only colour (blue) transparent, the second takes that back: the frame is blue.
TEST_F(GifComposeTest, TheLastGraphicControlBeforeAnImageHolds) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const uint8_t bytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  4, 0, 4, 0,
                             0xF0, 0,    0,                                   // a 4x4 screen, a 2-colour table
                             0,    0,    255,  255,  0,    0,                 // blue, red
                             0x21, 0xF9, 4,    0x01, 10,   0,    0, 0,        // delay 10 cs, colour 0 transparent
                             0x21, 0xF9, 4,    0x00, 10,   0,    0, 0,        // delay 10 cs, nothing transparent
                             0x2C, 0,    0,    0,    0,    4,    0, 4, 0, 0,  // the image: all 4x4 ...
                             2,    4,    0x84, 0x8F, 0x09, 0x05, 0,           // ... of colour 0
                             0x3B};
    const std::string path = dir.file("two-controls.gif");
    ASSERT_TRUE(kytest::writeBytes(path, bytes, sizeof(bytes)));
    const std::vector<uint8_t> reference = kytest::ffmpegFrame(path, 0, "rgba");
    ASSERT_EQ(reference.size(), 64u);
    ASSERT_EQ(std::vector<uint8_t>(reference.begin(), reference.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    GifSourceProvider provider(path, true);
    ASSERT_TRUE(provider.isValid());
    ASSERT_TRUE(provider.readNextFrame(int64_t{0}));
    EXPECT_EQ(canvasOf(provider), reference);
}

class GifTextureTest : public kytest::GLTest {};

TEST_F(GifTextureTest, CanvasUploadsTopRowFirst) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("tex.gif");
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 5x3 xc:red -page +1+1 -size 2x1 xc:blue '" + gif + "'"), 0);
    GifSourceProvider provider(gif, true);
    GLTexture texture;
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    for (const double t : {0.0, 0.15}) {
        ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(t, 30.0)));
        ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        EXPECT_TRUE(texture.flip);
        EXPECT_FALSE(provider.ownTexture());
        EXPECT_EQ(kytest::readTextureRGBA(texture.id, 5, 3), canvasOf(provider)) << t;
    }
    glDeleteTextures(1, &texture.id);
}

}  // namespace
