#pragma once
// Turns a layer into a transition between two pictures: its own picture as it reaches the effect
// (outgoing) and the source picture, before effects, of another layer of the composition named by
// id (incoming). Both are moved, scaled and rotated about an anchor, shaken by a jitter drawn from
// the digits of pi, bent by a radial lens distortion with colour fringes and treated by a tint,
// hue, saturation, brightness and contrast pulse that peaks half-way; the transition's progress
// then cross-fades them. A parameter-list effect under "WY_Transition_Kit", bound by index:
//   1 incoming layer id; 2 edge handling (menu: none, tiled, mirrored tiles); 3 progress (%);
//   5 anchor (pixels of "original_size"); 6, 7 move (% of the view); 8 move mode (menu: out and
//   back, one way; also places the incoming picture); 9, 10 scale (% added to 1); 11 its mode;
//   12 rotation (degrees); 13 its mode; 16 position jitter (pixels); 17 rotation jitter
//   (degrees); 18 scale jitter (%); 19 jitter steps per second; 20 one jitter for both axes;
//   23 lens distortion (%); 24 colour fringe (%); 25 its mode; 28 tint colour; 29 tint (%);
//   30 hue turn (% of a full turn); 31 saturation, 32 brightness, 33 contrast (% changes).
// Every frame renders on its own: the jitter needs no state between frames.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLShader;
struct LayerSizeExtendData;

class TransitionKit : public GeneralEffectBase {
public:
    // 0: the action goes out and comes back within the transition; any other value: it runs one
    // way from start to end.
    enum ActionMode : int32_t { ActionOutAndBack = 0, ActionOneWay = 1 };

    explicit TransitionKit(RenderLayer* layer);
    // Parameters and values; no GL object is shared.
    TransitionKit(const TransitionKit& other);
    ~TransitionKit() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's values (anchor and position jitter made fractions of the authored size), then
    // the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Releases both programs and the quad (made again at the next draw).
    void unprepare() override;
    // The incoming layer's source times at time (never its effects', which this effect does not
    // draw), unless it is the effect's own layer.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    // The loaded name, "WY_Transition_Kit" when none.
    std::string matchName() const override;
    // Any part of its canvas may show any of its input: the chain may have it draw the part the
    // composition shows, from its whole input.
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;
    // States no reach (it moves its input anywhere across the canvas) and does not draw at a
    // fraction of the chain's size (drawsAtAnyRatio stays false): though moves, anchor and jitter
    // follow the drawing scale and both pictures are read through texture coordinates, the moved
    // pictures' borders are hard and land on drawn pixels (turned 12 degrees, scaled 1.18 and bent:
    // 3.8 levels on average at a quarter from the full picture seen smaller).

    // The placement of one picture (direction 1 outgoing, -1 incoming) in a view of viewSize
    // output pixels at time: out maps a destination pixel (y down) to a pixel of the picture.
    // Also records the jitter it used.
    void makeTransform(const TimeUnit& time, float direction, const Vec2& viewSize, Affine& out);

    // Out and back: 0 at both ends and 1 half-way; one way: progress itself.
    static float ActionProgress(float progress, ActionMode mode);
    // count jitter values of step index, each in [-amplitude, amplitude).
    static void GetDstValueForIndex(uint32_t index, float* out, int count, float amplitude);
    // count jitter values at seconds for frequency steps per second, linear between steps.
    static void GetResultForFrame(float seconds, float* out, int count, float amplitude, float frequency);

    float factor() const { return mFactor; }
    int layerMode() const { return mLayerMode; }
    const Vec2& anchorPoint() const { return mAnchorPoint; }
    float shakePosition() const { return mShakePosition; }
    const Vec2& shakePositionValue() const { return mShakePositionValue; }
    const Vec2& shakeScaleValue() const { return mShakeScaleValue; }
    float shakeRotationValue() const { return mShakeRotationValue; }
    // The program of a layer mode (0 plain, otherwise tiled), null until first drawn.
    const GLShader* shaderFor(int layerMode) const;

    // The fragment source for plain (false) or tiled edges.
    static std::string fragmentSource(bool tiled);

private:
    void declareParams();
    // The layer's size extension record, null without a layer.
    const LayerSizeExtendData* canvas() const;
    // The canvas the kit transforms (template pixels): its size, where the layer's top-left lies
    // in it, and the corner of the part the record holds when the chain has the kit draw a part.
    struct WholeCanvas {
        Vec2i size;
        Vec2 offset;
        Vec2 corner;
    };
    WholeCanvas wholeCanvas() const;

    uint32_t mVertexBuffer = 0;
    // Plain and tiled programs, each built at its first draw and kept until unprepare.
    std::array<std::unique_ptr<GLShader>, 2> mShaders;

    // As loaded: menus counted from 1, percentages, template pixels.
    int mLayerModeMenu = 1;
    float mFactorPercent = 0.0f;
    Vec2 mAnchorPixels;
    float mOffsetXPercent = 0.0f;
    float mOffsetYPercent = 0.0f;
    int mPositionModeMenu = 1;
    float mScaleXPercent = 0.0f;
    float mScaleYPercent = 0.0f;
    int mScaleModeMenu = 1;
    int mRotationModeMenu = 1;
    float mLensDistortionPercent = 0.0f;
    float mChromaticAberrationPercent = 0.0f;
    int mLensModeMenu = 1;
    float mShakePositionPixels = 0.0f;
    float mShakeScalePercent = 0.0f;
    float mTintPercent = 0.0f;
    float mHueAdjustPercent = 0.0f;
    float mSaturationPercent = 0.0f;
    float mBrightnessPercent = 0.0f;
    float mContrastPercent = 0.0f;

    // This frame's values.
    std::string mTargetLayerId;
    int mLayerMode = 0;
    float mFactor = 0.0f;
    Vec2 mAnchorPoint;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    ActionMode mPositionMode = ActionOutAndBack;
    float mScaleX = 0.0f;
    float mScaleY = 0.0f;
    ActionMode mScaleMode = ActionOutAndBack;
    float mRotation = 0.0f;
    ActionMode mRotationMode = ActionOutAndBack;
    float mLensDistortion = 0.0f;
    float mChromaticAberration = 0.0f;
    ActionMode mLensMode = ActionOutAndBack;
    float mShakePosition = 0.0f;
    float mShakeRotation = 0.0f;
    float mShakeScale = 0.0f;
    float mShakeFrequency = 0.0f;
    bool mShakeUniform = false;
    Vec2 mShakePositionValue;
    Vec2 mShakeScaleValue;
    float mShakeRotationValue = 0.0f;
    Color mTintColor;
    float mTint = 0.0f;
    float mHueAdjust = 0.0f;
    float mSaturation = 0.0f;
    float mBrightness = 0.0f;
    float mContrast = 0.0f;
};

}  // namespace Orrin::Core
