#pragma once
// The "text_stroke" member of a text animator: the change of each character's stroke colour.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateColor.h"

namespace Orrin::Core {

class AnimateStrokeColor : public AnimateColor {
public:
    explicit AnimateStrokeColor(const rapidjson::Value& obj) : AnimateColor(AnimationStrokeColor, obj) {}
};

}  // namespace Orrin::Core
