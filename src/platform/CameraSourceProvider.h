#pragma once
// The live camera as a frame source of the engine. The capture side (a CameraFeed: a V4L2 device,
// the test pattern or a looped file) delivers frames on its thread "cameraQueue"; the drawing
// thread asks for one frame per draw (readFrame) and turns the frame delivered for that request
// into the provider's texture at its next update. Before the first frame the texture name is 0.
// The provider also carries the camera controls the public camera class forwards: start, stop,
// back or front, focus and exposure at a point, torch and mirroring.
//
// Metadata: video, RGBA, the frame rate given, a duration of one frame, no frame count (a live
// source) and the portrait size of the size choice: 0 → 480 × 640, 1 → 720 × 1280,
// 2 → 1080 × 1920, any other choice → 720 × 1280 (captured at that size too).
//
// The camera's first frame is kept even when it comes before the first request, and is not
// replaced before it is taken: the first picture drawn is the camera's first.
//
// Threading: the request and delivery meet under one mutex: readFrame (drawing thread) sets the
// request, the capture thread hands over at most one frame per request and clears it, and the
// drawing thread takes the handed-over frame under the same mutex; a frame handed over before the
// previous one was taken replaces it (except the first), and every frame is released exactly once
// (shared ownership). Texture work and the destructor run on the drawing thread (its GL context current);
// the controls come from host threads, serialised by a control mutex.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "gl/GLTexture.h"
#include "source/BaseVideoSourceProvider.h"

namespace Orrin::Core {

class CameraFeed;
class KyPixelData;

class CameraSourceProvider : public BaseVideoSourceProvider {
public:
    // The portrait size of a size choice (720 × 1280 outside the table).
    static void sizeForChoice(int sizeChoice, int& width, int& height);

    // glContext: the drawing thread's context (kept for the caller's intent; textures are made in
    // the context current on the drawing thread). feed: the capture side, made for the size
    // choice's size and the frame rate (CameraFeed::open); null makes a provider that never runs.
    CameraSourceProvider(void* glContext, int frameRate, int sizeChoice, bool back, std::unique_ptr<CameraFeed> feed);
    ~CameraSourceProvider() override;

    // ---- controls (host threads) ----
    void start();
    void stop();
    // Switches to the back (true) or front camera; the same side does nothing. No frame is handed
    // over while switching, and the first one after a switch is dropped.
    void setPosition(bool back);
    void focusAt(int x, int y);
    // Whether the torch is (or was put) in that mode.
    bool enableTorch(bool on);
    void videoMirrored(bool mirrored);
    bool isBack() const { return mBack.load(); }
    CameraFeed* feed() const { return mFeed.get(); }

    // ---- BaseVideoSourceProvider (drawing thread) ----
    // The capture is running.
    bool isValid() override;
    const std::string& getFilePath() override { return mFilePath; }
    // Asks for the next frame; always true.
    bool readNextFrame(RenderRoot* manager) override;
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override;
    // Turns the frame delivered since the last call into the texture and hands the texture out
    // (name 0 before the first frame); always true.
    bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) override;
    bool ownTexture() override { return true; }
    // A malloc'ed B, G, R, A copy of the last frame made into the texture (the caller frees it),
    // or null before the first.
    unsigned char* getCurrentFrameData() override;
    // 2 (RGBA) while the capture runs, else 0.
    ColorFormat outputColorFormat() override;

    // For tests: frames the capture side handed over, and frames made into the texture.
    int framesDelivered() const { return mDelivered.load(); }
    int framesShown() const { return mShown.load(); }
    // The time of the frame last made into the texture (the feed's stamp, in seconds from the
    // start of its capture); meaningful once framesShown() > 0.
    double shownFrameSeconds() const { return mShownSeconds.load(); }

private:
    // Capture thread.
    void deliver(std::shared_ptr<KyPixelData> frame);

    std::string mFilePath;  // always empty
    std::unique_ptr<CameraFeed> mFeed;
    std::mutex mControlMutex;
    std::atomic<bool> mBack{true};

    // The exchange, under mMutex.
    std::mutex mMutex;
    bool mWanted = false;
    bool mSwitching = false;
    bool mFirstAfterSwitch = false;
    bool mPendingIsFirst = false;
    std::shared_ptr<KyPixelData> mPending;

    // Drawing thread.
    std::shared_ptr<KyPixelData> mCurrent;
    GLTexture mTexture;

    std::atomic<int> mDelivered{0};
    std::atomic<int> mShown{0};
    std::atomic<double> mShownSeconds{0};
};

}  // namespace Orrin::Core
