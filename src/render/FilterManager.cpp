#include "render/FilterManager.h"

namespace Orrin::Core {

void FilterManager::clearRemovedFilter(bool) {}

}  // namespace Orrin::Core
