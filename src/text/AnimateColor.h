#pragma once
// A colour property of a text animator (the common part of fill and stroke): a colour and an
// opacity that a character's own colour is mixed toward by its weight, then a hue, saturation
// and brightness shift scaled by the weight. The shift works on whole degrees and percentage
// points of an HSV colour (value 0..100 maps to 0..255 through 2.55).
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "foundation/math/Color.h"
#include "foundation/math/Vec3.h"
#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateColor : public BaseAnimation {
public:
    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    // The colour of a character whose own colour is c and whose weight is w; clears the change
    // flag.
    Color readValue(const Color& c, float w);

    // (hue in degrees 0..360, saturation 0..100, value 0..100); black gives (0, 0, 0).
    static Vec3 RGB2HSV(const Color& c);
    // Whole hue degrees (taken modulo 360), saturation and value 0..100; opaque.
    static Color HSVtoRGB(int hue, int saturation, int value);

protected:
    // obj holds the tracks "color" (hex texts), "opacity" (percent), "hue", "saturation" and
    // "brightness".
    AnimateColor(AnimationType type, const rapidjson::Value& obj);

private:
    BakedTrack<Color> mColorTrack;
    BakedTrack<float> mOpacityTrack;
    BakedTrack<float> mHueTrack;
    BakedTrack<float> mSaturationTrack;
    BakedTrack<float> mBrightnessTrack;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mOpacity = 1.0f;
    Vec3 mShift;  // hue, saturation, brightness
};

}  // namespace Orrin::Core
