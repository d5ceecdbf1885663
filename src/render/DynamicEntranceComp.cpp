/*
 * Settles the entrance role; layer search and file assignment are inherited.
 */
#include "render/DynamicEntranceComp.h"

namespace Orrin::Core {

DynamicEntranceComp::DynamicEntranceComp(RenderComp* parent, const std::string& name)
    : DynamicSegmentComp(parent, name, DynamicElementEntrance) {}

}  // namespace Orrin::Core
