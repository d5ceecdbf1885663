#pragma once
// A property animation of one track of [x, y] pairs: the common part of anchor, position, scale
// and line-spacing animations.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "foundation/math/Vec2.h"
#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateVec2 : public BaseAnimation {
public:
    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    // The current pair; clears the change flag.
    Vec2 readValue() {
        m_changed = false;
        return m_value;
    }

protected:
    // Reads the track object; every component is divided by divisor (100 for percentages).
    // initial is the value while the track holds nothing.
    AnimateVec2(AnimationType type, const rapidjson::Value& obj, float divisor, const Vec2& initial = Vec2());

private:
    BakedTrack<Vec2> m_track;
    Vec2 m_value;
};

}  // namespace Orrin::Core
