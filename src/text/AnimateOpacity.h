#pragma once
// The "opacity" track of a text animator: an opacity of 0..1, read from percentages, that a
// character's own opacity is mixed toward by its weight.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimateOpacity : public AnimateTrack<float> {
public:
    explicit AnimateOpacity(const rapidjson::Value& obj) : AnimateTrack(AnimationOpacity, obj, 100.0f, 1.0f) {}
};

}  // namespace Orrin::Core
