#pragma once
// The main composition of a filter template: it repeats for as long as the filter is shown and
// never reports its end.
//
// Threading: as RenderComp (the drawing thread).

#include <string>

#include "comp/RenderComp.h"

namespace Orrin::Core {

class FilterMainComp : public RenderComp {
public:
    FilterMainComp(RenderComp* parent, const std::string& name);

    // The time wrapped into the composition's duration (negative times wrap too); always true.
    bool setCurrentCompTime(const TimeUnit& t) override;
};

}  // namespace Orrin::Core
