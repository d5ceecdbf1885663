#include "render/FilterMainComp.h"

#include "foundation/WyTime.h"

namespace Orrin::Core {

FilterMainComp::FilterMainComp(RenderComp* parent, const std::string& name) : RenderComp(parent, name) {}

bool FilterMainComp::setCurrentCompTime(const TimeUnit& t) {
    const double length = duration();
    // A composition without length stays at its start.
    const double wrapped = length > 0.0 ? WySecondsMod(t.seconds(), length, true) : 0.0;
    RenderComp::setCurrentCompTime(TimeUnit(wrapped, frameRate()));
    return true;
}

}  // namespace Orrin::Core
