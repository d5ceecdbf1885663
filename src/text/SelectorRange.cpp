#include "text/SelectorRange.h"

#include <algorithm>
#include <random>

#include "template/JsonUtil.h"

namespace Orrin::Core {

SelectorRange::SelectorRange(const rapidjson::Value& obj) : BaseSelector(SelectorTypeRange) {
    parse(obj);
}

void SelectorRange::parse(const rapidjson::Value& obj) {
    if (!obj.IsObject()) return;
    for (const auto& m : obj.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        if (!m.value.IsObject()) continue;
        if (key == "start") {
            readNumberTrack(m.value, m_start);
        } else if (key == "end") {
            readNumberTrack(m.value, m_end);
        } else if (key == "offset") {
            readNumberTrack(m.value, m_offset);
        } else if (key == "options") {
            parseOptions(m.value);
        }
    }
    if (!m_start.empty()) m_current.start = m_start.first();
    if (!m_end.empty()) m_current.end = m_end.first();
    if (!m_offset.empty()) m_current.offset = m_offset.first();
    if (!m_mode.empty()) m_current.mode = m_mode.first();
    if (!m_amount.empty()) m_current.amount = m_amount.first();
    if (!m_randomSeed.empty()) m_current.randomSeed = m_randomSeed.first();
    // The seed alone does not animate a selector.
    m_animated = m_start.varies() || m_end.varies() || m_offset.varies() || m_mode.varies() || m_amount.varies();
}

void SelectorRange::parseOptions(const rapidjson::Value& options) {
    for (const auto& m : options.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        const rapidjson::Value& v = m.value;
        if (key == "unit") {
            if (JsonUtil::isInt(v)) m_unit = v.GetInt();
        } else if (key == "basis") {
            if (JsonUtil::isInt(v)) m_basis = v.GetInt();
        } else if (key == "random") {
            if (v.IsBool()) m_random = v.GetBool();
        } else if (key == "mode") {
            if (!v.IsObject()) continue;
            BakedTrack<int32_t> modes;
            readIntTrack(v, modes);
            m_mode.index = modes.index;
            m_mode.values.assign(modes.values.size(), MixModeAdd);
            for (size_t i = 0; i < modes.values.size(); ++i) m_mode.values[i] = static_cast<MixMode>(modes.values[i]);
        } else if (key == "amount") {
            if (v.IsObject()) readNumberTrack(v, m_amount);
        } else if (key == "random_seed") {
            if (v.IsObject()) readTruncatedTrack(v, m_randomSeed);
        }
    }
}

void SelectorRange::prepareForFrame(int64_t frame) {
    if (!m_animated) return;
    if (!m_start.empty()) take(m_current.start, m_start.at(frame));
    if (!m_end.empty()) take(m_current.end, m_end.at(frame));
    if (!m_offset.empty()) take(m_current.offset, m_offset.at(frame));
    if (!m_mode.empty()) take(m_current.mode, m_mode.at(frame));
    if (!m_amount.empty()) take(m_current.amount, m_amount.at(frame));
    if (m_random && !m_randomSeed.empty()) take(m_current.randomSeed, m_randomSeed.at(frame));
}

void SelectorRange::prepareForFloatFrame(double frame) {
    if (!m_animated) return;
    if (!m_start.empty()) take(m_current.start, m_start.sample(frame, lerpNumber));
    if (!m_end.empty()) take(m_current.end, m_end.sample(frame, lerpNumber));
    if (!m_offset.empty()) take(m_current.offset, m_offset.sample(frame, lerpNumber));
    if (!m_mode.empty()) take(m_current.mode, m_mode.stepAt(frame));
    if (!m_amount.empty()) take(m_current.amount, m_amount.sample(frame, lerpNumber));
    if (m_random && !m_randomSeed.empty()) {
        const int32_t seed = m_randomSeed.sample(frame, [](int32_t a, int32_t b, double f) {
            return truncateToInt32(static_cast<double>(a) * (1.0 - f) + static_cast<double>(b) * f);
        });
        take(m_current.randomSeed, seed);
    }
}

std::vector<float> SelectorRange::readValue(uint32_t count) {
    m_changed = false;
    std::vector<float> weights(count, 0.0f);
    if (count == 0) return weights;
    const float k = m_current.amount / 100.0f;
    float s = m_current.start + m_current.offset;
    float e = m_current.end + m_current.offset;
    float w = 1.0f;
    if (m_unit == 1) {
        s /= 100.0f;
        e /= 100.0f;
        w = 1.0f / static_cast<float>(count);
    }
    const float lo = std::min(s, e);
    const float hi = std::max(s, e);
    for (uint32_t i = 0; i < count; ++i) {
        const float a = w * static_cast<float>(i);
        const float b = w * static_cast<float>(i + 1);
        if (a < lo && b > lo) {
            weights[i] = std::min(b - lo, hi - lo) / w * k;  // the range begins inside the cell
        } else if (a < hi && b > hi) {
            weights[i] = std::min(hi - a, hi - lo) / w * k;  // the range ends inside the cell
        } else if (b <= lo || a >= hi) {
            weights[i] = 0.0f;
        } else {
            weights[i] = k;
        }
    }
    if (m_random) {
        // A fresh engine per call: one seed and one count always give the same order.
        std::mt19937 engine(static_cast<uint32_t>(m_current.randomSeed));
        std::shuffle(weights.begin(), weights.end(), engine);
    }
    return weights;
}

}  // namespace Orrin::Core
