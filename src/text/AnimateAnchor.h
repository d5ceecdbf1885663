#pragma once
// The "anchor" track of a text animator: the anchor offset, pixels at the preset's text size.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include "text/AnimateVec2.h"

namespace Orrin::Core {

class AnimateAnchor : public AnimateVec2 {
public:
    explicit AnimateAnchor(const rapidjson::Value& obj) : AnimateVec2(AnimationAnchor, obj, 1.0f) {}
};

}  // namespace Orrin::Core
