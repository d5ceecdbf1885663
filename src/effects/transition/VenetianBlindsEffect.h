#pragma once
// Cuts a layer into parallel blinds at an angle and closes them as the completion grows: on each
// side of the layer picture's middle line every blind, measured from that line, keeps a fraction
// 1 - completion of its width. Registered as "ADBE Venetian Blinds". "data" is either four
// numbers (completion in percent, direction in degrees, blind width and feather in template
// pixels) or the name of a data file holding an object of per-frame tracks {"index": first
// frame, "value": [...]} under "completion", "direction", "width" and "feather". Completion 0
// passes the picture through and completion 1 (or more) gives the render's transparent picture,
// neither with a draw.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <memory>
#include <string>

#include "comp/RenderEffect.h"
#include "text/BakedTrack.h"

namespace Orrin::Core {

class EffectSinglePass;

class VenetianBlindsEffect : public RenderEffect {
public:
    explicit VenetianBlindsEffect(RenderLayer* layer);
    // Tracks and current values; a program and quad of its own.
    VenetianBlindsEffect(const VenetianBlindsEffect& other);
    ~VenetianBlindsEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The animated values at the frame, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // Releases the program and the quad (made again at the next draw).
    void unprepare() override;
    GLTexture getOutputTexture() override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "ADBE Venetian Blinds"; }
    // Each pixel keeps or loses its own input pixel by where it lies in the layer's picture
    // (WipeGeometry), whatever canvas holds that picture: no pixel moved.
    int inputReach() const override { return 0; }
    // The blind width in output pixels of the drawing scale, the input read through texture
    // coordinates: drawn smaller, the blinds of the picture seen smaller (a hard edge decided at
    // each drawn pixel's centre, so within half a drawn pixel of its place).
    bool drawsAtAnyRatio() const override { return true; }
    // 0: the blinds' edges are hard.
    double outputSpread(const TimeUnit&, double) const override { return 0.0; }

    float completion() const { return mCompletion; }
    float direction() const { return mDirection; }
    float blindWidth() const { return mWidth; }
    float feather() const { return mFeather; }

private:
    bool mAnimated = false;
    BakedTrack<float> mCompletionTrack;
    BakedTrack<float> mDirectionTrack;
    BakedTrack<float> mWidthTrack;
    BakedTrack<float> mFeatherTrack;
    std::unique_ptr<EffectSinglePass> mPass;
    float mCompletion = 0.0f;
    float mDirection = 0.0f;
    float mWidth = 0.0f;
    float mFeather = 0.0f;
    GLTexture mPassThrough;
};

}  // namespace Orrin::Core
