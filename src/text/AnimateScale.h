#pragma once
// The "scale" track of a text animator: the scale factors (1 = 100 %), read from percentages.
// Without values it holds (1, 1), which leaves a character's scale as it is.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateVec2.h"

namespace Orrin::Core {

class AnimateScale : public AnimateVec2 {
public:
    explicit AnimateScale(const rapidjson::Value& obj) : AnimateVec2(AnimationScale, obj, 100.0f, Vec2(1.0f, 1.0f)) {}
};

}  // namespace Orrin::Core
