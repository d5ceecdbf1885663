#include "api/KyPlayerView.h"

void KyPlayerView::setFrame(const KyRect& frame) {
    m_frame = frame;
    m_bounds.width = frame.width;
    m_bounds.height = frame.height;
    updateContentScale();
}

void KyPlayerView::setBounds(const KyRect& bounds) {
    m_bounds = bounds;
    m_frame.width = bounds.width;
    m_frame.height = bounds.height;
    updateContentScale();
}

void KyPlayerView::layoutSubviews() {
    updateContentScale();
}

void KyPlayerView::setDelegate(std::weak_ptr<KyPlayerViewDelegate> delegate) {
    m_delegate = std::move(delegate);
    updateContentScale();
}

void KyPlayerView::updateContentScale() {
    if (auto delegate = m_delegate.lock()) {
        delegate->updateContentScale();
    }
}

void KyPlayerView::setFrameCallback(FrameCallback callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = std::move(callback);
}

void KyPlayerView::present(const uint8_t* rgba, int width, int height, int64_t frameIndex) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_callback && rgba) {
        m_callback(rgba, width, height, frameIndex);
    }
}
