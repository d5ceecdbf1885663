#pragma once
// The entrance segment of a dynamic template: a segment placed once, first, taking the first user files.
//
// Threading: as RenderComp.

#include <map>
#include <string>

#include "render/DynamicSegmentComp.h"

namespace Orrin::Core {

class DynamicEntranceComp : public DynamicSegmentComp {
public:
    DynamicEntranceComp(RenderComp* parent, const std::string& name);
    DynamicEntranceComp(const DynamicEntranceComp& other) = default;
    DynamicEntranceComp(const DynamicEntranceComp& other, std::map<std::string, std::string>& keyMap)
        : DynamicSegmentComp(other, keyMap) {}
};

}  // namespace Orrin::Core
