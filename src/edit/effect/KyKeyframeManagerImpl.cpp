/*
 * Keeps a track's keyframes in a map ordered by time in milliseconds and gives the value at any
 * time by easing between the two neighbours. A keyframe's interpolator shapes the stretch that
 * starts at it, not the one that ends there. A keyframe may be a step: value holds from its time
 * on, while reached() gives what the stretch before it runs towards. Loading two entries at one
 * time makes a step, and toJson writes it back as two. mMutex guards the map; adding and loading
 * build their keyframes before taking it, which keeps the lock short.
 */
#include "edit/effect/KyKeyframeManagerImpl.h"

#include <rapidjson/pointer.h>

#include "edit/KyRenderTrackImpl.h"
#include "edit/animation/PathValueInterpolator.h"
#include "edit/animation/ProgressInterpolator.h"
#include "foundation/CoreLog.h"
#include "gl/shape/Path.h"
#include "template/JsonUtil.h"

using Orrin::Core::PathValueInterpolator;
using Orrin::Core::ProgressInterpolator;

namespace KyEdit {

// The public easing numbers are the engine's curve types.
static_assert(static_cast<int>(KyWYProgressInterpolatorCircualIn) == Orrin::Core::ProgressInterpolatorCircualIn);
// The path easing's number equals the engine's type count; if that count changes and the public
// enum does not follow, the build stops here.
static_assert(static_cast<int>(KyWYProgressInterpolatorPath) == Orrin::Core::ProgressInterpolatorTypeCount);

KyKeyframeManagerImpl::KeyframeData::KeyframeData() = default;
KyKeyframeManagerImpl::KeyframeData::~KeyframeData() = default;

// Without an interpolator the stretch is linear: 0.25 stays 0.25.
float KyKeyframeManagerImpl::KeyframeData::ease(float fraction) const {
    return interpolator != nullptr ? interpolator->interpolate(fraction) : fraction;
}

KyKeyframeManagerImpl::KyKeyframeManagerImpl(KyRenderTrackImpl* track) : mTrack(track) {}

KyKeyframeManagerImpl::KyKeyframeManagerImpl(KyRenderTrackImpl* track, const KyKeyframeManagerImpl& other)
    : mTrack(track) {
    // Only the source needs locking, as nobody else knows the new manager yet. Each keyframe is
    // copied deeply because its map owns it alone.
    std::lock_guard<std::mutex> lock(other.mMutex);
    for (const auto& [key, data] : other.mKeyframes) mKeyframes.emplace(key, copyKeyframe(*data));
}

KyKeyframeManagerImpl::KyKeyframeManagerImpl(KyRenderTrackImpl* track, const rapidjson::Value& json) : mTrack(track) {
    loadFromJson(json);
}

KyKeyframeManagerImpl::~KyKeyframeManagerImpl() = default;

std::unique_ptr<KyKeyframeManagerImpl::KeyframeData> KyKeyframeManagerImpl::makeKeyframe(const KyWYVariant& value,
                                                                                         int interpolatorType) {
    auto data = std::make_unique<KeyframeData>();
    data->value = value;
    data->interpolatorType = interpolatorType;
    data->interpolator = ProgressInterpolator::create(interpolatorType);
    return data;
}

std::unique_ptr<KyKeyframeManagerImpl::KeyframeData> KyKeyframeManagerImpl::makeKeyframe(const KyWYVariant& value,
                                                                                         const KyWYSegmentPath& curve) {
    auto data = std::make_unique<KeyframeData>();
    data->value = value;
    data->interpolatorType = KyWYProgressInterpolatorPath;
    data->curve = curve;
    // The curve is kept twice: as given, for keyframes() and toJson, and converted, for easing.
    data->interpolator = std::make_unique<PathValueInterpolator>(*KyUtilTools::ConvertKyPathToWyPath(curve));
    return data;
}

std::unique_ptr<KyKeyframeManagerImpl::KeyframeData> KyKeyframeManagerImpl::copyKeyframe(const KeyframeData& data) {
    auto copy = std::make_unique<KeyframeData>();
    copy->value = data.value;
    copy->interpolatorType = data.interpolatorType;
    copy->curve = data.curve;
    copy->hasArrival = data.hasArrival;
    copy->arrival = data.arrival;
    // A path interpolator cannot be made from its type number alone, so it is copied; the others
    // are made anew from the number. A null interpolator fails the cast and takes that second way
    // too.
    const auto* curve = dynamic_cast<const PathValueInterpolator*>(data.interpolator.get());
    if (curve != nullptr) {
        copy->interpolator = std::make_unique<PathValueInterpolator>(*curve);
    } else {
        copy->interpolator = ProgressInterpolator::create(data.interpolatorType);
    }
    return copy;
}

// The keys are subtracted as integers first, so that large times are not rounded to float before
// the difference is taken. The two ends must differ, which neighbouring map keys ensure. Key 1500
// between 1000 and 3000 gives 500 / 2000 = 0.25.
float KyKeyframeManagerImpl::fraction(int64_t key, int64_t from, int64_t to) {
    return static_cast<float>(key - from) / static_cast<float>(to - from);
}

// Replaces a keyframe already at key as a whole, so a step there becomes a plain keyframe.
void KyKeyframeManagerImpl::addKeyframe(int64_t key, const KyWYVariant& value, int interpolatorType) {
    auto data = makeKeyframe(value, interpolatorType);
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyframes[key] = std::move(data);
}

void KyKeyframeManagerImpl::addKeyframe(int64_t key, const KyWYVariant& value, const KyWYSegmentPath& curve) {
    auto data = makeKeyframe(value, curve);
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyframes[key] = std::move(data);
}

// Changes the value only: the easing stays, and a step keeps its arrival. False when no keyframe
// lies exactly at key.
bool KyKeyframeManagerImpl::setKeyframeData(int64_t key, const KyWYVariant& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeyframes.find(key);
    if (found == mKeyframes.end()) return false;
    found->second->value = value;
    return true;
}

bool KyKeyframeManagerImpl::setKeyframeInterpolator(int64_t key, int interpolatorType) {
    // A path type needs its curve, which only the other overload takes.
    if (interpolatorType == KyWYProgressInterpolatorPath) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeyframes.find(key);
    if (found == mKeyframes.end()) return false;
    found->second->interpolatorType = interpolatorType;
    found->second->interpolator = ProgressInterpolator::create(interpolatorType);
    return true;
}

bool KyKeyframeManagerImpl::setKeyframeInterpolator(int64_t key, const KyWYSegmentPath& curve) {
    auto interpolator = std::make_unique<PathValueInterpolator>(*KyUtilTools::ConvertKyPathToWyPath(curve));
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeyframes.find(key);
    if (found == mKeyframes.end()) return false;
    found->second->interpolatorType = KyWYProgressInterpolatorPath;
    found->second->curve = curve;
    found->second->interpolator = std::move(interpolator);
    return true;
}

void KyKeyframeManagerImpl::removeKeyframe(int64_t key) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyframes.erase(key);
}

