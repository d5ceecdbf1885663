#pragma once
// The keyframes of one animated property of a render track: values at integer keys (the track's
// source time in milliseconds), each with the easing that shapes the segment to the next keyframe.
// Saved as {"map": [{"time", "type", "value" (the variant's JSON text), "path" (custom curves)}]}.
// A keyframe whose easing type is unknown eases its segment linearly. Two keyframes at one time in
// a document are a step (the segment before reaches the first, the second holds from that time on)
// and are saved as two again.
//
// Threading: every operation (copying and toJson included) holds the manager's mutex, so the API
// thread may change keyframes while the GL thread asks values. internalKeyframes hands out the live
// map without it, for the track's loader while nothing else touches the track.

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYKeyFrameData.h"

namespace Orrin::Core {
class ProgressInterpolator;
}

namespace KyEdit {

class KyRenderTrackImpl;

class KyKeyframeManagerImpl {
public:
    struct KeyframeData {
        KyWYVariant value;
        int interpolatorType = KyWYProgressInterpolatorLinear;
        // Null for a type that is neither an easing curve nor a custom curve.
        std::unique_ptr<Orrin::Core::ProgressInterpolator> interpolator;
        KyWYSegmentPath curve;
        // A step: the value the segment before reaches at this time, while value holds from this
        // time on (a document that gives two keyframes at one time).
        bool hasArrival = false;
        KyWYVariant arrival;

        KeyframeData();
        ~KeyframeData();
        // Eased progress of the segment starting here; linear without an easing object.
        float ease(float fraction) const;
        // The value reached from the keyframe before.
        const KyWYVariant& reached() const { return hasArrival ? arrival : value; }
    };
    using KeyframeMap = std::map<int64_t, std::unique_ptr<KeyframeData>>;

    // track is not owned.
    explicit KyKeyframeManagerImpl(KyRenderTrackImpl* track);
    // A deep copy of other's keyframes.
    KyKeyframeManagerImpl(KyRenderTrackImpl* track, const KyKeyframeManagerImpl& other);
    KyKeyframeManagerImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyKeyframeManagerImpl();
    KyKeyframeManagerImpl(const KyKeyframeManagerImpl&) = delete;
    KyKeyframeManagerImpl& operator=(const KyKeyframeManagerImpl&) = delete;

    KyRenderTrackImpl* track() const { return mTrack; }

    // Replaces a keyframe at the same key.
    void addKeyframe(int64_t key, const KyWYVariant& value, int interpolatorType);
    void addKeyframe(int64_t key, const KyWYVariant& value, const KyWYSegmentPath& curve);
    // False when no keyframe sits at the key.
    bool setKeyframeData(int64_t key, const KyWYVariant& value);
    // A new easing (the curve is kept); false without a keyframe or for the custom-curve type.
    bool setKeyframeInterpolator(int64_t key, int interpolatorType);
    bool setKeyframeInterpolator(int64_t key, const KyWYSegmentPath& curve);
    void removeKeyframe(int64_t key);
    bool hasKeyframe(int64_t key) const;
    size_t keyframeSize() const;
    std::map<int64_t, KyWYKeyFrameData> keyframes() const;
    const KeyframeMap& internalKeyframes() const { return mKeyframes; }
    // Removes every keyframe; the earliest one's value, or null.
    KyWYVariant clearKeyframes();

    // Null without keyframes; the first or last value outside their span; otherwise the eased
    // interpolation of the segment the key falls in (a key on a keyframe ends the segment before it).
    KyWYVariant getValue(int64_t key) const;
    // The eased progress at the key and the two values it lies between; a key on a keyframe starts
    // the segment after it. 0 (from and to untouched) without keyframes.
    float keyframeInterpolateRatio(int64_t key, KyWYVariant* from, KyWYVariant* to) const;

    void toJson(KyJsonWriter& writer) const;
    // Replaces every keyframe with those of the document.
    void loadFromJson(const rapidjson::Value& json);

    // Multiplies every two-vector value (a step's both) by (fx, fy) per axis.
    void scaleVectors(float fx, float fy);

private:
    static std::unique_ptr<KeyframeData> makeKeyframe(const KyWYVariant& value, int interpolatorType);
    static std::unique_ptr<KeyframeData> makeKeyframe(const KyWYVariant& value, const KyWYSegmentPath& curve);
    static std::unique_ptr<KeyframeData> copyKeyframe(const KeyframeData& data);
    static float fraction(int64_t key, int64_t from, int64_t to);
    // The keyframe value of a document entry's "value" text (none: an empty value); false (with a
    // line naming the track and the time) when the text gives no value.
    bool readValue(const rapidjson::Value* text, int64_t key, KyWYVariant& value) const;

    KyRenderTrackImpl* mTrack;
    mutable std::mutex mMutex;
    KeyframeMap mKeyframes;
};

}  // namespace KyEdit
