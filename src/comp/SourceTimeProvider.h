#pragma once
// Lists the source times that a composition needs at a time, for a composition whose layers are
// laid into it only while it draws (an edit composite's tracks), so that its layer list cannot
// tell between frames. The composition-tree walk asks it instead of the layer list.
//
// Threading: called on the thread that draws the render manager (the frame cache's weighing).

#include <map>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"

namespace Orrin::Core {

class SourceTimeProvider {
public:
    virtual ~SourceTimeProvider() = default;
    // Adds, under each source's key, the source times needed at the composition time.
    virtual void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) = 0;
};

}  // namespace Orrin::Core
