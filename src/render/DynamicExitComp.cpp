/*
 * Settles the exit role through the segment base's protected constructor.
 */
#include "render/DynamicExitComp.h"

namespace Orrin::Core {

DynamicExitComp::DynamicExitComp(RenderComp* parent, const std::string& name)
    : DynamicSegmentComp(parent, name, DynamicElementExit) {}

}  // namespace Orrin::Core
