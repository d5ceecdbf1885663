/*
 * Evaluates colour, opacity and hue, saturation and brightness tracks for a frame and applies them
 * to a character's colour. The constructor loads the tracks and their first values, the prepare
 * methods refresh those values for a frame, and readValue mixes them in by weight. Prepare the
 * frame before reading its colours.
 */
#include "text/AnimateColor.h"

#include <algorithm>
#include <cmath>

#include "template/JsonUtil.h"

namespace Orrin::Core {

AnimateColor::AnimateColor(AnimationType type, const rapidjson::Value& obj) : BaseAnimation(type) {
    if (const rapidjson::Value* v = JsonUtil::member(obj, "color")) readColorTrack(*v, mColorTrack);
    if (const rapidjson::Value* v = JsonUtil::member(obj, "opacity")) readNumberTrack(*v, mOpacityTrack, 100.0f);
    if (const rapidjson::Value* v = JsonUtil::member(obj, "hue")) readAngleTrack(*v, mHueTrack);
    if (const rapidjson::Value* v = JsonUtil::member(obj, "saturation")) readNumberTrack(*v, mSaturationTrack);
    if (const rapidjson::Value* v = JsonUtil::member(obj, "brightness")) readNumberTrack(*v, mBrightnessTrack);
    // The first values are set here because the prepare methods return early when no track varies.
    // A missing track leaves the member's default.
    if (!mColorTrack.empty()) mColor = mColorTrack.first();
    if (!mOpacityTrack.empty()) mOpacity = mOpacityTrack.first();
    if (!mHueTrack.empty()) mShift.x = mHueTrack.first();
    if (!mSaturationTrack.empty()) mShift.y = mSaturationTrack.first();
    if (!mBrightnessTrack.empty()) mShift.z = mBrightnessTrack.first();
    mAnimated = mColorTrack.varies() || mOpacityTrack.varies() || mHueTrack.varies() || mSaturationTrack.varies() ||
                mBrightnessTrack.varies();
}

void AnimateColor::prepareForFrame(int64_t frame) {
    if (!mAnimated) return;
    if (!mColorTrack.empty()) take(mColor, mColorTrack.at(frame));
    if (!mOpacityTrack.empty()) take(mOpacity, mOpacityTrack.at(frame));
    // Starts from the current shift so that components without a track keep their value.
    Vec3 shift = mShift;
    if (!mHueTrack.empty()) shift.x = mHueTrack.at(frame);
    if (!mSaturationTrack.empty()) shift.y = mSaturationTrack.at(frame);
    if (!mBrightnessTrack.empty()) shift.z = mBrightnessTrack.at(frame);
    take(mShift, shift);
}

// Blends between frames with the lerp functions, where prepareForFrame reads a whole frame.
void AnimateColor::prepareForFloatFrame(double frame) {
    if (!mAnimated) return;
    if (!mColorTrack.empty()) take(mColor, mColorTrack.sample(frame, lerpColor));
    if (!mOpacityTrack.empty()) take(mOpacity, mOpacityTrack.sample(frame, lerpNumber));
    Vec3 shift = mShift;
    if (!mHueTrack.empty()) shift.x = mHueTrack.sample(frame, lerpNumber);
    if (!mSaturationTrack.empty()) shift.y = mSaturationTrack.sample(frame, lerpNumber);
    if (!mBrightnessTrack.empty()) shift.z = mBrightnessTrack.sample(frame, lerpNumber);
    take(mShift, shift);
}

Vec3 AnimateColor::RGB2HSV(const Color& c) {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    const float d = max - min;
    // Black would divide by zero below; the negated test also catches a maximum that is NaN.
    if (!(max > 0.0f)) return Vec3(0.0f, 0.0f, 0.0f);
    // Greys have no hue, and d would be a zero divisor.
    if (d == 0.0f) return Vec3(0.0f, 0.0f, max * 100.0f);
    float hue;
    if (c.r == max) {
        hue = (c.g - c.b) / d;
    } else if (c.g == max) {
        hue = 2.0f + (c.b - c.r) / d;
    } else {
        hue = 4.0f + (c.r - c.g) / d;
    }
    // Each sector spans 60 degrees. For (1, 0, 0.5) the quotient is -0.5, giving -30 and, wrapped,
    // 330.
    hue *= 60.0f;
    if (hue < 0.0f) hue += 360.0f;
    return Vec3(hue, d / max * 100.0f, max * 100.0f);
}

Color AnimateColor::HSVtoRGB(int hue, int saturation, int value) {
    // A hue of exactly 360 (a tiny negative angle wrapped up) is sector 0 again.
    hue = ((hue % 360) + 360) % 360;
    saturation = std::clamp(saturation, 0, 100);
    value = std::clamp(value, 0, 100);
    const float vmax = static_cast<float>(value) * 2.55f;
    const float vmin = vmax * static_cast<float>(100 - saturation) / 100.0f;
    // The height of the sloping channel within its sector. Hue 90 at full saturation and value
    // gives 127.5, so case 1 yields red 127.5, green 255 and blue 0.
    const float adj = (vmax - vmin) * static_cast<float>(hue % 60) / 60.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (hue / 60) {
        case 0:
            r = vmax;
            g = vmin + adj;
            b = vmin;
            break;
        case 1:
            r = vmax - adj;
            g = vmax;
            b = vmin;
            break;
        case 2:
            r = vmin;
            g = vmax;
            b = vmin + adj;
            break;
        case 3:
            r = vmin;
            g = vmax - adj;
            b = vmax;
            break;
        case 4:
            r = vmin + adj;
            g = vmin;
            b = vmax;
            break;
        default:
            r = vmax;
            g = vmin;
            b = vmax - adj;
            break;
    }
    return Color(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

Color AnimateColor::readValue(const Color& c, float w) {
    mChanged = false;
    // Alpha is mixed apart from the colour: own alpha 1, mOpacity 0 and weight 0.25 give 0.75.
    const float alpha = c.a * (1.0f - w) + mOpacity * w;
    Color base = mColorTrack.empty() ? c : c * (1.0f - w) + mColor * w;
    // Without a shift the HSV round trip is skipped, as it would cut the colour to whole degrees
    // and percentage points.
    if (mShift.isZero()) {
        base.a = alpha;
        return base;
    }
    const Vec3 hsv = RGB2HSV(base);
    // fmod keeps the sign, so a negative hue needs the added turn: 20 with a shift of -90 at
    // weight 0.5 gives -25, then 335.
    float hue = std::fmod(hsv.x + mShift.x * w, 360.0f);
    if (hue < 0.0f) hue += 360.0f;
    const float saturation = std::clamp(hsv.y + mShift.y * w, 0.0f, 100.0f);
    const float value = std::clamp(hsv.z + mShift.z * w, 0.0f, 100.0f);
    Color out = HSVtoRGB(truncateToInt32(hue), truncateToInt32(saturation), truncateToInt32(value));
    // HSVtoRGB returns an opaque colour, so the mixed alpha is put back.
    out.a = alpha;
    return out;
}

}  // namespace Orrin::Core
