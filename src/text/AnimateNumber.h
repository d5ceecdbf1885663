#pragma once
// A property animation of one track of numbers: the common part of rotation and opacity.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateNumber : public BaseAnimation {
public:
    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    // The current number; clears the change flag.
    float readValue() {
        m_changed = false;
        return m_value;
    }

protected:
    // Reads the track object; every number is divided by divisor (100 for percentages). initial
    // is the value while the track holds nothing.
    AnimateNumber(AnimationType type, const rapidjson::Value& obj, float divisor, float initial);

private:
    BakedTrack<float> m_track;
    float m_value;
};

}  // namespace Orrin::Core
