// The check that a GIF decodes whole (asked of every GIF a job takes: a slot's, compose's and
// gif2mp4's input) decodes every frame's pixels, and keeps none of them: its memory is one row's,
// whatever the number of frames, and a frame that does not decode is still found. The GIFs are
// written here with giflib's encoder, frames of one colour each (small files of many pixels).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UserMediaCheck.h"
#include "support/ChildPeak.h"
#include "support/TestUtil.h"

namespace {

using Orrin::Core::UserMediaCheck;

// A GIF of frames width x height, frame i all of colour i % 256 (of a grey ramp).
bool writeGif(const std::string& path, int width, int height, int frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = colours[i].Green = colours[i].Blue = static_cast<GifByteType>(i);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    std::vector<GifByteType> row(static_cast<size_t>(width));
    for (int frame = 0; ok && frame < frames; ++frame) {
        std::fill(row.begin(), row.end(), static_cast<GifByteType>(frame % 256));
        ok = EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// 48 frames of a megapixel: 48 MiB of pixels, were the frames held.
TEST(UserMediaCheckGifTest, ACheckOfManyFramesHoldsNoFrame) {
    kytest::TempDir dir;
    const std::string path = dir.file("long.gif");
    ASSERT_TRUE(writeGif(path, 1024, 1024, 48));
    ASSERT_LT(kytest::readBytes(path).size(), size_t(4) << 20);
    const kytest::ChildPeak peak = kytest::measureInChild([&] { return UserMediaCheck::gifProblem(path).empty(); });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.result);
    EXPECT_LT(peak.growthKb, kytest::peakBoundKb(12 * 1024));
}

// Whole, cut within its last frame, and its last frame's data damaged (its LZW code size byte).
TEST(UserMediaCheckGifTest, AFrameThatDoesNotDecodeIsFound) {
    kytest::TempDir dir;
    const std::string whole = dir.file("whole.gif");
    ASSERT_TRUE(writeGif(whole, 64, 48, 3));
    const std::vector<uint8_t> bytes = kytest::readBytes(whole);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = dir.file("cut.gif");
    ASSERT_TRUE(kytest::writeBytes(cut, bytes.data(), bytes.size() - 6));
    // The last frame starts where a GIF of the first two ends (before its trailer byte): its
    // image descriptor (0x2C and 9 bytes, no local map), then its LZW code size, made one giflib
    // refuses.
    const std::string two = dir.file("two.gif");
    ASSERT_TRUE(writeGif(two, 64, 48, 2));
    const size_t last = kytest::readBytes(two).size() - 1;
    ASSERT_LT(last + 10, bytes.size());
    ASSERT_EQ(bytes[last], 0x2C);
    std::vector<uint8_t> damaged = bytes;
    damaged[last + 10] = 0xFF;
    const std::string bad = dir.file("bad.gif");
    ASSERT_TRUE(kytest::writeBytes(bad, damaged.data(), damaged.size()));
    EXPECT_EQ(UserMediaCheck::gifProblem(whole), "");
    EXPECT_EQ(UserMediaCheck::gifProblem(cut), "a GIF that cannot be decoded (cut short or damaged)");
    EXPECT_EQ(UserMediaCheck::gifProblem(bad), "a GIF that cannot be decoded (cut short or damaged)");
}

}  // namespace
