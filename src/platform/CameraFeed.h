#pragma once
// The capture side of a camera: something that produces B, G, R, A frames of one portrait size at
// a frame rate on a serial thread of its own ("cameraQueue") and hands each to a sink. A V4L2
// device when one exists; otherwise (and on request) a test pattern or a looped video file, so that
// a machine without a camera previews camera templates the same way.
//
// Frames are KyPixelData holding a malloc'ed buffer, so whoever drops the last reference frees it
// with the allocator that made it. Each frame's time is when it was taken, counted from the start
// of the capture (a file stands in with its own frames' times): what a recording places it by.
//
// Threading: start, stop, setBack and the controls come from one host thread at a time (the
// provider serialises them); the sink runs on the capture thread. stop() joins that thread, so no
// sink call is in flight once it returns. The mirroring flag is atomic and read per frame.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orrin::Core {

class KyPixelData;

class CameraFeed {
public:
    using Sink = std::function<void(std::shared_ptr<KyPixelData>)>;

    // The feed for source: "" picks the first V4L2 capture device and falls back to the test
    // pattern; "pattern" the test pattern; a /dev/ path a V4L2 device; anything else a video file
    // played in a loop. Null (with a log line) when that device or file cannot be opened.
    static std::unique_ptr<CameraFeed> open(const std::string& source, int width, int height, int frameRate);

    CameraFeed(int width, int height, int frameRate);
    virtual ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int frameRate() const { return mFrameRate; }

    // Starts capturing into sink on the capture thread (an empty sink: the previous one); a
    // running feed keeps its sink.
    bool start(Sink sink);
    // Stops and joins the capture thread.
    void stop();
    bool isRunning() const { return mRunning.load(); }
    // Frames after the next one are mirrored left to right.
    void setMirrored(bool mirrored) { mMirrored = mirrored; }

    // Switches to the back (true) or front camera; false when the feed has no such camera and
    // keeps the one it has. The pattern and a file show the same picture on both sides: true.
    virtual bool setBack(bool back);
    // Focus and exposure at a point of the picture; false when the feed cannot focus.
    virtual bool focusAt(int x, int y);
    // Torch on or off; false when the feed has no torch.
    virtual bool setTorch(bool on);

protected:
    // Blocks until the next frame (the feed's own pacing) and returns it at the feed's size, rows
    // top first; null for a frame that was not had (the loop asks again while running).
    virtual std::shared_ptr<KyPixelData> captureFrame() = 0;
    // Called on the host thread around the capture thread's life.
    virtual bool beginCapture() { return true; }
    virtual void endCapture() {}
    // Wakes a captureFrame that is waiting, so that stop() need not wait for the next frame.
    virtual void interrupt() {}
    // Whether captureFrame stamps its frames' times itself; otherwise each frame is stamped with
    // the time it was captured, from the start of the capture.
    virtual bool stampsOwnTime() const { return false; }
    // A new frame buffer of the feed's size (malloc'ed, so KyPixelData frees it).
    std::shared_ptr<KyPixelData> newFrame() const;
    // Sleeps until the next frame is due at the feed's rate.
    void pace();
    bool stopping() const { return mStopping.load(); }

private:
    void run();
    static void mirror(KyPixelData& frame);

    const int mWidth;
    const int mHeight;
    const int mFrameRate;
    Sink mSink;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mMirrored{false};
    std::chrono::steady_clock::time_point mNextDue{};
    std::chrono::steady_clock::time_point mStarted{};
};

}  // namespace Orrin::Core
