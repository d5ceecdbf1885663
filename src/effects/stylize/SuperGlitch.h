#pragma once
// Distorts a layer's picture with one of two animated glitch looks chosen by a type: type 1
// shifts random horizontal bands sideways and offsets one colour channel, changing in steps
// (36 per second at speed 1); any other type ripples the rows and splits red from blue, changing
// continuously. The speed scales the effect's clock. Registered under "WY_Super_Glitch"; "data" is
// [type, speed] or a data file with stepped type keys and a per-frame speed list. Each look's
// program is built once, at its first draw, and kept.
//
// Threading: the GL thread of its render manager; no locks.

#include <string>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"
#include "effects/stylize/KeyedRecords.h"

namespace Orrin::Core {

class SuperGlitch : public RenderEffect {
public:
    explicit SuperGlitch(RenderLayer* layer);
    // Settings and keys; its own programs and buffers.
    SuperGlitch(const SuperGlitch& other);
    ~SuperGlitch() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    // The type and speed at the frame (from a data file), then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "WY_Super_Glitch"; }
    // The bands and the moved channel are shares of the layer's size: drawn at a fraction of it
    // they are the full picture seen smaller. The ripples (any other type at any frame) are not
    // drawn so: their rows, one full-size pixel apart, each move by a different amount, which a
    // drawn pixel standing for several rows cannot hold (docs/limitations.md).
    bool drawsAtAnyRatio() const override;
    // The ripples too are measured in full-size pixels: drawn smaller as a last resort.
    bool followsDrawingScale() const override { return true; }
    // The bands, the moved channel and the ripples are laid over the layer's own picture
    // (LayerPlacement) and read the input a share of its size away at most: a tenth of its width
    // for the bands, a fifth and 16 full-size pixels for the ripples. -1 without a layer.
    int chainReach(const TimeUnit& time) const override;

    int type() const { return mType; }
    float speed() const { return mSpeed; }

private:
    EffectSinglePass mSlice;
    EffectSinglePass mWave;
    bool mAnimated = false;
    KeyedRecords::Steps mTypeKeys;
    KeyedRecords::List<float> mSpeeds;
    int mType = 1;
    float mSpeed = 1.0f;
};

}  // namespace Orrin::Core
