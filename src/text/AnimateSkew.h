#pragma once
// The "skew" track of a text animator with its optional "skew_axis" track: a skew angle and the
// axis it acts along, both in degrees. Without an axis track the axis is 0.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "foundation/math/Vec2.h"
#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateSkew : public BaseAnimation {
public:
    // skew: the "skew" track object; axis: the animator's "skew_axis" object, or null.
    AnimateSkew(const rapidjson::Value& skew, const rapidjson::Value* axis);

    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    // (skew angle, skew axis); clears the change flag.
    Vec2 readValue() {
        mChanged = false;
        return mValue;
    }

private:
    BakedTrack<float> mSkew;
    BakedTrack<float> mAxis;
    Vec2 mValue;
};

}  // namespace Orrin::Core
