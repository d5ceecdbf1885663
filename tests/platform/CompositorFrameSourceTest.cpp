#include "platform/CompositorFrameSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "source/GifDecoder.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Offsets of the compressed data bytes of each image of a GIF (the sub-blocks' contents, their
// length bytes left out), found by walking its blocks.
std::vector<std::vector<size_t>> imageDataBytes(const std::vector<uint8_t>& gif) {
    std::vector<std::vector<size_t>> images;
    if (gif.size() < 13) return images;
    size_t at = 13;
    if (gif[10] & 0x80) at += 3u << ((gif[10] & 7) + 1);
    const auto subBlocks = [&](std::vector<size_t>* data) {
        while (at < gif.size() && gif[at] != 0) {
            const size_t length = gif[at];
            for (size_t i = 1; i <= length && data; ++i) data->push_back(at + i);
            at += length + 1;
        }
        ++at;
    };
    while (at < gif.size()) {
        if (gif[at] == 0x21) {
            at += 2;
            subBlocks(nullptr);
        } else if (gif[at] == 0x2C) {
            const uint8_t flags = gif[at + 9];
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // the LZW code size
            images.emplace_back();
            subBlocks(&images.back());
        } else {
            break;
        }
    }
    return images;
}

}  // namespace

// A GIF is decoded frame by frame as it is played: the frames before a damaged one come out, in
// order and at their times, before the damage is met; then reading stops and says so.
TEST(CompositorFrameSourceTest, GifFramesAreDecodedOneByOne) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("a.gif");
    ASSERT_EQ(
        kytest::runCommand("convert -size 40x30 -delay 10 xc:red xc:lime xc:blue xc:yellow xc:white '" + gif + "'"), 0);
    std::vector<uint8_t> bytes = kytest::readBytes(gif);
    const auto images = imageDataBytes(bytes);
    ASSERT_EQ(images.size(), 5u);
    // Codes beyond the LZW table in the last frame: its structure stays whole, its pixels cannot
    // be decompressed.
    for (const size_t at : images.back()) bytes[at] = 0xFF;
    ASSERT_TRUE(kytest::writeBytes(gif, bytes.data(), bytes.size()));

    auto source = CompositorFrameSource::openGif(gif);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->info().width, 40);
    const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};  // B, G, R
    std::vector<uint8_t> bgra;
    double seconds = -1;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(source->next(bgra, seconds));
        EXPECT_NEAR(seconds, 0.1 * i, 1e-9);
        ASSERT_EQ(bgra.size(), size_t(40 * 30 * 4));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(bgra[(15 * 40 + 20) * 4 + c], colours[i][c]);
        EXPECT_FALSE(source->failed());
    }
    EXPECT_FALSE(source->next(bgra, seconds));
    EXPECT_TRUE(source->failed());
}

// Frames placed in parts of the screen, with transparency and each disposal mode, come out as
// GifDecoder composes them (the rules the rest of the SDK shows GIFs by), also after a seek.
TEST(CompositorFrameSourceTest, GifFramesAreComposedAsTheDecoderComposesThem) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("parts.gif");
    // Each part placed by its own page (in parentheses, as -repage applies to every picture read).
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -dispose none -size 40x30 xc:red "
                                 "-dispose previous \\( -size 10x10 xc:blue -repage 40x30+5+5 \\) "
                                 "-dispose background \\( -size 12x8 xc:lime -repage 40x30+20+10 \\) "
                                 "-dispose previous \\( -size 8x8 xc:none -fill yellow -draw 'point 3,3' "
                                 "-repage 40x30+2+20 \\) "
                                 "-dispose none \\( -size 6x6 xc:magenta -repage 40x30+30+2 \\) "
                                 "\\( -size 40x4 xc:cyan -repage 40x30+0+26 \\) '" +
                                 gif + "'"),
              0);
    GifDecoder decoder(gif.c_str(), GifDecoder::ReadFrames);
    ASSERT_TRUE(decoder.hasFrames());
    const int count = decoder.getFrameCount();
    ASSERT_EQ(count, 6);
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint32_t> canvas(40 * 30, 0);
    for (int i = 0; i < count; ++i) {
        decoder.drawFrame(i, canvas.data(), i - 1);
        std::vector<uint8_t> bgra(canvas.size() * 4);
        for (size_t p = 0; p < canvas.size(); ++p) {
            bgra[p * 4] = uint8_t(canvas[p] >> 16);
            bgra[p * 4 + 1] = uint8_t(canvas[p] >> 8);
            bgra[p * 4 + 2] = uint8_t(canvas[p]);
            bgra[p * 4 + 3] = 255;
        }
        expected.push_back(std::move(bgra));
    }
    auto source = CompositorFrameSource::openGif(gif);
    ASSERT_NE(source, nullptr);
    std::vector<uint8_t> bgra;
    double seconds = 0;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(source->next(bgra, seconds)) << i;
        EXPECT_EQ(bgra, expected[size_t(i)]) << "frame " << i;
    }
    EXPECT_FALSE(source->next(bgra, seconds));
    EXPECT_FALSE(source->failed());
    // Back to the fourth frame (0.3 s): composed again from the start.
    ASSERT_TRUE(source->seek(0.35));
    ASSERT_TRUE(source->next(bgra, seconds));
    EXPECT_NEAR(seconds, 0.3, 1e-9);
    EXPECT_EQ(bgra, expected[3]);
}
