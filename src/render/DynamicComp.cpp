/*
 * Constructors only: each hands its name, size or original to RenderComp and fills in the dynamic
 * fields. The role has no setter, so it is settled here for good.
 */
#include "render/DynamicComp.h"

namespace Orrin::Core {

DynamicComp::DynamicComp(RenderComp* parent, const std::string& name, DynamicElementType element)
    : RenderComp(parent, name), mElement(element) {}

DynamicComp::DynamicComp(RenderComp* parent, int width, int height, unsigned long durationFrames,
                         const std::string& name, DynamicElementType element)
    : RenderComp(parent, width, height, durationFrames, name), mElement(element) {}

// Both copy constructors name each field by hand; a field added to the class but not here would
// silently restart at its default.
DynamicComp::DynamicComp(const DynamicComp& other)
    : RenderComp(other),
      mEntranceDuration(other.mEntranceDuration),
      mDynamicStyle(other.mDynamicStyle),
      mElement(other.mElement) {}

DynamicComp::DynamicComp(const DynamicComp& other, std::map<std::string, std::string>& keyMap)
    : RenderComp(other, keyMap),
      mEntranceDuration(other.mEntranceDuration),
      mDynamicStyle(other.mDynamicStyle),
      mElement(other.mElement) {}

}  // namespace Orrin::Core
