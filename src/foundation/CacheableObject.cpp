/*
 * Rebuilds derived data on demand, clearing the dirty mark only after cache() returns.
 */
#include "foundation/CacheableObject.h"

namespace Orrin::Core {

bool CacheableObject::updateCache() {
    if (!mDirty) {
        return false;
    }
    cache();
    mDirty = false;
    return true;
}

void CacheableObject::cache() {}

}  // namespace Orrin::Core
