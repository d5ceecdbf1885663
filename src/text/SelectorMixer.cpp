/*
 * Builds range selectors from a JSON array and folds their weights into one list with one value
 * per character. A caller steps the selectors with one of the prepare methods, then reads the
 * mixed weights. changed() has to be asked before readValue(), because reading clears a range
 * selector's flag.
 */
#include "text/SelectorMixer.h"

#include <algorithm>
#include <cmath>

#include "template/JsonUtil.h"
#include "text/SelectorRange.h"

namespace Orrin::Core {

void SelectorMixer::loadFromJson(const rapidjson::Value& selectors) {
    mSelectors.clear();
    if (!selectors.IsArray()) return;
    for (const auto& element : selectors.GetArray()) {
        int type = 0;
        if (!JsonUtil::getInt(element, "type", type) || type != BaseSelector::SelectorTypeRange) continue;
        mSelectors.push_back(std::make_unique<SelectorRange>(element));
    }
}

void SelectorMixer::prepareForFrame(int64_t frame) {
    for (auto& s : mSelectors) s->prepareForFrame(frame);
}

void SelectorMixer::prepareForFloatFrame(double frame) {
    for (auto& s : mSelectors) s->prepareForFloatFrame(frame);
}

bool SelectorMixer::changed() const {
    return std::any_of(mSelectors.begin(), mSelectors.end(), [](const auto& s) { return s->changed(); });
}

float SelectorMixer::mix(BaseSelector::MixMode mode, float r, float v) {
    switch (mode) {
        case BaseSelector::MixModeAdd:
            return std::clamp(r + v, -1.0f, 1.0f);
        case BaseSelector::MixModeSubtract:
            // The sign of v decides the sign of the factor: r = 0.8 becomes 0.6 with v = 0.25 and
            // -0.6 with v = -0.25.
            return std::clamp(v >= 0.0f ? r * (1.0f - v) : r * (-1.0f - v), -1.0f, 1.0f);
        case BaseSelector::MixModeIntersect:
            return std::clamp(r * v, -1.0f, 1.0f);
        case BaseSelector::MixModeMin:
            return std::clamp(std::min(r, v), -1.0f, 1.0f);
        case BaseSelector::MixModeMax:
            return std::clamp(std::max(r, v), -1.0f, 1.0f);
        case BaseSelector::MixModeDifference:
            return std::clamp(std::fabs(r - v), -1.0f, 1.0f);
    }
    // A mode that matches no case leaves the running weight as it was.
    return r;
}

std::vector<float> SelectorMixer::readValue(uint32_t count) {
    std::vector<float> r(count, 1.0f);
    bool first = true;
    for (auto& selector : mSelectors) {
        const BaseSelector::MixMode mode = selector->getMixMode();
        const std::vector<float> v = selector->readValue(count);
        if (first) {
            // The first selector is taken as it stands (inverted for subtract), without limits.
            if (mode == BaseSelector::MixModeSubtract) {
                for (uint32_t i = 0; i < count; ++i) r[i] = v[i] >= 0.0f ? 1.0f - v[i] : -1.0f - v[i];
            } else {
                // An amount of 150 gives a fully covered character 1.5 here; only the result of a
                // later mix() is limited.
                r = v;
            }
            first = false;
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) r[i] = mix(mode, r[i], v[i]);
    }
    return r;
}

}  // namespace Orrin::Core
