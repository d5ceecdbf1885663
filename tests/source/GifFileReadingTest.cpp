// A GIF read as a still picture from its file is read a piece at a time: its check that the file
// is whole walks its blocks a window at a time and its first frame is read through giflib's
// stream, so a long GIF (many frames, or long extension blocks after its first frame) costs what
// its first frame costs, never the file's length. The GIFs are written here by hand around a
// picture giflib's encoder wrote.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "support/ChildPeak.h"
#include "support/TestUtil.h"

namespace {

using Orrin::Core::ImageLoader;

// A GIF of one 64 x 48 frame, rows of the colours 0 to 47 of a grey ramp.
std::vector<uint8_t> smallGif(const kytest::TempDir& dir) {
    const std::string path = dir.file("small.gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return {};
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[i].Red = colours[i].Green = colours[i].Blue = static_cast<GifByteType>(i);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, 64, 48, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, 64, 48, false, nullptr) == GIF_OK;
    std::vector<GifByteType> row(64);
    for (int y = 0; ok && y < 48; ++y) {
        std::fill(row.begin(), row.end(), static_cast<GifByteType>(y));
        ok = EGifPutLine(gif, row.data(), 64) == GIF_OK;
    }
    GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? kytest::readBytes(path) : std::vector<uint8_t>();
}

// The small GIF with a comment extension of `bytes` bytes before its trailer.
std::vector<uint8_t> withLongComment(std::vector<uint8_t> gif, size_t bytes) {
    std::vector<uint8_t> comment = {0x21, 0xFE};
    comment.reserve(bytes + bytes / 255 + 8);
    for (size_t left = bytes; left > 0;) {
        const size_t block = std::min<size_t>(left, 255);
        comment.push_back(static_cast<uint8_t>(block));
        comment.insert(comment.end(), block, 'c');
        left -= block;
    }
    comment.push_back(0);
    gif.insert(gif.end() - 1, comment.begin(), comment.end());
    return gif;
}

// 48 MiB of comment after the first frame: the file is not held, the picture is read all the same.
TEST(GifFileReadingTest, ALongGifIsReadInPieces) {
    kytest::TempDir dir;
    const std::vector<uint8_t> small = smallGif(dir);
    ASSERT_GT(small.size(), 800u);
    const std::vector<uint8_t> gif = withLongComment(small, size_t(48) << 20);
    const std::string path = dir.file("long.gif");
    ASSERT_TRUE(kytest::writeBytes(path, gif.data(), gif.size()));
    for (const bool pixels : {false, true}) {
        SCOPED_TRACE(pixels ? "load" : "size");
        const kytest::ChildPeak peak = kytest::measureInChild([&] {
            int width = 0, height = 0;
            if (!pixels)
                return ImageLoader::instance()->getImageInfo(path, width, height) && width == 64 && height == 48;
            Orrin::Core::ColorFormat format{};
            bool bottomUp = false;
            unsigned char* data = ImageLoader::instance()->load(path, width, height, format, bottomUp);
            // Row 10 (from the top) is grey 10.
            const size_t row = bottomUp ? size_t(47 - 10) : size_t(10);
            const bool drawn = data != nullptr && width == 64 && height == 48 && data[row * 64 * 4] == 10;
            std::free(data);
            return drawn;
        });
        ASSERT_TRUE(peak.ran);
        EXPECT_TRUE(peak.result);
        EXPECT_LT(peak.growthKb, kytest::peakBoundKb(16 * 1024));
    }
}

// The walk of a file says what the walk of bytes says: a GIF cut within its long comment (the
// trailer gone) is refused as ending early, the whole one read.
TEST(GifFileReadingTest, ACutGifFileIsRefusedAsItsBytesAre) {
    kytest::TempDir dir;
    const std::vector<uint8_t> small = smallGif(dir);
    ASSERT_GT(small.size(), 800u);
    const std::vector<uint8_t> gif = withLongComment(small, size_t(300) << 10);
    const std::string whole = dir.file("whole.gif"), cut = dir.file("cut.gif");
    ASSERT_TRUE(kytest::writeBytes(whole, gif.data(), gif.size()));
    ASSERT_TRUE(kytest::writeBytes(cut, gif.data(), gif.size() - 1000));
    int width = 0, height = 0;
    EXPECT_TRUE(ImageLoader::instance()->getImageInfo(whole, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_FALSE(ImageLoader::instance()->getImageInfo(cut, width, height));
    EXPECT_EQ(ImageLoader::lastFailure(), "GIF: the file ends early");
}

}  // namespace
