/*
 * Maps calls in track time onto up to four keyframe lists keyed by source time, and feeds their
 * values back to the track's placement setters. An add checks the value's kind, computes the key
 * at the track's current speed, claims the key in mAddedAt and only then touches the list. mLists
 * and mAddedAt describe the same keyframes and have to change in step. mMutex is not recursive, so
 * a method holding it must not call another that locks it.
 */
#include "edit/KyTrackKeyframes.h"

#include <cmath>

#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyKeyframeManagerImpl.h"
#include "foundation/CoreLog.h"

namespace KyEdit {

KyTrackKeyframes::KyTrackKeyframes(KyRenderTrackImpl* track) : mTrack(track) {}

KyTrackKeyframes::KyTrackKeyframes(KyRenderTrackImpl* track, const KyTrackKeyframes& other) : mTrack(track) {
    // Holds other's lists in place while they are copied; the object being built is not shared
    // yet, so its own mutex is not needed.
    std::lock_guard<std::mutex> lock(other.mMutex);
    for (int i = 0; i < kCount; ++i) {
        if (other.mLists[i]) mLists[i] = std::make_unique<KyKeyframeManagerImpl>(track, *other.mLists[i]);
    }
    mAddedAt = other.mAddedAt;
}

// Defined here, where KyKeyframeManagerImpl is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete a list.
KyTrackKeyframes::~KyTrackKeyframes() = default;

// The 0.001 lifts a product that floating point left just under a whole number, so 9.9999999 gives
// 10 and not 9. At speed 0.5, milliseconds 2 and 3 both give key 1 (1.001 and 1.501 truncated).
// The speed is read at each call, so the same millisecond can give another key after a speed
// change.
int64_t KyTrackKeyframes::keyAt(int64_t milliseconds) const {
    return static_cast<int64_t>(std::trunc(static_cast<double>(milliseconds) * mTrack->averageSpeed() + 0.001));
}

int64_t KyTrackKeyframes::firstMillisecondOf(int64_t key) const {
    const double speed = mTrack->averageSpeed();
    // Written as a negation so that a NaN speed also ends here, before the division below.
    if (!(speed > 0.0)) return key;
    // keyAt truncates ms x speed + 0.001: the first millisecond of key lies next to key / speed.
    const int64_t near = static_cast<int64_t>(std::ceil((static_cast<double>(key) - 0.001) / speed));
    for (int64_t ms = near - 2; ms <= near + 2; ++ms) {
        if (keyAt(ms) == key) return ms;
    }
    return near;
}

// Doubles as the range check for add: an unknown type is refused here, before claimKey indexes the
// arrays with it unchecked.
bool KyTrackKeyframes::fits(int type, const KyWYVariant& value) {
    switch (type) {
        case KyWYKeyframeTypeOpacity:
        case KyWYKeyframeTypeRotation:
            return value.isNumber();
        case KyWYKeyframeTypePosition:
        case KyWYKeyframeTypeScale:
            return value.isVec2();
        default:
            return false;
    }
}

KyKeyframeManagerImpl* KyTrackKeyframes::existing(int type) const {
    return type >= 0 && type < kCount ? mLists[type].get() : nullptr;
}

// The slot is filled under the lock: the GL thread may be walking the slots at that moment.
KyKeyframeManagerImpl* KyTrackKeyframes::listFor(int type) {
    if (type < 0 || type >= kCount) return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mLists[type]) mLists[type] = std::make_unique<KyKeyframeManagerImpl>(mTrack);
    return mLists[type].get();
}

// At speed 0.5 a keyframe added at 2 ms has key 1 and the record 2. Adding at 2 ms again passes
// and replaces it; 3 ms also gives key 1 but differs from the record, so it is refused. A record
// alone refuses nothing: the list must hold the key too.
bool KyTrackKeyframes::claimKey(int type, int64_t milliseconds, int64_t key) {
    std::lock_guard<std::mutex> lock(mMutex);
    const KyKeyframeManagerImpl* list = mLists[type].get();
    auto& added = mAddedAt[type];
    const auto at = added.find(key);
    // A loaded key is placed at the speed the track has now (the document sets the speed after
    // the keyframes).
    const int64_t addedAt = at == added.end()       ? milliseconds
                            : at->second == kLoaded ? firstMillisecondOf(key)
                                                    : at->second;
    if (list != nullptr && list->hasKeyframe(key) && addedAt != milliseconds) {
        WYLogWarn(
            "track %s: a keyframe at %lld ms falls into the source millisecond %lld of the keyframe at %lld ms "
            "(speed %g): refused, the keyframe at %lld ms stays",
            mTrack->trackId().c_str(), static_cast<long long>(milliseconds), static_cast<long long>(key),
            static_cast<long long>(addedAt), mTrack->averageSpeed(), static_cast<long long>(addedAt));
        return false;
    }
    added[key] = milliseconds;
    return true;
}

bool KyTrackKeyframes::add(int type, int64_t milliseconds, const KyWYVariant& value, int interpolatorType) {
    if (interpolatorType == KyWYProgressInterpolatorPath || !fits(type, value)) return false;
    const int64_t key = keyAt(milliseconds);
    // claimKey and listFor each lock mMutex, one after the other; holding it around them here
    // would deadlock.
    if (!claimKey(type, milliseconds, key)) return false;
    listFor(type)->addKeyframe(key, value, interpolatorType);
    return true;
}

bool KyTrackKeyframes::add(int type, int64_t milliseconds, const KyWYVariant& value, const KyWYSegmentPath& curve) {
    if (!fits(type, value)) return false;
    const int64_t key = keyAt(milliseconds);
    if (!claimKey(type, milliseconds, key)) return false;
    listFor(type)->addKeyframe(key, value, curve);
    return true;
}

