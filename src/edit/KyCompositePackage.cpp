/*
 * Fills a package's media data from the composite it points at: the id once at construction, the
 * size and duration at each refresh(), and nothing when the composite is null.
 */
#include "edit/KyCompositePackage.h"

#include "edit/KyCompositeImpl.h"

namespace KyEdit {

KyCompositePackage::KyCompositePackage(KyCompositeImpl* composite)
    : KyPackage(KyWYResourceTypeComposite), mComposite(composite) {
    if (composite == nullptr) return;
    mData.compositeId = composite->uuid();
    refresh();
}

void KyCompositePackage::refresh() {
    if (mComposite == nullptr) return;
    mData.width = mComposite->width();
    mData.height = mComposite->height();
    mData.duration = mComposite->duration();
}

}  // namespace KyEdit
