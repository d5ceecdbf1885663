#pragma once
// A floor reflection: a mirrored copy of the layer on the far side of a straight floor line, faded
// with its distance from the floor, tinted, optionally blurred, with the layer itself drawn cut at
// the floor, whole, or not at all. The layer's canvas grows to hold the reflection. Registered as
// "VIDEOCOPILOT VCReflect". "data" is sixteen numbers for every frame (floor x, y, angle, distance,
// falloff, skew, tint r, g, b, a, alpha, blur type, blur amount, blur offset, blur falloff, blend
// style) or a data file of per-frame lists {"index": start frame, "value": [...]} by setting.
// Lengths are template pixels of the layer's source (y down), angles degrees. The passes work in
// the source's pixels: the chain may have the effect draw a part of its canvas from the part of its
// input that part reads (inputPartFor), and draw it at a fraction of its size (drawsAtAnyRatio).
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/stylize/KeyedRecords.h"
#include "foundation/math/Color.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class ReflectPasses;

class Reflect : public RenderEffect {
public:
    enum BlurType : int32_t { BlurOneSided = 1, BlurTwoSided = 2 };
    enum BlendStyle : int32_t { BlendCut = 1, BlendWhole = 2, BlendNone = 3 };

    // The values in force for one frame.
    struct AnimationData {
        Vec2 floorPosition;
        float angle = 0.0f;
        float distance = 100.0f;
        float falloff = 0.5f;
        float skew = 0.0f;
        Color tint;
        float alpha = 100.0f;
        int32_t blurType = BlurOneSided;
        float blurAmount = 0.0f;
        float blurOffset = 0.0f;
        float blurFalloff = 0.0f;
        int32_t blendStyle = BlendCut;
    };

    explicit Reflect(RenderLayer* layer);
    // The lists and the current values; GL objects and the geometry start afresh.
    Reflect(const Reflect& other);
    ~Reflect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's values and the canvas growth, then the target's size.
    void prepareForFrame(const TimeUnit& time) override;
    // Frees the target and the passes' GL objects.
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "VIDEOCOPILOT VCReflect"; }
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // The reflection's quad read back to the input (each of its two triangles a plane map), around
    // the part grown by what the blur reads, and the layer's own rectangle under the part.
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;
    // Its lengths (floor, depth, canvas) are converted to output pixels, its input read through
    // texture coordinates; the blur's steps are whole output pixels.
    bool drawsAtAnyRatio() const override { return true; }

    // Store the value only; the geometry follows at the next change of the canvas or of a
    // per-frame value.
    void setFloorPosition(const Vec2& v) { mCurrent.floorPosition = v; }
    void setAngle(float v) { mCurrent.angle = v; }
    void setDistance(float v) { mCurrent.distance = v; }
    void setFalloff(float v) { mCurrent.falloff = v; }
    void setSkew(float v) { mCurrent.skew = v; }
    void setTintColor(const Color& v) { mCurrent.tint = v; }
    void setAlpha(float v) { mCurrent.alpha = v; }
    void setBlurType(BlurType v) { mCurrent.blurType = v; }
    void setBlurAmount(float v) { mCurrent.blurAmount = v; }
    void setBlurOffset(float v) { mCurrent.blurOffset = v; }
    void setBlurFalloff(float v) { mCurrent.blurFalloff = v; }
    void setBlendStyle(BlendStyle v) { mCurrent.blendStyle = v; }

    const AnimationData& current() const { return mCurrent; }
    // The extent of the layer and its reflection, template pixels of the source.
    const Rect& bounds() const { return mBounds; }
    float reflectionDepth() const { return mDepth; }
    // Four vertices (x, y in template pixels of the source, u, v) each.
    const std::vector<float>& sourceVertices() const { return mSourceVertices; }
    const std::vector<float>& reflectionVertices() const { return mReflectionVertices; }
    // The blur runs (and widens the bounds) above this amount and below this falloff.
    bool blurOn() const;
    const ReflectPasses* passes() const { return mPasses.get(); }

private:
    template <typename T>
    using List = KeyedRecords::List<T>;

    void computeVertex(LayerSizeExtendData* data);
    // How far from a pixel of area (template pixels of the source) the blur reads the reflection,
    // at most, in template pixels: its length grows with the distance from the floor.
    double blurLength(const Rect& area) const;
    // The same for the blur's passes together: two-sided, the second reads the first's picture
    // along the floor as far again (from the first's farther pixels).
    double blurReach(const Rect& area) const;
    // The values of the frame into the current record; stale when one changed.
    void selectFrame(int64_t frame);

    bool mAnimated = false;
    List<Vec4> mFloorPositions;
    List<float> mAngles;
    List<float> mDistances;
    List<float> mFalloffs;
    List<float> mSkews;
    List<Vec4> mColors;
    List<float> mAlphas;
    List<float> mBlurTypes;
    List<float> mBlurAmounts;
    List<float> mBlurOffsets;
    List<float> mBlurFalloffs;
    List<float> mBlendStyles;

    std::unique_ptr<ReflectPasses> mPasses;
    Rect mCanvas;
    Vec2i mSourceSize;
    bool mStale = true;
    AnimationData mCurrent;
    Rect mBounds;
    // The whole canvas the effect grew this frame (template pixels of the source), of which the
    // chain may have it draw a part.
    Rect mWhole;
    float mDepth = 0.0f;
    std::vector<float> mSourceVertices;
    std::vector<float> mReflectionVertices;
};

}  // namespace Orrin::Core
