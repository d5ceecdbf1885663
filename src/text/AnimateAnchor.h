#pragma once
// The "anchor" track of a text animator: the anchor offset, pixels at the preset's text size.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateTrack.h"

namespace Orrin::Core {

class AnimateAnchor : public AnimateTrack<Vec2> {
public:
    explicit AnimateAnchor(const rapidjson::Value& obj) : AnimateTrack(AnimationAnchor, obj, 1.0f, Vec2()) {}
};

}  // namespace Orrin::Core
