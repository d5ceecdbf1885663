#pragma once
// The selectors of one animator, combined in document order by each selector's mix mode into one
// weight per character. Without selectors every character gets the full weight 1.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include <memory>
#include <vector>

#include "text/BaseSelector.h"

namespace Orrin::Core {

class SelectorMixer {
public:
    SelectorMixer() = default;
    explicit SelectorMixer(const rapidjson::Value& selectors) { loadFromJson(selectors); }
    SelectorMixer(const SelectorMixer&) = delete;
    SelectorMixer& operator=(const SelectorMixer&) = delete;

    // Replaces the selectors by a range selector for every element of the array whose "type" is
    // the integer 1; anything else leaves the mixer empty.
    void loadFromJson(const rapidjson::Value& selectors);

    void prepareForFrame(int64_t frame);
    void prepareForFloatFrame(double frame);
    bool changed() const;
    // count mixed weights; clears every selector's change flag.
    std::vector<float> readValue(uint32_t count);

    const std::vector<std::unique_ptr<BaseSelector>>& selectors() const { return mSelectors; }

    // The running weight r combined with a later selector's weight v, limited to -1..1.
    static float mix(BaseSelector::MixMode mode, float r, float v);

private:
    std::vector<std::unique_ptr<BaseSelector>> mSelectors;
};

}  // namespace Orrin::Core
