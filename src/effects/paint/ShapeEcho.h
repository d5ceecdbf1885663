#pragma once
// Cuts the picture with one of nine shapes (the picture shows inside the shape, or outside it
// when cut out) and repeats the cut-out as a chain of up to twenty echoes, each moved, scaled,
// rotated, grown and faded a further step, with a soft shadow or a hard stroke along the shape's
// edge; the echoes are composited back to front over the layer's own picture, which can be
// hidden. A parameter-list effect under "WY_Shape_Echo"; its fragment program is generated from
// the shape type and rebuilt when that changes.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <array>
#include <string>

#include "comp/GeneralEffectBase.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class ShapeEcho : public GeneralEffectBase {
public:
    static constexpr int kMaxInstances = 20;

    explicit ShapeEcho(RenderLayer* layer);
    ShapeEcho(RenderRoot* manager, bool useNewDestination);
    // Parameters copied by the base; a program of its own, built at its first draw.
    ShapeEcho(const ShapeEcho& other);
    ~ShapeEcho() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The frame's values (percentages made fractions, the echo count kept within the table),
    // the program replaced when the shape type changed, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_Shape_Echo"; }
    // Shapes, steps and edges are in template pixels converted at the drawing scale, but its
    // hard-edged echoes land between drawn pixels at a fraction of its size (2.6 levels at a half,
    // 4.7 at a quarter, docs/limitations.md): drawn smaller only as a last resort.
    bool followsDrawingScale() const override { return true; }

    // The GLSL text of the signed distance of shape type (1 to 9; negative inside), empty for
    // any other type.
    static std::string shapeFunc(int shapeType);

    int shapeType() const { return mShapeType; }
    int instances() const { return mInstances; }
    bool cutOut() const { return mCutOut; }
    bool hideBackground() const { return mHideBackground; }
    bool drawShadow() const { return mDrawShadow; }
    // Echo i's inverse transform about centre (output pixels), as drawn; i below kMaxInstances.
    Affine echoTransform(int i, const Vec2& centre, const Vec2& offsetStep) const;

private:
    void declareParams();

    EffectSinglePass mPass;
    int mShapeType = 0;
    // Values as the data gives them: numbers, percentages, booleans as 1.
    float mShapeTypeValue = 1.0f;
    float mShapeSize1 = 300.0f;
    float mShapeSize2 = 50.0f;
    Vec2 mCenter;
    float mRotation = 0.0f;
    float mDrawShadowValue = 1.0f;
    float mShadowSize = 100.0f;
    Color mShadowColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mShadowAlphaPercent = 40.0f;
    float mStrokeSize = 10.0f;
    Color mStrokeColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mStrokeAlphaPercent = 100.0f;
    float mCutOutValue = 1.0f;
    float mHideBackgroundValue = 1.0f;
    float mInstancesValue = 5.0f;
    float mSize1Step = 0.0f;
    float mSize2Step = 0.0f;
    Vec2 mOffsetStep;
    Vec2 mScaleStepPercent{10.0f, 10.0f};
    float mRotationStep = 0.0f;
    float mOpacityStepPercent = 0.0f;

    bool mDrawShadow = true;
    bool mCutOut = true;
    bool mHideBackground = true;
    int mInstances = 5;
    std::array<Affine, kMaxInstances> mTransforms;
    bool mInstancesWarned = false;
    bool mShapeWarned = false;
};

}  // namespace Orrin::Core
