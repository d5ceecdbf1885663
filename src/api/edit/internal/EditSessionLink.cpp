#include "api/edit/internal/EditSessionLink.h"

#include "edit/public/KyWYEditManager.h"

EditCall::EditCall(EditSessionLink* link) {
    if (link == nullptr) return;
    mLock = std::unique_lock<std::mutex>(link->mutex);
    mSession = link->session;
    if (mSession) mSession->waitDrawLock();
}

EditCall::~EditCall() {
    if (mSession) mSession->signalDrawLock();
}

KyEdit::KyWYComposite* EditCall::composite(const std::string& compositeId) const {
    if (!mSession || compositeId.empty()) return nullptr;
    if (compositeId == mSession->uuid()) return mSession;
    return mSession->composite(compositeId);
}
