#pragma once
// Splits a layer's picture into red, green and blue, moves each along one direction by a signed
// multiple of a distance (the channel order says which way), magnifies each about the picture
// centre by its own factor and pushes each towards full or no intensity; alpha stays where it is.
// A moved channel that leaves one edge comes back at the opposite one. Registered under
// "WY_Channel_Shift"; "data" is nine numbers (order, angle, distance in template pixels, scale
// and lightness of red, green, blue in percent) or a data file with per-frame lists.
//
// Threading: the GL thread of its render manager; no locks.

#include <string>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"
#include "effects/stylize/KeyedRecords.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class ChannelShift : public RenderEffect {
public:
    explicit ChannelShift(RenderLayer* layer);
    // Settings and lists; its own shader and buffer.
    ChannelShift(const ChannelShift& other);
    ~ChannelShift() override;

    // Leaves GL_BLEND enabled or disabled as it found it.
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The lists' values at the frame (from a data file), then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "WY_Channel_Shift"; }
    // No stated reach (the default): a channel moved off one edge comes back from the opposite
    // edge of the canvas, and the magnification is about the canvas's centre, so a pixel may
    // read anywhere in its canvas and a cut canvas would wrap and magnify another picture.
    // The distance in output pixels of the drawing scale, the wrap and the magnification in
    // fractions of the target, the input read through texture coordinates: drawn smaller, the
    // shift of the picture seen smaller.
    bool drawsAtAnyRatio() const override { return true; }

    // The multiples (red, green, blue) of the shift for an order; 1, 1, 1 for an unknown one.
    static Vec3 orderFactors(int order);
    // The channels' transforms for an output of size (pixels, y up): a point p maps to
    // (p - size / 2) / scale + size / 2 + the channel's offset, the offset's y turned over.
    void composeTransform(const Vec2i& size);
    const Affine& transform(int channel) const { return mTransforms[channel]; }

    int order() const { return mOrder; }
    float angle() const { return mAngle; }
    float distance() const { return mDistance; }
    const Vec3& scale() const { return mScale; }
    const Vec3& lightness() const { return mLightness; }

private:
    EffectSinglePass mPass;
    bool mAnimated = false;
    int mOrder = 1;
    float mAngle = 0.0f;
    float mDistance = 0.0f;
    Vec3 mScale{1.0f, 1.0f, 1.0f};
    Vec3 mLightness{0.0f, 0.0f, 0.0f};
    KeyedRecords::List<float> mAngles;
    KeyedRecords::List<float> mDistances;
    KeyedRecords::List<Vec3> mScales;
    KeyedRecords::List<Vec3> mLightnesses;
    Affine mTransforms[3];
};

}  // namespace Orrin::Core
