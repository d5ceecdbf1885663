/*
 * Fills baked tracks from JSON and supplies the number conversions and mixing that sampling them
 * needs. Each reader lets beginTrack empty the track and find the array, then appends the elements
 * it accepts.
 */
#include "text/BakedTrack.h"

#include <limits>
#include <string>

#include "template/JsonUtil.h"

namespace Orrin::Core {

int64_t truncateFrame(double x) {
    if (std::isnan(x)) return 0;
    // 2^63 is the first double outside int64; the bounds below are exactly representable.
    constexpr double kLimit = 9223372036854774784.0;
    // kLimit is 2^63 - 1024, the last double below 2^63, so whatever reaches the cast fits; a cast
    // out of range would be undefined.
    if (x >= kLimit) return std::numeric_limits<int64_t>::max();
    if (x <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

int32_t truncateToInt32(double x) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

float lerpNumber(float a, float b, double f) {
    return static_cast<float>(static_cast<double>(a) * (1.0 - f) + static_cast<double>(b) * f);
}

Vec2 lerpVec2(const Vec2& a, const Vec2& b, double f) {
    const auto t = static_cast<float>(f);
    return a * (1.0f - t) + b * t;
}

Color lerpColor(const Color& a, const Color& b, double f) {
    const auto t = static_cast<float>(f);
    return a * (1.0f - t) + b * t;
}

namespace {

// Empties the track, reads "index" and returns the "value" array, or null.
template <typename T>
const rapidjson::Value* beginTrack(const rapidjson::Value& obj, BakedTrack<T>& track) {
    // Cleared before any check, so a malformed object leaves an empty track and not the values of
    // an earlier read.
    track.values.clear();
    track.index = 0;
    if (!obj.IsObject()) return nullptr;
    int index = 0;
    if (JsonUtil::getInt(obj, "index", index)) track.index = index;
    const rapidjson::Value* values = JsonUtil::member(obj, "value");
    if (!values || !values->IsArray()) return nullptr;
    track.values.reserve(values->Size());
    return values;
}

// The kind must be checked before the call, since GetDouble asserts on a value that is not a
// number.
double number(const rapidjson::Value& v) { return v.IsInt() ? static_cast<double>(v.GetInt()) : v.GetDouble(); }

}  // namespace

void readNumberTrack(const rapidjson::Value& obj, BakedTrack<float>& track, float divisor) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        // A skipped element leaves no gap, so later values move one frame earlier: with index 5,
        // [10, "x", 30] puts 30 at frame 6.
        if (JsonUtil::isIntOrFraction(e)) track.values.push_back(static_cast<float>(number(e)) / divisor);
    }
}

void readAngleTrack(const rapidjson::Value& obj, BakedTrack<float>& track) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        // fmod keeps the sign of its first argument: 450 gives 90, -450 gives -90 and 360 gives 0.
        if (JsonUtil::isIntOrFraction(e)) track.values.push_back(std::fmod(static_cast<float>(number(e)), 360.0f));
    }
}

void readIntTrack(const rapidjson::Value& obj, BakedTrack<int32_t>& track) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        if (JsonUtil::isInt(e)) track.values.push_back(JsonUtil::intOrZero(e));
    }
}

void readIntAsNumberTrack(const rapidjson::Value& obj, BakedTrack<float>& track) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        if (JsonUtil::isInt(e)) track.values.push_back(static_cast<float>(JsonUtil::intOrZero(e)));
    }
}

void readTruncatedTrack(const rapidjson::Value& obj, BakedTrack<int32_t>& track) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        // Truncation drops the fraction on both sides of zero: 2.7 gives 2 and -2.7 gives -2.
        if (JsonUtil::isIntOrFraction(e)) track.values.push_back(truncateToInt32(number(e)));
    }
}

void readPairTrack(const rapidjson::Value& obj, BakedTrack<Vec2>& track, float divisor) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    Vec2 previous;
    for (const auto& e : values->GetArray()) {
        if (!e.IsArray()) continue;
        // Starts from the last stored pair, which is already divided: with divisor 100, [[50,
        // 100], [80]] gives (0.5, 1) and (0.8, 1). An empty array repeats the pair before it.
        Vec2 v = previous;
        if (e.Size() > 0 && JsonUtil::isIntOrFraction(e[0])) v.x = static_cast<float>(number(e[0])) / divisor;
        if (e.Size() > 1 && JsonUtil::isIntOrFraction(e[1])) v.y = static_cast<float>(number(e[1])) / divisor;
        track.values.push_back(v);
        previous = v;
    }
}

void readColorTrack(const rapidjson::Value& obj, BakedTrack<Color>& track) {
    const rapidjson::Value* values = beginTrack(obj, track);
    if (!values) return;
    for (const auto& e : values->GetArray()) {
        // The explicit length keeps the whole string even if it contains a zero character.
        if (e.IsString()) track.values.emplace_back(std::string(e.GetString(), e.GetStringLength()));
    }
}

}  // namespace Orrin::Core
