#pragma once
// The "text_fill" member of a text animator: the change of each character's fill colour.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateColor.h"

namespace Orrin::Core {

class AnimateFillColor : public AnimateColor {
public:
    explicit AnimateFillColor(const rapidjson::Value& obj) : AnimateColor(AnimationFillColor, obj) {}
};

}  // namespace Orrin::Core
