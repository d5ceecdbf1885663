/*
 * Keeps the sizes of frame and bounds equal and passes frames to the host's callback. Geometry
 * calls, layoutSubviews and setting a delegate all end in updateContentScale, which does nothing
 * once the weakly held delegate is gone.
 */
#include "api/KyPlayerView.h"

void KyPlayerView::setFrame(const KyRect& frame) {
    mFrame = frame;
    mBounds.width = frame.width;
    mBounds.height = frame.height;
    updateContentScale();
}

void KyPlayerView::setBounds(const KyRect& bounds) {
    mBounds = bounds;
    mFrame.width = bounds.width;
    mFrame.height = bounds.height;
    updateContentScale();
}

void KyPlayerView::layoutSubviews() { updateContentScale(); }

void KyPlayerView::setDelegate(std::weak_ptr<KyPlayerViewDelegate> delegate) {
    mDelegate = std::move(delegate);
    updateContentScale();
}

void KyPlayerView::updateContentScale() {
    if (auto delegate = mDelegate.lock()) {
        delegate->updateContentScale();
    }
}

void KyPlayerView::setFrameCallback(FrameCallback callback) {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    mCallback = std::move(callback);
}

bool KyPlayerView::hasWindow() const {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    return static_cast<bool>(mCallback);
}

void KyPlayerView::present(const uint8_t* rgba, int width, int height, int64_t frameIndex) {
    // The lock is held during the callback, so a replaced callback is no longer running when
    // setFrameCallback returns. The callback must not call setFrameCallback or hasWindow on this
    // view: both take this non-recursive mutex.
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    if (mCallback && rgba) {
        mCallback(rgba, width, height, frameIndex);
    }
}
