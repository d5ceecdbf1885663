#pragma once
// Makes a point of a layer lag and swing when the layer moves: every jolt (change of the point's
// per-frame motion, in composition space) over a look-back window becomes a damped sinusoidal
// swing, and the point is rotated about the layer's anchor by the summed swing.
//
// Threading: the drawing thread of the layer's render; it only reads the layer's transform.

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class RenderLayer;

class RubberizeEngine {
public:
    static constexpr float kMinSetting = 0.5f;
    static constexpr float kMaxSetting = 9.0f;

    // The layer is not owned.
    explicit RubberizeEngine(RenderLayer* layer) : mLayer(layer) {}

    // Each is clamped to 0.5 .. 9.
    void setFrequency(float value);
    void setDecay(float value);
    void setAmplitude(float value);
    float frequency() const { return mFrequency; }
    float decay() const { return mDecay; }
    float amplitude() const { return mAmplitude; }

    // Frames looked back at a composition frame rate: ceil(5 / decay x rate).
    int lookBackFrames(double rate) const;

    // The swung position of the layer point (x, y) (layer pixels) at the layer's current frame; the
    // point itself when the layer has not moved over the look-back or the point is the anchor.
    Vec2 rubberize(float x, float y);
    // point rotated about the layer's anchor at the current frame by -angle radians.
    Vec2 rubberize(const Vec2& point, float angle);

private:
    RenderLayer* mLayer;
    float mFrequency = 6.0f;  // swings per second
    float mDecay = 5.0f;      // per second
    float mAmplitude = 2.5f;
};

}  // namespace Orrin::Core
