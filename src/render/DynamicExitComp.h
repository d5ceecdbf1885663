#pragma once
// The exit segment of a dynamic template: a segment placed once, last, taking the last user files.
//
// Threading: as RenderComp.

#include <map>
#include <string>

#include "render/DynamicSegmentComp.h"

namespace Orrin::Core {

class DynamicExitComp : public DynamicSegmentComp {
public:
    DynamicExitComp(RenderComp* parent, const std::string& name);
    DynamicExitComp(const DynamicExitComp& other) = default;
    DynamicExitComp(const DynamicExitComp& other, std::map<std::string, std::string>& keyMap)
        : DynamicSegmentComp(other, keyMap) {}
};

}  // namespace Orrin::Core
