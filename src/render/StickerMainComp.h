#pragma once
// The main composition of a sticker template. Its time is not the layer's time: the sticker
// manager maps it through the sticker's intro, loops, interval, outro and pause.
//
// Threading: as any composition, on the render's GL thread.

#include <string>

#include "comp/RenderComp.h"

namespace Orrin::Core {

class StickerManager;

class StickerMainComp : public RenderComp {
public:
    // Registers with the render manager at the root of parent under name.
    StickerMainComp(StickerManager* manager, RenderComp* parent, const std::string& name);
    ~StickerMainComp() override = default;

    StickerMainComp(const StickerMainComp&) = delete;
    StickerMainComp& operator=(const StickerMainComp&) = delete;

    // Hands t (the sticker layer's local time) to the manager's timeline, which sets the time.
    bool setCurrentCompTime(const TimeUnit& t) override;
    // Sets the time as given, also past the end (nothing of the composition shows there).
    void setTimelineTime(const TimeUnit& t);

    StickerManager* stickerManager() const { return mManager; }

private:
    StickerManager* mManager = nullptr;
};

}  // namespace Orrin::Core