bool KyKeyframeManagerImpl::hasKeyframe(int64_t key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeyframes.count(key) != 0;
}

size_t KyKeyframeManagerImpl::keyframeSize() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeyframes.size();
}

// A snapshot taken under the lock. A step appears with its later value alone; its arrival is not
// part of the result.
std::map<int64_t, KyWYKeyFrameData> KyKeyframeManagerImpl::keyframes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::map<int64_t, KyWYKeyFrameData> out;
    for (const auto& [key, data] : mKeyframes) {
        KyWYKeyFrameData& copy = out[key];
        copy.interpolatorType = data->interpolatorType;
        copy.value = data->value;
        copy.curve = data->curve;
    }
    return out;
}

// Returns the value of the earliest keyframe, or an empty variant when there was none.
KyWYVariant KyKeyframeManagerImpl::clearKeyframes() {
    KeyframeMap old;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        old.swap(mKeyframes);
    }
    // The old keyframes are released outside the lock.
    return old.empty() ? KyWYVariant() : old.begin()->second->value;
}

// Before the first keyframe and from the last one on, the end value holds. With linear keyframes
// of 0 at time 0 and 10 at 1000, time 250 hands Lerp the values 0 and 10 with 0.25. If the second
// is a step arriving at 10 and going on from 50, time 999 still runs towards 10 and time 1000
// gives 50.
KyWYVariant KyKeyframeManagerImpl::getValue(int64_t key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) return {};
    // A step's later value holds from its time on, its earlier one before.
    if (key < mKeyframes.begin()->first) return mKeyframes.begin()->second->reached();
    if (key >= mKeyframes.rbegin()->first) return mKeyframes.rbegin()->second->value;
    // The checks above leave key at or after the first keyframe and before the last, so next is
    // not end and prev exists.
    const auto next = mKeyframes.upper_bound(key);
    const auto prev = std::prev(next);
    if (prev->first == key) return prev->second->value;
    const float eased = prev->second->ease(fraction(key, prev->first, next->first));
    return KyUtilTools::Lerp(prev->second->value, next->second->reached(), eased);
}

