/*
 * Passes the composition's incoming time to the sticker manager, which maps it to the sticker's
 * own timeline and answers through setTimelineTime.
 */
#include "render/StickerMainComp.h"

#include "render/StickerManager.h"

namespace Orrin::Core {

StickerMainComp::StickerMainComp(StickerManager* manager, RenderComp* parent, const std::string& name)
    : RenderComp(parent, name), mManager(manager) {}

bool StickerMainComp::setCurrentCompTime(const TimeUnit& t) {
    return mManager != nullptr && mManager->setStickerCurrentTime(this, t);
}

void StickerMainComp::setTimelineTime(const TimeUnit& t) { setCurrentLocalTime(t); }

}  // namespace Orrin::Core
