#pragma once
// The "rotate" track of a text animator: a rotation in degrees added to each character's own.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateNumber.h"

namespace Orrin::Core {

class AnimateRotation : public AnimateNumber {
public:
    explicit AnimateRotation(const rapidjson::Value& obj) : AnimateNumber(AnimationRotate, obj, 1.0f, 0.0f) {}
};

}  // namespace Orrin::Core