bool KyTrackKeyframes::setData(int type, int64_t milliseconds, const KyWYVariant& value) {
    KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr && fits(type, value) && list->setKeyframeData(keyAt(milliseconds), value);
}

bool KyTrackKeyframes::setInterpolator(int type, int64_t key, int interpolatorType) {
    KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr && interpolatorType != KyWYProgressInterpolatorPath &&
           list->setKeyframeInterpolator(key, interpolatorType);
}

bool KyTrackKeyframes::setInterpolator(int type, int64_t key, const KyWYSegmentPath& curve) {
    KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr && list->setKeyframeInterpolator(key, curve);
}

float KyTrackKeyframes::interpolateRatio(int type, int64_t key, KyWYVariant& from, KyWYVariant& to) const {
    const KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr ? list->keyframeInterpolateRatio(key, &from, &to) : 0.0f;
}

void KyTrackKeyframes::remove(int type, int64_t milliseconds) {
    KyKeyframeManagerImpl* list = existing(type);
    if (list == nullptr) return;
    const int64_t key = keyAt(milliseconds);
    // Handled before the lock below is taken, since clear locks mMutex itself. When the one
    // remaining keyframe has another key, the list stays.
    if (list->keyframeSize() == 1 && list->hasKeyframe(key)) {
        clear(type);
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    list->removeKeyframe(key);
    mAddedAt[type].erase(key);
}

size_t KyTrackKeyframes::size(int type) const {
    const KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr ? list->keyframeSize() : 0;
}

std::map<int64_t, KyWYKeyFrameData> KyTrackKeyframes::keyframes(int type) const {
    const KyKeyframeManagerImpl* list = existing(type);
    return list != nullptr ? list->keyframes() : std::map<int64_t, KyWYKeyFrameData>();
}

// A value of the wrong kind for the property changes nothing. clear and update call this with
// mMutex held, so the track's setters must not come back into a method here that locks it.
void KyTrackKeyframes::applyValue(int type, const KyWYVariant& value) {
    if (type == KyWYKeyframeTypePosition && value.isVec2()) {
        mTrack->setTrackPosition(value.getVec2().x, value.getVec2().y);
    } else if (type == KyWYKeyframeTypeScale && value.isVec2()) {
        mTrack->setTrackScale(value.getVec2().x, value.getVec2().y);
    } else if (type == KyWYKeyframeTypeRotation && value.isNumber()) {
        mTrack->setTrackRotation(value.getFloat());
    } else if (type == KyWYKeyframeTypeOpacity && value.isNumber()) {
        mTrack->setTrackOpacity(value.getFloat());
    }
}

void KyTrackKeyframes::clear(int type) {
    if (type < 0 || type >= kCount) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mAddedAt[type].clear();
    if (!mLists[type]) return;
    // Fetched before reset deletes the list, because the property rests at this value from now on.
    const KyWYVariant first = mLists[type]->clearKeyframes();
    mLists[type].reset();
    applyValue(type, first);
}

void KyTrackKeyframes::update(int64_t milliseconds) {
    const int64_t key = keyAt(milliseconds);
    std::lock_guard<std::mutex> lock(mMutex);
    for (int type = 0; type < kCount; ++type) {
        if (mLists[type]) applyValue(type, mLists[type]->getValue(key));
    }
}

KyWYVariant KyTrackKeyframes::savedValue(int type) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const KyKeyframeManagerImpl* list = type >= 0 && type < kCount ? mLists[type].get() : nullptr;
    if (list == nullptr) return {};
    const std::map<int64_t, KyWYKeyFrameData> frames = list->keyframes();
    // The map is ordered by key, so begin is the earliest keyframe.
    return frames.empty() ? KyWYVariant() : frames.begin()->second.value;
}

void KyTrackKeyframes::toJson(KyJsonWriter& writer) const {
    std::lock_guard<std::mutex> lock(mMutex);
    writer.Key("keyframe");
    writer.StartArray();
    for (const auto& list : mLists) {
        if (list) {
            list->toJson(writer);
        } else {
            // Null holds the place of a property without keyframes, since loadFromJson takes the
            // property from the element's index.
            writer.Null();
        }
    }
    writer.EndArray();
}

void KyTrackKeyframes::loadFromJson(const rapidjson::Value& array, bool rescale, float sx, float sy, float r) {
    if (!array.IsArray()) return;
    for (rapidjson::SizeType i = 0; i < array.Size() && i < static_cast<rapidjson::SizeType>(kCount); ++i) {
        // A null or otherwise unusable element leaves a list already in that slot as it is.
        if (!array[i].IsObject()) continue;
        // Built and rescaled before the lock is taken, so the per-frame update waits only for the
        // two moves below.
        auto list = std::make_unique<KyKeyframeManagerImpl>(mTrack, array[i]);
        if (rescale && (i == KyWYKeyframeTypePosition || i == KyWYKeyframeTypeScale)) {
            const float fx = i == KyWYKeyframeTypePosition ? sx : r;
            const float fy = i == KyWYKeyframeTypePosition ? sy : r;
            list->scaleVectors(fx, fy);
        }
        // The loaded keys enter the record as API adds do.
        std::map<int64_t, int64_t> added;
        for (const auto& entry : list->internalKeyframes()) added[entry.first] = kLoaded;
        std::lock_guard<std::mutex> lock(mMutex);
        mLists[i] = std::move(list);
        mAddedAt[i] = std::move(added);
    }
}

}  // namespace KyEdit
