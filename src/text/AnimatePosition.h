#pragma once
// The "position" track of a text animator: the position offset, pixels at the preset's text size.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateVec2.h"

namespace Orrin::Core {

class AnimatePosition : public AnimateVec2 {
public:
    explicit AnimatePosition(const rapidjson::Value& obj) : AnimateVec2(AnimationPosition, obj, 1.0f) {}
};

}  // namespace Orrin::Core
