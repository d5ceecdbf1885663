#include "platform/FileCameraFeed.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/CoreLog.h"
#include "foundation/PictureOrientation.h"
#include "gl/KyPixelData.h"
#include "platform/VideoSourceProvider.h"

namespace Orrin::Core {

namespace {
std::atomic<int64_t> gExtraDecodeMicroseconds{0};
}  // namespace

void FileCameraFeed::setExtraDecodeTime(std::chrono::microseconds extra) {
    gExtraDecodeMicroseconds = std::max<int64_t>(extra.count(), 0);
}

std::unique_ptr<FileCameraFeed> FileCameraFeed::open(const std::string& path, int width, int height, int frameRate) {
    auto video = std::make_unique<VideoSourceProvider>(path, nullptr);
    if (!video->isValid() || video->getMetadata().width <= 0 || video->getMetadata().height <= 0) {
        WYLogError("CameraFeed: can not read video %s", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<FileCameraFeed>(new FileCameraFeed(std::move(video), width, height, frameRate));
}

FileCameraFeed::FileCameraFeed(std::unique_ptr<VideoSourceProvider> video, int width, int height, int frameRate)
    : CameraFeed(width, height, frameRate), mVideo(std::move(video)) {
    const double seconds = mVideo->getMetadata().getDurationInSeconds();
    mSeconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

FileCameraFeed::~FileCameraFeed() {
    // The capture thread uses the decoder and the scaler: it ends before they go.
    stop();
    sws_freeContext(mScaler);
}

bool FileCameraFeed::beginCapture() {
    // The capture thread is not running: it starts over from the file's first frame.
    mHasOrigin = false;
    mLastTime = -1;
    return true;
}

std::shared_ptr<KyPixelData> FileCameraFeed::captureFrame() {
    // The first frame is taken at once (the file's first picture is the camera's first); the
    // following ones at the feed's rate.
    if (mHasOrigin) {
        pace();
    }
    const auto now = std::chrono::steady_clock::now();
    if (!mHasOrigin) {
        mOrigin = now;
        mHasOrigin = true;
    }
    // The frame before the camera now: by the time elapsed, not by the frames taken, so that a
    // capture slower than the rate skips frames instead of falling behind.
    const double elapsed = std::chrono::duration<double>(now - mOrigin).count();
    const double loops = mSeconds > 0 ? std::floor(elapsed / mSeconds) : 0;
    const double t = mSeconds > 0 ? elapsed - loops * mSeconds : elapsed;
    if (const int64_t extra = gExtraDecodeMicroseconds.load(); extra > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(extra));
    }
    VideoSourceMetadata& m = mVideo->getMetadata();
    const double fileRate = m.getFrameRate() > 0 ? m.getFrameRate() : frameRate();
    mVideo->readFrame(nullptr, TimeUnit(t, fileRate));
    unsigned char* decoded = mVideo->getCurrentFrameData();
    if (decoded == nullptr) {
        return nullptr;
    }
    // The decoded frame's own time, loops counted; never before the last frame's.
    double own = mVideo->getCurrentTimeStamp().seconds();
    if (!std::isfinite(own) || own < 0 || own > t + 1.0 / fileRate) {
        own = t;
    }
    const double time = std::max(loops * mSeconds + own, mLastTime);
    mLastTime = time;
    // The file's pictures as its display matrix shows them (turned, mirrored), as a player shows them.
    const PictureOrientation orientation(static_cast<int>(m.rotation), m.mirrored);
    const int fileWidth = orientation.swapsSides() ? m.height : m.width;
    const int fileHeight = orientation.swapsSides() ? m.width : m.height;
    if (!orientation.isIdentity()) {
        auto* shown = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(m.width) * m.height * 4));
        if (shown == nullptr) {
            std::free(decoded);
            return nullptr;
        }
        orientation.apply(decoded, m.width, m.height, 4, shown);
        std::free(decoded);
        decoded = shown;
    }
    std::shared_ptr<KyPixelData> frame;
    if (fileWidth == width() && fileHeight == height()) {
        frame = std::make_shared<KyPixelData>();
        frame->setPixelData(decoded, width(), height(), ColorFormatRGBA, false);
        frame->time = TimeUnit(static_cast<int64_t>(std::llround(time * 1e6)), 1000000.0);
        return frame;
    }
    // A camera delivers pictures of its own shape: the middle of the file's picture that has the
    // camera's shape is scaled to the camera's size (a cover fit), never stretched.
    int cropWidth = fileWidth, cropHeight = fileHeight;
    if (static_cast<int64_t>(fileWidth) * height() > static_cast<int64_t>(width()) * fileHeight) {
        cropWidth = static_cast<int>(std::lround(static_cast<double>(fileHeight) * width() / height()));
    } else {
        cropHeight = static_cast<int>(std::lround(static_cast<double>(fileWidth) * height() / width()));
    }
    cropWidth = std::clamp(cropWidth, 1, fileWidth);
    cropHeight = std::clamp(cropHeight, 1, fileHeight);
    const int left = (fileWidth - cropWidth) / 2, top = (fileHeight - cropHeight) / 2;
    frame = newFrame();
    mScaler = sws_getCachedContext(mScaler, cropWidth, cropHeight, AV_PIX_FMT_BGRA, width(), height(), AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (frame && mScaler) {
        const size_t stride = static_cast<size_t>(fileWidth) * 4;
        const uint8_t* src[4] = {decoded + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4, nullptr,
                                 nullptr, nullptr};
        const int srcStride[4] = {fileWidth * 4, 0, 0, 0};
        uint8_t* dst[4] = {frame->data, nullptr, nullptr, nullptr};
        const int dstStride[4] = {width() * 4, 0, 0, 0};
        sws_scale(mScaler, src, srcStride, 0, cropHeight, dst, dstStride);
        frame->time = TimeUnit(static_cast<int64_t>(std::llround(time * 1e6)), 1000000.0);
    } else {
        frame.reset();
    }
    std::free(decoded);
    return frame;
}

}  // namespace Orrin::Core
