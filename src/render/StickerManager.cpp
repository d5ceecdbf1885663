#include "render/StickerManager.h"

namespace Orrin::Core {

void StickerManager::clearRemovedSticker(bool) {}

}  // namespace Orrin::Core
