#pragma once
// The "line_spacing" track of a text animator: the line-spacing offset, pixels at the preset's
// text size; a change lays the text out again.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimateLineSpace : public AnimateTrack<Vec2> {
public:
    explicit AnimateLineSpace(const rapidjson::Value& obj) : AnimateTrack(AnimationLineSpacing, obj, 1.0f, Vec2()) {}
};

}  // namespace Orrin::Core