// Gives the two ends and the eased ratio for the caller to mix. Outside the keyframes' range both
// ends are the same value and the ratio is 0; with no keyframes, from and to are left untouched.
float KyKeyframeManagerImpl::keyframeInterpolateRatio(int64_t key, KyWYVariant* from, KyWYVariant* to) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) return 0.0f;
    const auto next = mKeyframes.upper_bound(key);
    const KyWYVariant* fromValue = nullptr;
    const KyWYVariant* toValue = nullptr;
    float ratio = 0.0f;
    if (next == mKeyframes.begin()) {
        fromValue = toValue = &next->second->reached();
    } else if (next == mKeyframes.end()) {
        fromValue = toValue = &mKeyframes.rbegin()->second->value;
    } else {
        const auto prev = std::prev(next);
        fromValue = &prev->second->value;
        toValue = &next->second->reached();
        ratio = prev->second->ease(fraction(key, prev->first, next->first));
    }
    if (from != nullptr) *from = *fromValue;
    if (to != nullptr) *to = *toValue;
    return ratio;
}

void KyKeyframeManagerImpl::toJson(KyJsonWriter& writer) const {
    std::lock_guard<std::mutex> lock(mMutex);
    writer.StartObject();
    writer.Key("map");
    writer.StartArray();
    // A step is written as two keyframes at its time, the value reached first.
    auto write = [&writer](int64_t key, const KeyframeData& data, const KyWYVariant& value) {
        writer.StartObject();
        writer.Key("time");
        writer.Int64(key);
        writer.Key("type");
        writer.Int(data.interpolatorType);
        writer.Key("value");
        const std::string text = value.toJsonString();
        // The value is stored as a string holding JSON text, which readValue parses as a document
        // of its own.
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        if (data.interpolatorType == KyWYProgressInterpolatorPath) {
            writer.Key("path");
            KyUtilTools::KySegmentPathToJson(data.curve, writer);
        }
        writer.EndObject();
    };
    for (const auto& [key, data] : mKeyframes) {
        // The order matters: loadFromJson takes the first entry at a time as the arrival. Both
        // entries carry the later keyframe's easing.
        if (data->hasArrival) write(key, *data, data->arrival);
        write(key, *data, data->value);
    }
    writer.EndArray();
    writer.EndObject();
}

