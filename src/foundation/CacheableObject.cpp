#include "foundation/CacheableObject.h"

namespace Orrin::Core {

bool CacheableObject::updateCache() {
    if (!m_dirty) {
        return false;
    }
    cache();
    m_dirty = false;
    return true;
}

void CacheableObject::cache() {}

}  // namespace Orrin::Core
