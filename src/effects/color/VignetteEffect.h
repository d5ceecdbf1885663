#pragma once
// Blends a layer towards an opaque colour with growing distance from a centre: unchanged inside a
// start radius, fully the colour beyond an end radius, a smoothstep in between (radii in percent
// of the layer's source width and height, so the vignette is an ellipse on a source that is not
// square; it belongs to the layer's pixels, so a canvas that earlier effects grew or the chain
// cut draws each of them alike).
// Registered under "WY_Vignette"; one record per frame in "data" (inline numbers, or a data file
// whose JSON array holds one list per frame): centre x, y in source pixels, colour r, g, b, a,
// start, end, and optionally the centre as fractions of the source size. Never grows its canvas.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class VignetteEffect : public RenderEffect {
public:
    struct AnimationData {
        // Fractions of the source size; (0, 0) means "work it out from center".
        Vec2 relativeCenter;
        // Pixels of the layer's source.
        Vec2 center;
        // Only r, g and b are drawn; the vignette is always opaque.
        Color color{1.0f, 1.0f, 1.0f, 1.0f};
        // Percent of the source's width and height.
        float start = 0.0f;
        float end = 0.0f;
    };

    explicit VignetteEffect(RenderLayer* layer);
    // Copies the records; GL objects start empty.
    VignetteEffect(const VignetteEffect& other);
    ~VignetteEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and the vertex buffer with the pass's target.
    void unprepare() override;
    // The frame's record (the last one past either end), then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Appends the records of "data"; a record of fewer than eight numbers, or with anything but
    // numbers, is refused with a log line.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // More than one record.
    bool hasAnimation() override;
    std::string matchName() const override { return "WY_Vignette"; }
    // Each pixel from its own input pixel, its blend decided by where it lies in the layer's
    // source; nothing in pixels: drawn smaller it is the full picture seen smaller.
    int inputReach() const override { return 0; }
    bool drawsAtAnyRatio() const override { return true; }

    void addRecord(const AnimationData& record) { mRecords.push_back(record); }
    const std::vector<AnimationData>& records() const { return mRecords; }
    const AnimationData& currentRecord() const { return mCurrent; }
    // The centre drawn this frame, in the canvas's texture coordinates with y down.
    Vec2 canvasCenter() const;

private:
    // The centre as fractions of the layer's source, y down.
    Vec2 sourceCenter() const;

    EffectSinglePass mPass;
    std::vector<AnimationData> mRecords;
    AnimationData mCurrent;
};

}  // namespace Orrin::Core