// Values that are not Vec2 are left alone. Both sides of a step are scaled: with factors 2 and
// 0.5, (10, 20) becomes (20, 10) in either.
void KyKeyframeManagerImpl::scaleVectors(float fx, float fy) {
    auto scaled = [fx, fy](KyWYVariant& v) {
        if (!v.isVec2()) return;
        const KyWYVec2 p = v.getVec2();
        v = KyWYVariant(KyWYVec2{p.x * fx, p.y * fy});
    };
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [key, data] : mKeyframes) {
        scaled(data->value);
        if (data->hasArrival) scaled(data->arrival);
    }
}

bool KyKeyframeManagerImpl::readValue(const rapidjson::Value* text, int64_t key, KyWYVariant& value) const {
    // A keyframe without a value text keeps an empty value, as it always did. The text is JSON of
    // its own; one that does not parse (NaN and Infinity are no JSON) or gives no value leaves the
    // keyframe out, named with its track.
    if (text == nullptr || !text->IsString()) return true;
    rapidjson::Document parsed;
    const bool parses =
        Orrin::Core::JsonUtil::parse(parsed, text->GetString(), text->GetStringLength()) && parsed.IsObject();
    if (parses) value.setFromJsonString({text->GetString(), text->GetStringLength()});
    if (parses && !value.isNull()) return true;
    const std::string shown(text->GetString(), text->GetStringLength());
    WYLogWarn("track %s: keyframe at %lld ms has no usable value (%s); dropped",
              mTrack != nullptr ? mTrack->trackId().c_str() : "?", static_cast<long long>(key), shown.c_str());
    return false;
}

// Replaces the keyframes as a whole: a document without a "map" array leaves the manager empty.
void KyKeyframeManagerImpl::loadFromJson(const rapidjson::Value& json) {
    KeyframeMap loaded;
    const rapidjson::Value* map = json.IsObject() ? rapidjson::Pointer("/map").Get(json) : nullptr;
    if (map != nullptr && map->IsArray()) {
        for (const rapidjson::Value& entry : map->GetArray()) {
            if (!entry.IsObject()) continue;
            const rapidjson::Value* time = rapidjson::Pointer("/time").Get(entry);
            const rapidjson::Value* type = rapidjson::Pointer("/type").Get(entry);
            const rapidjson::Value* text = rapidjson::Pointer("/value").Get(entry);
            // An entry without a time lands at 0, and one without a type is linear.
            int64_t key = 0;
            if (time != nullptr) Orrin::Core::JsonUtil::toInt64(*time, key, "time");
            int interpolatorType = KyWYProgressInterpolatorLinear;
            if (type != nullptr) Orrin::Core::JsonUtil::toInt(*type, interpolatorType, "type");
            KyWYVariant value;
            if (!readValue(text, key, value)) continue;
            std::unique_ptr<KeyframeData> made;
            if (interpolatorType == KyWYProgressInterpolatorPath) {
                const rapidjson::Value* path = rapidjson::Pointer("/path").Get(entry);
                // A custom curve without its path cannot be drawn: the keyframe is dropped.
                if (path == nullptr || !path->IsObject()) continue;
                made = makeKeyframe(value, KyUtilTools::CreatePathFromJson(*path));
            } else {
                made = makeKeyframe(value, interpolatorType);
            }
            // Two keyframes at one time are a step: the curve before reaches the first one's
            // value, the later one holds from that time on (a third one between them would show
            // for no time at all).
            const auto taken = loaded.find(key);
            if (taken != loaded.end()) {
                made->hasArrival = true;
                // Three entries at one time with values 1, 2 and 3 end as arrival 1 and value 3:
                // the second takes 1 as its arrival, and the third takes over that arrival rather
                // than the 2. The easing is the last entry's.
                made->arrival = taken->second->hasArrival ? taken->second->arrival : taken->second->value;
                taken->second = std::move(made);
            } else {
                loaded.emplace(key, std::move(made));
            }
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // loaded now holds the old keyframes; declared before the lock, it is destroyed after the
    // unlock.
    mKeyframes.swap(loaded);
}

}  // namespace KyEdit
