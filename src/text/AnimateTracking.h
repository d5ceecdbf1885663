#pragma once
// The "text_track" member of a text animator: extra spacing between characters, an amount in
// pixels at the preset's text size spread by the tracking type. A change of the value lays the
// text out again.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "foundation/math/Vec2.h"
#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateTracking : public BaseAnimation {
public:
    enum TrackingType : int32_t {
        TrackingBoth = 1,        // half the amount on either side
        TrackingHorizontal = 2,  // the amount after the character
        TrackingVertical = 3,    // the amount before the character
    };

    // obj holds the tracks "track_type" and "amount" (integers). Without amounts it has no effect.
    explicit AnimateTracking(const rapidjson::Value& obj);

    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    // The tracking vector; clears the change flag.
    Vec2 readValue() {
        mChanged = false;
        return mValue;
    }

private:
    // The vector from the current amount and type; an unknown type keeps it.
    void rebuild();

    BakedTrack<int32_t> mType;
    BakedTrack<float> mAmount;
    float mCurrentAmount = 0.0f;
    int32_t mCurrentType = TrackingBoth;
    Vec2 mValue;
};

}  // namespace Orrin::Core
