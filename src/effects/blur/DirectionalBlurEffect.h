#pragma once
// Smears a layer's picture along one direction, as if it moved during the exposure: every pixel
// averages up to 16 jittered, tent-weighted samples on each side along the direction, spread over
// the blur length; the jitter is drawn from the layer's own pixel, so the same layer gives the same
// pixels on any canvas (grown, cut or moved). "ADBE Motion Blur"; one record per frame of two
// numbers, direction in degrees and length in template pixels. The samples lie at the same template
// positions at any resolution ratio or drawing scale. The effect grows its canvas along the
// direction by as far as its samples reach, both ways, so that a smear shows beyond the layer's
// own edges; at most to 4096 output pixels a side (with a warning).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;

class DirectionalBlurEffect : public RenderEffect {
public:
    // Lengths beyond this many template pixels are cut to it: the canvas stops growing at 4096
    // output pixels long before, and the samples stay finite.
    static constexpr float kMaxLength = 8192.0f;
    // A canvas side the growth does not pass, in output pixels.
    static constexpr int kMaxCanvasSide = 4096;

    explicit DirectionalBlurEffect(RenderLayer* layer);
    // Records and the current pair; a program and buffer of its own at its first draw.
    DirectionalBlurEffect(const DirectionalBlurEffect& other);
    ~DirectionalBlurEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the buffer as well as the own target.
    void unprepare() override;
    // The base sizing, then the frame's pair (the last one past either end).
    void prepareForFrame(const TimeUnit& time) override;
    // "data": one [direction, length] inline, or a data file's list of them; a list that does
    // not fit is refused with one log line.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override;
    std::string matchName() const override { return "ADBE Motion Blur"; }
    // Grows data along the frame's direction by the samples' reach (kernelReach), up to a
    // multiple of 4 pixels, the same on both sides (not for collapsed or adjustment layers, nor below one pixel); warns and stops
    // at kMaxCanvasSide.
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // The samples lie along the direction within the frame's kernelReach of their pixel: a chain
    // may cut a grown canvas before the blur to what reaches the composition and the reach around
    // it.
    int chainReach(const TimeUnit& time) const override;
    // Its samples lie at the same template positions at any ratio and its length is in template
    // pixels: drawn at a fraction of its size it is the full-size smear seen smaller, but for the
    // bilinear reads between drawn texels and its smear's faint end (in straight colour, against
    // transparent pixels past it); docs/limitations.md gives what that costs.
    bool drawsAtAnyRatio() const override { return true; }
    // How far from its pixel, in template pixels, a sample of a blur of length reaches at most:
    // half the length and one (jittered) step beyond it; 0 below one pixel.
    static float kernelReach(float length);

    float direction() const { return mDirection; }
    float length() const { return mLength; }
    size_t recordCount() const { return mRecords.size() / 2; }

private:
    // The record's length of frame (the last one past either end), within kMaxLength; the length
    // set last without records.
    float lengthAt(int64_t frame) const;
    float directionAt(int64_t frame) const;

    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    Vec2i mProjectionSize;
    Mat4 mProjection = Mat4::identity();
    float mDirection = 0.0f;
    float mLength = 0.0f;
    std::vector<float> mRecords;
};

}  // namespace Orrin::Core
