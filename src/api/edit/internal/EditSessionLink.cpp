/*
 * Keeps handle calls apart from session deletion and drawing for as long as an EditCall lives, and
 * cuts times down to whole frames.
 */
#include "api/edit/internal/EditSessionLink.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "edit/public/KyWYEditManager.h"

double snapToWholeFrame(double seconds, int fps) {
    if (fps <= 0) return seconds;
    // Cuts toward zero: 1.99 s at 30 fps is 59.7, so frame 59, about 1.967 s.
    const double frames = std::trunc(seconds * fps);
    // Written as a negation so that NaN, which fails both comparisons, is also returned unchanged.
    if (!(frames <= std::numeric_limits<int32_t>::max() && frames >= std::numeric_limits<int32_t>::min())) {
        return seconds;
    }
    return static_cast<double>(static_cast<int32_t>(frames)) / fps;
}

EditCall::EditCall(EditSessionLink* link) {
    if (link == nullptr) return;
    mLock = std::unique_lock<std::mutex>(link->mutex);
    mSession = link->session;
    if (mSession) mSession->waitDrawLock();
}

EditCall::~EditCall() {
    // The draw lock goes first; mLock, a member, is released after this body.
    if (mSession) mSession->signalDrawLock();
}

KyEdit::KyWYComposite* EditCall::composite(const std::string& compositeId) const {
    if (!mSession || compositeId.empty()) return nullptr;
    if (compositeId == mSession->uuid()) return mSession;
    return mSession->composite(compositeId);
}
