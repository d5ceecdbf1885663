#pragma once
// A property animation of a text animator: per preset frame, the value that a character of
// selector weight 1 receives. Each concrete class has its own readValue (the value types differ);
// readValue clears the change flag and a prepare step that moves a value raises it.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <cstdint>

#include "text/BakedTrack.h"

namespace Orrin::Core {

class BaseAnimation {
public:
    // Single bits, so that a set of types is one integer.
    enum AnimationType : uint32_t {
        AnimationDocument = 1,  // the text layer's own text track, never inside an animator
        AnimationAnchor = 2,
        AnimationPosition = 4,
        AnimationScale = 8,
        AnimationSkew = 16,
        AnimationRotate = 32,
        AnimationOpacity = 64,
        AnimationFillColor = 128,
        AnimationStrokeColor = 256,
        AnimationReserved = 512,  // produced by nothing; a type without per-character effect
        AnimationTracking = 1024,
        AnimationLineSpacing = 2048,
    };

    explicit BaseAnimation(AnimationType type) : mType(type) {}
    virtual ~BaseAnimation() = default;
    BaseAnimation(const BaseAnimation&) = delete;
    BaseAnimation& operator=(const BaseAnimation&) = delete;

    virtual bool changed() const { return mChanged; }
    // Not animated: frames are ignored.
    virtual void prepareForFrame(int64_t frame) = 0;
    virtual void prepareForFloatFrame(double frame) = 0;

    AnimationType type() const { return mType; }
    bool isAnimated() const { return mAnimated; }

protected:
    template <typename T>
    void take(T& current, const T& sampled) {
        takeSample(current, sampled, mChanged);
    }

    bool mAnimated = false;
    bool mChanged = true;

private:
    AnimationType mType;
};

}  // namespace Orrin::Core
