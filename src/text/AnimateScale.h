#pragma once
// The "scale" track of a text animator: the scale factors (1 = 100 %), read from percentages.
// Without values it holds (1, 1), which leaves a character's scale as it is.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimateScale : public AnimateTrack<Vec2> {
public:
    explicit AnimateScale(const rapidjson::Value& obj) : AnimateTrack(AnimationScale, obj, 100.0f, Vec2(1.0f, 1.0f)) {}
};

}  // namespace Orrin::Core
