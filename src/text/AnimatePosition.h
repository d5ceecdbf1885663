#pragma once
// The "position" track of a text animator: the position offset, pixels at the preset's text size.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimatePosition : public AnimateTrack<Vec2> {
public:
    explicit AnimatePosition(const rapidjson::Value& obj) : AnimateTrack(AnimationPosition, obj, 1.0f, Vec2()) {}
};

}  // namespace Orrin::Core
