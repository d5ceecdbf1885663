#pragma once
// The keyframes of a render track: one keyframe list per animated property (opacity, position,
// scale, rotation), made at the first keyframe of its property and dropped with its last. Times
// given by the host are milliseconds of track time; the lists are keyed by milliseconds of source
// time (track time times the track's average speed), so a speed change keeps keyframes on the
// media's moments. At every frame the lists' values overwrite the track's static placement.
//
// Threading: the host's edit thread adds and changes keyframes while the GL thread evaluates them;
// the slot mutex keeps a list from being deleted while it is evaluated, and each list locks itself.

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYKeyFrameData.h"

namespace KyEdit {

class KyKeyframeManagerImpl;
class KyRenderTrackImpl;

class KyTrackKeyframes {
public:
    // track is not owned; its placement setters receive the evaluated values.
    explicit KyTrackKeyframes(KyRenderTrackImpl* track);
    // Copies of other's lists and of the track milliseconds their keys were added at, bound to track.
    KyTrackKeyframes(KyRenderTrackImpl* track, const KyTrackKeyframes& other);
    ~KyTrackKeyframes();
    KyTrackKeyframes(const KyTrackKeyframes&) = delete;
    KyTrackKeyframes& operator=(const KyTrackKeyframes&) = delete;

    // The list key of a track-time millisecond: trunc(ms x average speed + 0.001).
    int64_t keyAt(int64_t milliseconds) const;

    // False for an unknown property, the custom-curve type, or a value of the wrong kind (numbers
    // for opacity and rotation, two-vectors for position and scale). A keyframe at the time of one
    // added before replaces it; one at another time that falls into the same source millisecond
    // (at a speed below 1, track milliseconds share keys) is refused with a warning rather than
    // replace a keyframe the host placed elsewhere (or one loaded: see loadFromJson).
    bool add(int type, int64_t milliseconds, const KyWYVariant& value, int interpolatorType);
    bool add(int type, int64_t milliseconds, const KyWYVariant& value, const KyWYSegmentPath& curve);
    // False without a keyframe at that time.
    bool setData(int type, int64_t milliseconds, const KyWYVariant& value);
    // These take list keys as keyframes() lists them.
    bool setInterpolator(int type, int64_t key, int interpolatorType);
    bool setInterpolator(int type, int64_t key, const KyWYSegmentPath& curve);
    float interpolateRatio(int type, int64_t key, KyWYVariant& from, KyWYVariant& to) const;
    // Removing the last keyframe of a property drops its list, as clear does.
    void remove(int type, int64_t milliseconds);
    size_t size(int type) const;
    std::map<int64_t, KyWYKeyFrameData> keyframes(int type) const;
    // Drops the property's list; the property keeps the earliest keyframe's value.
    void clear(int type);
    // Per frame: the value of every list at the track-time millisecond goes to the track.
    void update(int64_t milliseconds);

    // The static value a property is saved with while it has keyframes: the earliest keyframe's,
    // which the property keeps when they go. Every drawn frame overwrites the static value, so what
    // it holds at a save depends on the frame drawn last. Null without keyframes.
    KyWYVariant savedValue(int type) const;
    // "keyframe": four elements in property order, a list's document or null.
    void toJson(KyJsonWriter& writer) const;
    // Element i (below four) that is an object becomes list i. With rescale, position values are
    // moved by (sx, sy) per axis and scale values multiplied by r. The document keeps source
    // milliseconds only: a loaded keyframe counts as added at the first track millisecond of its
    // key (at the track's speed when a keyframe is added), so that a keyframe added later at another millisecond of that key is refused as between
    // two added keyframes.
    void loadFromJson(const rapidjson::Value& array, bool rescale, float sx, float sy, float r);

    static constexpr int kCount = 4;

private:
    static bool fits(int type, const KyWYVariant& value);
    // False (with a warning) when key holds a keyframe added at another track millisecond; else
    // notes key as added at milliseconds.
    bool claimKey(int type, int64_t milliseconds, int64_t key);
    // The first track millisecond whose key is key (at the track's speed now); a key no millisecond
    // falls into (a speed above 1 skips keys) gives the millisecond nearest to it.
    int64_t firstMillisecondOf(int64_t key) const;
    // The list of type, made when missing (false for an unknown type).
    KyKeyframeManagerImpl* listFor(int type);
    KyKeyframeManagerImpl* existing(int type) const;
    // The value of a dropped list becomes the property's static value.
    void applyValue(int type, const KyWYVariant& value);

    KyRenderTrackImpl* mTrack;
    mutable std::mutex mMutex;
    std::array<std::unique_ptr<KyKeyframeManagerImpl>, kCount> mLists;
    // Per property, the track millisecond each key was added at (the host's thread); kLoaded for a
    // key read from a document, which stands for firstMillisecondOf(key).
    std::array<std::map<int64_t, int64_t>, kCount> mAddedAt;
    static constexpr int64_t kLoaded = std::numeric_limits<int64_t>::min();
};

}  // namespace KyEdit
