#pragma once
// Paints the layer's opaque area with a solid colour or a linear, radial (with a movable focal
// point) or sweep gradient of up to eleven colour stops, combined with the picture by one of six
// blend modes (normal, multiply, add, screen, overlay, replace), keeping the picture's alpha. A
// parameter-list effect under "WY_Fill"; its fragment program is generated from the gradient
// type and the blend mode and rebuilt only when one of them changes.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comp/GeneralEffectBase.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class WYFill : public GeneralEffectBase {
public:
    static constexpr int kMaxStops = 11;
    enum GradientType { kSolid = 0, kLinear = 1, kRadial = 2, kSweep = 3 };
    enum BlendMode { kNormal = 0, kMultiply = 1, kAdd = 2, kScreen = 3, kOverlay = 4, kReplace = 5 };

    explicit WYFill(RenderLayer* layer);
    WYFill(RenderRoot* manager, bool useNewDestination);
    // Parameters copied by the base; a program of its own, built at its first draw.
    WYFill(const WYFill& other);
    ~WYFill() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The frame's values and stop list, the program replaced when the type or blend mode
    // changed, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_Fill"; }
    // Each pixel's colour from its own input pixel and the gradient at its place in the layer's
    // picture (the canvas record's offset added to the gradient's points): no pixel moved.
    int inputReach() const override { return 0; }
    // The gradient's points and radius in output pixels of the drawing scale, the input read
    // through texture coordinates: drawn smaller, the fill of the picture seen smaller.
    bool drawsAtAnyRatio() const override { return true; }
    // 0: a sweep gradient has a seam, and stops at one position step hard.
    double outputSpread(const TimeUnit&, double) const override { return 0.0; }

    // A stop at position (0 to 1); a position already held keeps the colour given last.
    void insertColorRecord(float position, const Color& colour);
    // The stops in ascending position.
    std::vector<std::pair<float, Color>> sortedStops() const;
    // The fragment text for a type and mode; empty for a type or mode it does not know.
    static std::string fragmentFor(int gradientType, int blendMode);

    int gradientType() const { return mGradientType; }
    int blendMode() const { return mBlendMode; }
    const Vec2& gradientStart() const { return mGradientStart; }
    const Vec2& gradientEnd() const { return mGradientEnd; }
    float radius() const { return mRadius; }
    // The program now in use, for telling when it was rebuilt; null before the first draw.
    const GLShader* program() const { return mPass.shader(); }

private:
    struct StopRecord {
        Color colour{1.0f, 1.0f, 1.0f, 1.0f};
        float alphaPercent = 100.0f;
        float positionPercent = 0.0f;
    };

    void declareParams();
    // The stops of this frame from their records, a missing alpha opaque and a missing position
    // the stop before's.
    void collectStops();

    EffectSinglePass mPass;
    int mGradientType = -1;
    int mBlendMode = -1;
    // Whether the type and mode above have a program (set with it, so drawing need not ask again).
    bool mHasFragment = false;
    Vec2 mGradientEnd;
    float mRadius = 0.0f;
    Vec2 mGradientStart;
    std::map<float, size_t> mStopIndex;
    std::vector<Color> mStopColors;
    std::vector<float> mStopPositions;

    // Values as the data gives them.
    float mTypeValue = 1.0f;
    Color mSolidColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vec2 mLinearStart;
    Vec2 mLinearEnd;
    float mRadialRadius = 0.0f;
    Vec2 mRadialCentre;
    float mFocalAngle = 0.0f;
    float mFocalDistancePercent = 0.0f;
    Vec2 mSweepCentre;
    float mBlendValue = 1.0f;
    float mStopCountValue = 0.0f;
    std::array<StopRecord, kMaxStops> mStops;
    bool mCountWarned = false;
    bool mModeWarned = false;
};

}  // namespace Orrin::Core
