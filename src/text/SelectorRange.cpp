/*
 * Reads a range selector's settings into tracks, samples them per frame and turns the current
 * values into weights. Parsing fills mCurrent with the first value of each track, and the prepare
 * methods refresh it through take(), which is handed mChanged. readValue() works from mCurrent
 * alone and clears mChanged, so a selector has to be stepped before it is read and asked for
 * changes before that read.
 */
#include "text/SelectorRange.h"

#include <algorithm>
#include <random>

#include "template/JsonUtil.h"

namespace Orrin::Core {

SelectorRange::SelectorRange(const rapidjson::Value& obj) : BaseSelector(SelectorTypeRange) { parse(obj); }

void SelectorRange::parse(const rapidjson::Value& obj) {
    if (!obj.IsObject()) return;
    for (const auto& m : obj.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        // A setting given as a bare number is skipped too, so "start": 50 leaves the start at its
        // default of 0.
        if (!m.value.IsObject()) continue;
        if (key == "start") {
            readNumberTrack(m.value, mStart);
        } else if (key == "end") {
            readNumberTrack(m.value, mEnd);
        } else if (key == "offset") {
            readNumberTrack(m.value, mOffset);
        } else if (key == "options") {
            parseOptions(m.value);
        }
    }
    // These first values are final for a selector that does not vary, since the prepare methods
    // then return at once. An empty track leaves the default in place.
    if (!mStart.empty()) mCurrent.start = mStart.first();
    if (!mEnd.empty()) mCurrent.end = mEnd.first();
    if (!mOffset.empty()) mCurrent.offset = mOffset.first();
    if (!mMode.empty()) mCurrent.mode = mMode.first();
    if (!mAmount.empty()) mCurrent.amount = mAmount.first();
    if (!mRandomSeed.empty()) mCurrent.randomSeed = mRandomSeed.first();
    // The seed alone does not animate a selector.
    mAnimated = mStart.varies() || mEnd.varies() || mOffset.varies() || mMode.varies() || mAmount.varies();
}

void SelectorRange::parseOptions(const rapidjson::Value& options) {
    for (const auto& m : options.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        const rapidjson::Value& v = m.value;
        if (key == "unit") {
            if (JsonUtil::isInt(v)) mUnit = JsonUtil::intOrZero(v);
        } else if (key == "basis") {
            if (JsonUtil::isInt(v)) mBasis = JsonUtil::intOrZero(v);
        } else if (key == "random") {
            if (v.IsBool()) mRandom = v.GetBool();
        } else if (key == "mode") {
            if (!v.IsObject()) continue;
            // The modes are read as integers into a temporary track, then cast one by one; the
            // index goes with them so that lookups by frame still match the values.
            BakedTrack<int32_t> modes;
            readIntTrack(v, modes);
            mMode.index = modes.index;
            mMode.values.assign(modes.values.size(), MixModeAdd);
            for (size_t i = 0; i < modes.values.size(); ++i) mMode.values[i] = static_cast<MixMode>(modes.values[i]);
        } else if (key == "amount") {
            if (v.IsObject()) readNumberTrack(v, mAmount);
        } else if (key == "random_seed") {
            if (v.IsObject()) readTruncatedTrack(v, mRandomSeed);
        }
    }
}

void SelectorRange::prepareForFrame(int64_t frame) {
    if (!mAnimated) return;
    if (!mStart.empty()) take(mCurrent.start, mStart.at(frame));
    if (!mEnd.empty()) take(mCurrent.end, mEnd.at(frame));
    if (!mOffset.empty()) take(mCurrent.offset, mOffset.at(frame));
    if (!mMode.empty()) take(mCurrent.mode, mMode.at(frame));
    if (!mAmount.empty()) take(mCurrent.amount, mAmount.at(frame));
    // The seed matters only to the shuffle, so with random off a varying seed is not sampled and
    // cannot mark the selector as changed.
    if (mRandom && !mRandomSeed.empty()) take(mCurrent.randomSeed, mRandomSeed.at(frame));
}

void SelectorRange::prepareForFloatFrame(double frame) {
    if (!mAnimated) return;
    if (!mStart.empty()) take(mCurrent.start, mStart.sample(frame, lerpNumber));
    if (!mEnd.empty()) take(mCurrent.end, mEnd.sample(frame, lerpNumber));
    if (!mOffset.empty()) take(mCurrent.offset, mOffset.sample(frame, lerpNumber));
    // Modes are stepped, not blended, because a number between two modes would name an unrelated
    // one.
    if (!mMode.empty()) take(mCurrent.mode, mMode.stepAt(frame));
    if (!mAmount.empty()) take(mCurrent.amount, mAmount.sample(frame, lerpNumber));
    if (mRandom && !mRandomSeed.empty()) {
        // The blend is done in double, which holds every int32_t exactly; seeds 3 and 6 at
        // fraction 0.5 give 4.5 before truncation.
        const int32_t seed = mRandomSeed.sample(frame, [](int32_t a, int32_t b, double f) {
            return truncateToInt32(static_cast<double>(a) * (1.0 - f) + static_cast<double>(b) * f);
        });
        take(mCurrent.randomSeed, seed);
    }
}

std::vector<float> SelectorRange::readValue(uint32_t count) {
    mChanged = false;
    std::vector<float> weights(count, 0.0f);
    if (count == 0) return weights;
    // The amount is not limited, so weights can leave 0..1 when it is negative or above 100.
    const float k = mCurrent.amount / 100.0f;
    float s = mCurrent.start + mCurrent.offset;
    float e = mCurrent.end + mCurrent.offset;
    float w = 1.0f;
    // Unit 1 measures in fractions of the text: with 4 characters each cell is 0.25 wide.
    // Otherwise cells are 1 wide and start and end count characters.
    if (mUnit == 1) {
        s /= 100.0f;
        e /= 100.0f;
        w = 1.0f / static_cast<float>(count);
    }
    // A start beyond the end covers the same characters as the two swapped.
    const float lo = std::min(s, e);
    const float hi = std::max(s, e);
    for (uint32_t i = 0; i < count; ++i) {
        const float a = w * static_cast<float>(i);
        const float b = w * static_cast<float>(i + 1);
        if (a < lo && b > lo) {
            // The min handles a range that also ends in this cell: 10 to 15 percent of 4
            // characters gives min(0.15, 0.05) / 0.25 = 0.2 for the first. An empty range gives 0.
            weights[i] = std::min(b - lo, hi - lo) / w * k;  // the range begins inside the cell
        } else if (a < hi && b > hi) {
            // With 0 to 60 percent of 4 characters, the third cell starts at 0.5 and gets 0.1 /
            // 0.25 = 0.4.
            weights[i] = std::min(hi - a, hi - lo) / w * k;  // the range ends inside the cell
        } else if (b <= lo || a >= hi) {
            weights[i] = 0.0f;
        } else {
            weights[i] = k;
        }
    }
    if (mRandom) {
        // A fresh engine per call: one seed and one count always give the same order.
        std::mt19937 engine(static_cast<uint32_t>(mCurrent.randomSeed));
        // Shuffling moves finished weights between characters without altering their values. The
        // standard fixes the engine's numbers but not how std::shuffle uses them, so the order can
        // differ between standard libraries.
        std::shuffle(weights.begin(), weights.end(), engine);
    }
    return weights;
}

}  // namespace Orrin::Core
