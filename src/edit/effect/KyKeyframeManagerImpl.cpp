#include "edit/effect/KyKeyframeManagerImpl.h"

#include <rapidjson/pointer.h>

#include "edit/animation/PathValueInterpolator.h"
#include "edit/animation/ProgressInterpolator.h"
#include "gl/shape/Path.h"

using Orrin::Core::PathValueInterpolator;
using Orrin::Core::ProgressInterpolator;

namespace KyEdit {

// The public easing numbers are the engine's curve types.
static_assert(static_cast<int>(KyWYProgressInterpolatorCircualIn) == Orrin::Core::ProgressInterpolatorCircualIn);
static_assert(static_cast<int>(KyWYProgressInterpolatorPath) == Orrin::Core::ProgressInterpolatorTypeCount);

KyKeyframeManagerImpl::KeyframeData::KeyframeData() = default;
KyKeyframeManagerImpl::KeyframeData::~KeyframeData() = default;

float KyKeyframeManagerImpl::KeyframeData::ease(float fraction) const {
    return interpolator != nullptr ? interpolator->interpolate(fraction) : fraction;
}

KyKeyframeManagerImpl::KyKeyframeManagerImpl(KyRenderTrackImpl* track) : mTrack(track) {}

KyKeyframeManagerImpl::KyKeyframeManagerImpl(KyRenderTrackImpl* track, const KyKeyframeManagerImpl& other)
    : mTrack(track) {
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
    data->interpolator = std::make_unique<PathValueInterpolator>(*KyUtilTools::ConvertKyPathToWyPath(curve));
    return data;
}

std::unique_ptr<KyKeyframeManagerImpl::KeyframeData> KyKeyframeManagerImpl::copyKeyframe(const KeyframeData& data) {
    auto copy = std::make_unique<KeyframeData>();
    copy->value = data.value;
    copy->interpolatorType = data.interpolatorType;
    copy->curve = data.curve;
    const auto* curve = dynamic_cast<const PathValueInterpolator*>(data.interpolator.get());
    if (curve != nullptr) {
        copy->interpolator = std::make_unique<PathValueInterpolator>(*curve);
    } else {
        copy->interpolator = ProgressInterpolator::create(data.interpolatorType);
    }
    return copy;
}

float KyKeyframeManagerImpl::fraction(int64_t key, int64_t from, int64_t to) {
    return static_cast<float>(key - from) / static_cast<float>(to - from);
}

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

bool KyKeyframeManagerImpl::setKeyframeData(int64_t key, const KyWYVariant& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeyframes.find(key);
    if (found == mKeyframes.end()) return false;
    found->second->value = value;
    return true;
}

bool KyKeyframeManagerImpl::setKeyframeInterpolator(int64_t key, int interpolatorType) {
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

KyWYVariant KyKeyframeManagerImpl::clearKeyframes() {
    KeyframeMap old;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        old.swap(mKeyframes);
    }
    // The old keyframes are released outside the lock.
    return old.empty() ? KyWYVariant() : old.begin()->second->value;
}

KyWYVariant KyKeyframeManagerImpl::getValue(int64_t key) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) return {};
    if (mKeyframes.size() == 1) return mKeyframes.begin()->second->value;
    if (key <= mKeyframes.begin()->first) return mKeyframes.begin()->second->value;
    if (key >= mKeyframes.rbegin()->first) return mKeyframes.rbegin()->second->value;
    const auto next = mKeyframes.lower_bound(key);
    const auto prev = std::prev(next);
    const float eased = prev->second->ease(fraction(key, prev->first, next->first));
    return KyUtilTools::Lerp(prev->second->value, next->second->value, eased);
}

float KyKeyframeManagerImpl::keyframeInterpolateRatio(int64_t key, KyWYVariant* from, KyWYVariant* to) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) return 0.0f;
    const auto next = mKeyframes.upper_bound(key);
    const KyWYVariant* fromValue = nullptr;
    const KyWYVariant* toValue = nullptr;
    float ratio = 0.0f;
    if (next == mKeyframes.begin()) {
        fromValue = toValue = &next->second->value;
    } else if (next == mKeyframes.end()) {
        fromValue = toValue = &mKeyframes.rbegin()->second->value;
    } else {
        const auto prev = std::prev(next);
        fromValue = &prev->second->value;
        toValue = &next->second->value;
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
    for (const auto& [key, data] : mKeyframes) {
        writer.StartObject();
        writer.Key("time");
        writer.Int64(key);
        writer.Key("type");
        writer.Int(data->interpolatorType);
        writer.Key("value");
        const std::string text = data->value.toJsonString();
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        if (data->interpolatorType == KyWYProgressInterpolatorPath) {
            writer.Key("path");
            KyUtilTools::KySegmentPathToJson(data->curve, writer);
        }
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

void KyKeyframeManagerImpl::loadFromJson(const rapidjson::Value& json) {
    KeyframeMap loaded;
    const rapidjson::Value* map = json.IsObject() ? rapidjson::Pointer("/map").Get(json) : nullptr;
    if (map != nullptr && map->IsArray()) {
        for (const rapidjson::Value& entry : map->GetArray()) {
            if (!entry.IsObject()) continue;
            const rapidjson::Value* time = rapidjson::Pointer("/time").Get(entry);
            const rapidjson::Value* type = rapidjson::Pointer("/type").Get(entry);
            const rapidjson::Value* text = rapidjson::Pointer("/value").Get(entry);
            const int64_t key = time != nullptr && time->IsInt64() ? time->GetInt64() : 0;
            const int interpolatorType =
                type != nullptr && type->IsInt() ? type->GetInt() : KyWYProgressInterpolatorLinear;
            KyWYVariant value;
            if (text != nullptr && text->IsString())
                value.setFromJsonString({text->GetString(), text->GetStringLength()});
            if (interpolatorType == KyWYProgressInterpolatorPath) {
                const rapidjson::Value* path = rapidjson::Pointer("/path").Get(entry);
                // A custom curve without its path cannot be drawn: the keyframe is dropped.
                if (path == nullptr || !path->IsObject()) continue;
                loaded[key] = makeKeyframe(value, KyUtilTools::CreatePathFromJson(*path));
            } else {
                loaded[key] = makeKeyframe(value, interpolatorType);
            }
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyframes.swap(loaded);
}

}  // namespace KyEdit
