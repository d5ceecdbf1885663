/*
 * Wraps the requested time into the composition's length before RenderComp sees it, so playback
 * loops.
 */
#include "edit/WyBubbleComp.h"

#include "foundation/WyTime.h"

namespace KyEdit {

WyBubbleComp::WyBubbleComp(Orrin::Core::RenderComp* parent, const std::string& name)
    : Orrin::Core::RenderComp(parent, name) {}

bool WyBubbleComp::setCurrentCompTime(const Orrin::Core::TimeUnit& t) {
    const double fps = frameRate();
    const double length = duration();
    // A composition without length has nothing to wrap into.
    if (!(length > 0.0)) return RenderComp::setCurrentCompTime(t);
    // With a length of 2 s, a request for 5 s reaches the base class as 1 s.
    return RenderComp::setCurrentCompTime(
        Orrin::Core::TimeUnit(Orrin::Core::WySecondsMod(t.seconds(), length, true), fps));
}

}  // namespace KyEdit
