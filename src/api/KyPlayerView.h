#pragma once
// The view a host shows a preview in. Headless here: the owner (a template player or the edit
// runtime) presents each finished frame into the view, which hands the RGBA pixels to the host's
// frame callback (a host with a window draws them there). Whenever the view's geometry changes it
// asks its delegate to recompute the content scale, so that the picture keeps its resolution.
//
// Threading: geometry and the delegate are set on the host's thread, which also receives
// updateContentScale synchronously. present() runs on the owner's drawing thread and calls the
// frame callback there; setFrameCallback may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>

class KY_API KyPlayerViewDelegate {
public:
    virtual ~KyPlayerViewDelegate() = default;
    virtual void updateContentScale() {}
};

class KY_API KyPlayerView {
public:
    // rgba: width × height pixels, rows top first, valid during the call only.
    using FrameCallback = std::function<void(const uint8_t* rgba, int width, int height, int64_t frameIndex)>;

    KyPlayerView() = default;
    explicit KyPlayerView(const KyRect& frame) : mFrame(frame), mBounds{0, 0, frame.width, frame.height} {}

    void setFrame(const KyRect& frame);
    KyRect frame() const { return mFrame; }
    void setBounds(const KyRect& bounds);
    KyRect bounds() const { return mBounds; }
    void layoutSubviews();
    bool isOpaque() const { return true; }

    // Pixels of the drawable per point of the view; 1 until the delegate sets it.
    double contentsScale() const { return mContentsScale; }
    void setContentsScale(double scale) { mContentsScale = scale; }

    // Stores the delegate weakly and asks it at once for the content scale.
    void setDelegate(std::weak_ptr<KyPlayerViewDelegate> delegate);
    std::weak_ptr<KyPlayerViewDelegate> delegate() const { return mDelegate; }

    void setFrameCallback(FrameCallback callback);
    // Headless, the view is on a window while a host takes its pictures: a frame callback is set.
    bool hasWindow() const;
    // Called by the owner with each drawn frame.
    void present(const uint8_t* rgba, int width, int height, int64_t frameIndex);

private:
    void updateContentScale();

    KyRect mFrame;
    KyRect mBounds;
    double mContentsScale = 1.0;
    std::weak_ptr<KyPlayerViewDelegate> mDelegate;
    mutable std::mutex mCallbackMutex;
    FrameCallback mCallback;
};
