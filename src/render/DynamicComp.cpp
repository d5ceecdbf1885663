#include "render/DynamicComp.h"

namespace Orrin::Core {

DynamicComp::DynamicComp(RenderComp* parent, const std::string& name, DynamicElementType element)
    : RenderComp(parent, name), element_(element) {}

DynamicComp::DynamicComp(RenderComp* parent, int width, int height, unsigned long durationFrames,
                         const std::string& name, DynamicElementType element)
    : RenderComp(parent, width, height, durationFrames, name), element_(element) {}

DynamicComp::DynamicComp(const DynamicComp& other)
    : RenderComp(other),
      entranceDuration_(other.entranceDuration_),
      dynamicStyle_(other.dynamicStyle_),
      element_(other.element_) {}

DynamicComp::DynamicComp(const DynamicComp& other, std::map<std::string, std::string>& keyMap)
    : RenderComp(other, keyMap),
      entranceDuration_(other.entranceDuration_),
      dynamicStyle_(other.dynamicStyle_),
      element_(other.element_) {}

}  // namespace Orrin::Core
