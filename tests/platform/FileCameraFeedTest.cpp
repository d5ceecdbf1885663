// A video file standing in for a camera: a camera delivers pictures of its own shape, so the
// file's picture is cropped to cover the camera's size (as ImageMagick's cover fit does), never
// stretched to it.
#include "platform/FileCameraFeed.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gl/KyPixelData.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// The first frame the feed captures, as R, G, B, A rows (the feed's frames are B, G, R, A).
std::vector<uint8_t> firstFrame(CameraFeed& feed) {
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<KyPixelData> first;
    if (!feed.start([&](std::shared_ptr<KyPixelData> f) {
            std::lock_guard<std::mutex> lock(m);
            if (!first) first = std::move(f);
            cv.notify_all();
        })) {
        return {};
    }
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return first != nullptr; });
    }
    feed.stop();
    std::vector<uint8_t> rgba(first->data, first->data + static_cast<size_t>(feed.width()) * feed.height() * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

}  // namespace

TEST(FileCameraFeedTest, AVideoOfAnotherShapeIsCroppedToCoverTheCamera) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const struct {
        int fileWidth, fileHeight, width, height;
    } cases[] = {{640, 360, 480, 640}, {360, 640, 480, 270}, {320, 240, 160, 120}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.fileWidth) + "x" + std::to_string(c.fileHeight);
        const std::string camera = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size + " as a " + camera + " camera");
        const std::string clip = dir.file(size + ".mp4"), still = dir.file(size + ".png");
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                     ":rate=25:duration=1 -pix_fmt yuv420p -c:v libx264 -qp 0 '" + clip + "'"),
                  0);
        // The reference starts from FFmpeg's own decoding of the clip's first frame.
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + clip + "' -frames:v 1 '" + still + "'"), 0);
        const std::vector<uint8_t> cover =
            kytest::magickRGBA(still, "-resize " + camera + "^ -gravity center -extent " + camera);
        const std::vector<uint8_t> stretch = kytest::magickRGBA(still, "-resize " + camera + "!");

        std::unique_ptr<FileCameraFeed> feed = FileCameraFeed::open(clip, c.width, c.height, 25);
        ASSERT_NE(feed, nullptr);
        const std::vector<uint8_t> got = firstFrame(*feed);
        ASSERT_EQ(got.size(), cover.size());
        const double againstCover = kytest::psnr(got, cover), againstStretch = kytest::psnr(got, stretch);
        EXPECT_GT(againstCover, 28.0) << "stretch: " << againstStretch;
        if (c.fileWidth * c.height != c.width * c.fileHeight) {
            EXPECT_GT(againstCover, againstStretch + 6.0);
        }
    }
}
