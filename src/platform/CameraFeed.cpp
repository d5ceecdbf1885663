/*
 * Chooses a camera feed and runs the capture loop its kinds share. start prepares the device and
 * launches the thread; run then asks captureFrame for a picture, stamps and mirrors it as needed
 * and passes it to the sink. stop raises a flag, wakes a waiting capture, joins the thread and
 * only then ends the capture. The flags shared with the thread are atomic, while the sink and the
 * clock values are set before the thread exists.
 */
#include "platform/CameraFeed.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/CoreLog.h"
#include "gl/KyPixelData.h"
#include "platform/FileCameraFeed.h"
#include "platform/PatternCameraFeed.h"
#include "platform/V4l2CameraFeed.h"

namespace Orrin::Core {

std::unique_ptr<CameraFeed> CameraFeed::open(const std::string& source, int width, int height, int frameRate) {
    if (source.empty()) {
        if (std::unique_ptr<CameraFeed> device = V4l2CameraFeed::openFirst(width, height, frameRate)) {
            return device;
        }
        WYLogInfo("CameraFeed: no camera device; showing the test pattern");
        return std::make_unique<PatternCameraFeed>(width, height, frameRate);
    }
    if (source == "pattern") {
        return std::make_unique<PatternCameraFeed>(width, height, frameRate);
    }
    struct stat info {};
    // The file's type decides, not its path: any character device is opened through V4L2, and a
    // path that does not exist goes on to the file feed.
    if (::stat(source.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        return V4l2CameraFeed::open(source, width, height, frameRate);
    }
    return FileCameraFeed::open(source, width, height, frameRate);
}

// A rate of zero or less becomes 30, which also keeps the division in pace valid.
CameraFeed::CameraFeed(int width, int height, int frameRate)
    : mWidth(width), mHeight(height), mFrameRate(frameRate > 0 ? frameRate : 30) {}

// Once this destructor runs, virtual calls reach only the base versions of interrupt and
// endCapture. A derived feed that overrides them has to call stop in its own destructor.
CameraFeed::~CameraFeed() { stop(); }

bool CameraFeed::start(Sink sink) {
    if (mRunning) {
        return true;
    }
    // Nothing has changed yet when this fails, so start can simply be called again.
    if (!beginCapture()) {
        return false;
    }
    if (sink) {
        mSink = std::move(sink);
    }
    mStopping = false;
    mNextDue = std::chrono::steady_clock::now();
    mStarted = mNextDue;
    mRunning = true;
    mThread = std::thread([this] { run(); });
    return true;
}

void CameraFeed::stop() {
    if (!mRunning) {
        return;
    }
    // The flag goes up before the wake-up; the other way round, a woken capture could see no stop
    // and wait again.
    mStopping = true;
    interrupt();
    if (mThread.joinable()) {
        mThread.join();
    }
    mRunning = false;
    // Only after the join, because until then the thread may still be inside captureFrame using
    // what this releases.
    endCapture();
}

bool CameraFeed::setBack(bool) { return true; }

bool CameraFeed::focusAt(int, int) { return false; }

bool CameraFeed::setTorch(bool) { return false; }

std::shared_ptr<KyPixelData> CameraFeed::newFrame() const {
    const size_t bytes = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4;
    // The slack keeps the vector stores of a scaler writing the last row inside the buffer.
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes + 256));
    if (buffer == nullptr) {
        return nullptr;
    }
    auto frame = std::make_shared<KyPixelData>();
    frame->setPixelData(buffer, mWidth, mHeight, ColorFormatRGBA, false);
    return frame;
}

void CameraFeed::pace() {
    // At 30 frames a second the period is 33,333 microseconds. Adding it to the due time instead
    // of to the present keeps small delays from adding up.
    mNextDue += std::chrono::microseconds(1000000 / mFrameRate);
    const auto now = std::chrono::steady_clock::now();
    if (mNextDue < now) {
        // Late: the next frame is due one period from now, not in a burst of catching up.
        mNextDue = now;
        return;
    }
    // Sleeps in short steps so that stop() is not kept waiting by a slow rate.
    while (!mStopping && std::chrono::steady_clock::now() < mNextDue) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            mNextDue - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
    }
}

// Swaps whole four-byte pixels in place and expects rows without padding. In a row 5 wide, pixels
// 0 and 1 change places with 4 and 3, and the middle one stays.
void CameraFeed::mirror(KyPixelData& frame) {
    auto* pixels = reinterpret_cast<uint32_t*>(frame.data);
    for (int y = 0; y < frame.height; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
        for (int x = 0; x < frame.width / 2; ++x) {
            std::swap(row[x], row[frame.width - 1 - x]);
        }
    }
}

void CameraFeed::run() {
    pthread_setname_np(pthread_self(), "cameraQueue");
    while (!mStopping) {
        std::shared_ptr<KyPixelData> frame = captureFrame();
        if (!frame) {
            if (!mStopping) {
                WYLogError("didOutputSampleBuffer null");
            }
            continue;
        }
        if (!stampsOwnTime()) {
            const auto taken =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - mStarted);
            // Microseconds since start over a scale of 1,000,000: a frame taken after 1.5 seconds
            // is stamped 1,500,000.
            frame->time = TimeUnit(static_cast<int64_t>(taken.count()), 1000000.0);
        }
        if (mMirrored) {
            mirror(*frame);
        }
        mSink(std::move(frame));
    }
}

}  // namespace Orrin::Core
