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
    bool changed() const override { return m_changed; }
    MixMode getMixMode() const override { return m_current.mode; }
    std::vector<float> readValue(uint32_t count) override;

    bool isAnimated() const { return m_animated; }
    int32_t unit() const { return m_unit; }
    int32_t basis() const { return m_basis; }
    bool isRandom() const { return m_random; }
    const AnimationData& current() const { return m_current; }

private:
    void parse(const rapidjson::Value& obj);
    void parseOptions(const rapidjson::Value& options);
    template <typename T>
    void take(T& current, const T& sampled) { takeSample(current, sampled, m_changed); }

    bool m_animated = false;
    bool m_changed = true;
    int32_t m_unit = 1;
    int32_t m_basis = 1;
    bool m_random = false;
    BakedTrack<float> m_start;
    BakedTrack<float> m_end;
    BakedTrack<float> m_offset;
    BakedTrack<MixMode> m_mode;
    BakedTrack<float> m_amount;
    BakedTrack<int32_t> m_randomSeed;
    AnimationData m_current;
};

}  // namespace Orrin::Core
