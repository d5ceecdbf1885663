#include "edit/KyCompositePackage.h"

#include "edit/KyCompositeImpl.h"

namespace KyEdit {

KyCompositePackage::KyCompositePackage(KyCompositeImpl* composite)
    : KyPackage(KyWYResourceTypeComposite), mComposite(composite) {
    if (composite == nullptr) return;
    mData.width = composite->width();
    mData.height = composite->height();
    mData.duration = composite->duration();
    mData.compositeId = composite->uuid();
}

}  // namespace KyEdit
