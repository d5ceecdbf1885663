#pragma once
// The "rotate" track of a text animator: a rotation in degrees added to each character's own.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimateRotation : public AnimateTrack<float> {
public:
    explicit AnimateRotation(const rapidjson::Value& obj) : AnimateTrack(AnimationRotate, obj, 1.0f, 0.0f) {}
};

}  // namespace Orrin::Core
