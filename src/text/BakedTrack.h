#pragma once
// A baked track of a text animation preset: one value per preset frame from a first frame on, so
// that stepping to a frame is one look-up and at most one interpolation. The readers take a
// track object {"index": first frame, "value": [...]} and skip elements of the wrong kind.
//
// Threading: plain data; no locks.

#include <rapidjson/document.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

// x truncated toward zero into the int64 range; NaN gives 0.
int64_t truncateFrame(double x);

template <typename T>
class BakedTrack {
public:
    int32_t index = 0;
    std::vector<T> values;

    bool empty() const { return values.empty(); }
    size_t size() const { return values.size(); }
    // More than one value: the owner of the track is animated.
    bool varies() const { return values.size() > 1; }
    const T& first() const { return values.front(); }
    const T& last() const { return values.back(); }
    void reset(int32_t first, const T& only) {
        index = first;
        values.assign(1, only);
    }

    // Whole frame n: the first value up to the first frame, the last value from the end on.
    // The track must not be empty.
    const T& at(int64_t n) const {
        if (n <= index) return first();
        if (n >= static_cast<int64_t>(index) + static_cast<int64_t>(values.size())) return last();
        return values[static_cast<size_t>(n - index)];
    }

    // A stepped track at a fractional frame: the whole-frame rule at x truncated toward zero.
    const T& stepAt(double x) const { return at(truncateFrame(x)); }

    // An interpolating track at a fractional frame: the neighbours of floor(x) mixed by the
    // fraction. (floor, not truncation, so that a negative frame never extrapolates.) A NaN frame
    // gives the last value. lerp(a, b, f) mixes two values.
    template <typename Lerp>
    T sample(double x, Lerp lerp) const {
        const double c = std::floor(x);
        if (c < static_cast<double>(index)) return first();
        if (!(c < static_cast<double>(index) + static_cast<double>(values.size()) - 1.0)) return last();
        const size_t i = static_cast<size_t>(c - static_cast<double>(index));
        return lerp(values[i], values[i + 1], x - c);
    }
};

// current takes a sampled value; a different one raises changed. Vectors and colours compare
// within their tolerance, numbers exactly.
template <typename T>
void takeSample(T& current, const T& sampled, bool& changed) {
    if (current != sampled) {
        current = sampled;
        changed = true;
    }
}

// Interpolation of the value kinds of the tracks: numbers in double precision, vectors and colours
// per component in single precision.
float lerpNumber(float a, float b, double f);
Vec2 lerpVec2(const Vec2& a, const Vec2& b, double f);
Color lerpColor(const Color& a, const Color& b, double f);

// Readers of a track object; each empties the track, sets the first frame from "index" (0 when
// absent or not an integer) and appends the elements of "value" of the stated kind. A value that
// is not an object leaves the track empty.
// Numbers (int or fraction within float range), each divided by divisor.
void readNumberTrack(const rapidjson::Value& obj, BakedTrack<float>& track, float divisor = 1.0f);
// Numbers taken modulo 360, keeping their sign.
void readAngleTrack(const rapidjson::Value& obj, BakedTrack<float>& track);
// 32-bit integers only.
void readIntTrack(const rapidjson::Value& obj, BakedTrack<int32_t>& track);
// Integers stored as numbers (an interpolating track read from integers).
void readIntAsNumberTrack(const rapidjson::Value& obj, BakedTrack<float>& track);
// Numbers truncated toward zero into the int32 range.
void readTruncatedTrack(const rapidjson::Value& obj, BakedTrack<int32_t>& track);
// Arrays of [x, y] numbers, each component divided by divisor; a missing or non-number component
// keeps that of the element before (0 for the first); elements that are not arrays are skipped.
void readPairTrack(const rapidjson::Value& obj, BakedTrack<Vec2>& track, float divisor = 1.0f);
// Colour hex strings.
void readColorTrack(const rapidjson::Value& obj, BakedTrack<Color>& track);

// A number interpolated in double precision, truncated toward zero into the int32 range.
int32_t truncateToInt32(double x);

}  // namespace Orrin::Core
