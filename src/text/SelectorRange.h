#pragma once
// The range selector: a box over the text from start to end, moved by an offset, in percent of
// the text or in characters. Each character's weight is the fraction of its cell that the box
// covers, times the amount; with random on the weights are shuffled by a seeded MT19937.
// Every setting is a baked track, sampled when the selector is stepped to a frame.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "text/BakedTrack.h"
#include "text/BaseSelector.h"

namespace Orrin::Core {

class SelectorRange : public BaseSelector {
public:
    // The values of the current frame.
    struct AnimationData {
        float start = 0.0f;
        float end = 100.0f;
        float offset = 0.0f;
        MixMode mode = MixModeAdd;
        float amount = 100.0f;
        int32_t randomSeed = 0;
    };

    // Reads a selector object; members of the wrong kind keep their defaults.
    explicit SelectorRange(const rapidjson::Value& obj);

    void prepareForFrame(int64_t frame) override;
    void prepareForFloatFrame(double frame) override;
    bool changed() const override { return mChanged; }
    MixMode getMixMode() const override { return mCurrent.mode; }
    std::vector<float> readValue(uint32_t count) override;

    bool isAnimated() const { return mAnimated; }
    int32_t unit() const { return mUnit; }
    int32_t basis() const { return mBasis; }
    bool isRandom() const { return mRandom; }
    const AnimationData& current() const { return mCurrent; }

private:
    void parse(const rapidjson::Value& obj);
    void parseOptions(const rapidjson::Value& options);
    template <typename T>
    void take(T& current, const T& sampled) {
        takeSample(current, sampled, mChanged);
    }

    bool mAnimated = false;
    bool mChanged = true;
    int32_t mUnit = 1;
    int32_t mBasis = 1;
    bool mRandom = false;
    BakedTrack<float> mStart;
    BakedTrack<float> mEnd;
    BakedTrack<float> mOffset;
    BakedTrack<MixMode> mMode;
    BakedTrack<float> mAmount;
    BakedTrack<int32_t> mRandomSeed;
    AnimationData mCurrent;
};

}  // namespace Orrin::Core
