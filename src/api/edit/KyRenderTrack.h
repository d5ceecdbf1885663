#pragma once
// A handle on a visual track (media, sticker or text): the base of their handles. It places the
// track on its composite (position of its centre in composite pixels, scale factors, rotation in
// degrees about the centre, opacity, flips), keyframes those four properties, keeps the track's
// lists of filters, animations, video effects, generic effects and track animations, and the
// transition into the next track of its group.
//
// A track that is gone, or is not a visual track, answers the zero point, opacity 1, the identity
// transform, false, null or nullopt; its setters and removes do nothing.
//
// Keyframe times are whole milliseconds of the track's time line from its start time. The edit
// layer files each keyframe under its source time (the time times the track's average speed), and
// the listings give those keys: on a track at speed 2, a keyframe added at 400 is listed under 800.
// Every call that takes a time takes track time, the ratio query and the solve included.
//
// Effect lists: an add inserts at index (0 the front; a negative index, or one at or past the end,
// appends; otherwise the new effect ends up at that index) and returns a handle on the new effect,
// or null when the edit layer refused it (an invalid resource, one of another type, or a filter,
// video effect or generic effect on a text track). A list is nullopt when the track is gone.
//
// Threading: the host's thread; the edit layer excludes drawing while a call runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/edit/KyBezierPath.h>
#include <kysdk/api/edit/KyTrack.h>

class KyAnimationEffect;
class KyEffect;
class KyFilterEffect;
class KyGenericEffect;
class KyResource;
class KyTrackAnimationEffect;
class KyVideoEffect;

class KY_API KyRenderTrack : public KyTrack {
public:
    // The keyframed properties.
    enum KeyframeType : uint32_t { KeyframeOpacity = 0, KeyframePosition = 1, KeyframeScale = 2, KeyframeRotation = 3 };
    // Easing from a keyframe to the next: 0 hold, 1 linear, 2 to 31 the eased curves (quadratic,
    // cubic, quartic, quintic, sine, circular, exponential, elastic, back, bounce; each in, out and
    // in-out), 32 a custom curve given as a path.
    static constexpr uint32_t InterpolatorCustomPath = 32;

    // A number for opacity and rotation (degrees); a point for position (composite pixels) and
    // scale (factors).
    using KeyframeValue = std::variant<float, KyPoint>;

    struct KeyframeEntry {
        KeyframeValue value;
        // The custom curve, for interpolator 32.
        std::optional<KyBezierPath> path;
        // The interpolator number, for every other interpolator.
        std::optional<int32_t> options;
        uint32_t type = 0;
    };

    // Where a time lies between two keyframes: the eased fraction of the way from a to b. Before
    // the first keyframe and at or after the last, a and b are that keyframe's value and ratio 0.
    struct KeyframeRatio {
        double ratio = 0;
        KeyframeValue a;
        KeyframeValue b;
    };

    using KyTrack::KyTrack;
    ~KyRenderTrack() override;

    // Placement.
    KyPoint position();
    void setPosition(KyPoint position);
    KyPoint scale();
    void setScale(KyPoint scale);
    double rotation();
    void setRotation(double degrees);
    float opacity();
    void setOpacity(float opacity);
    // Scale, then rotation, then translation to the position, as one transform. Setting one
    // takes its translation, scale and rotation apart; a skew is lost.
    KyAffineTransform transform();
    void setTransform(const KyAffineTransform& transform);
    bool verticalFlip();
    void setVerticalFlip(bool flip);
    bool horizontalFlip();
    void setHorizontalFlip(bool flip);
    // Centres the track, sets its rotation to 0 and scales it uniformly to cover the composite
    // less margin pixels on every side (fill) or to fit inside it.
    void fitToEditContext(bool fill, int margin);
    // The track's own size in pixels (a media track's crop size while it has a crop).
    KySize getTrackSize();

    // Keyframes. The adds replace a keyframe of the type at that time; a type above 3, or a value
    // of the wrong kind for the type, gives false. options is an interpolator below 32.
    bool addKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value, uint32_t options);
    // With a custom curve (interpolator 32); an empty path is an empty curve.
    bool addKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value, const KyBezierPath& path);
    // Replaces the value of the keyframe at time, keeping its easing; false when there is none.
    bool setKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value);
    // Changes the keyframe at keyframeTime so that the property passes through currentValue at
    // currentTime, which lies between that keyframe and its neighbour; a point is solved per
    // coordinate. False without keyframes around currentTime.
    bool setKeyframeData(uint32_t type, int64_t keyframeTime, int64_t currentTime, const KeyframeValue& currentValue);
    // nullopt without keyframes, for a type above 3, or when the track is gone.
    std::optional<KeyframeRatio> keyframeInterpolateRatio(uint32_t type, int64_t time);
    // The keyframes of one property by key, ascending; empty for a type without keyframes.
    std::optional<std::map<int64_t, KeyframeEntry>> keyframesWithType(uint32_t type);
    // All four properties: each key holds one entry per property keyed there, in type order.
    std::optional<std::map<int64_t, std::vector<KeyframeEntry>>> keyframes();
    void removeKeyframeData(uint32_t type, int64_t time);
    void clearKeyFrames(uint32_t type);

    // Filters (filter resources, type 9).
    std::shared_ptr<KyFilterEffect> addFilter(const KyResource& resource, int index);
    // A copy of a filter of any track; null for an effect of another family.
    std::shared_ptr<KyFilterEffect> addFilterByCopy(const KyEffect& effect, int index);
    void removeFilter(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyFilterEffect>>> getFilters();

    // Animations (type 11).
    std::shared_ptr<KyAnimationEffect> addAnimation(const KyResource& resource, int index);
    std::shared_ptr<KyAnimationEffect> addAnimationByCopy(const KyEffect& effect, int index);
    void removeAnimation(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyAnimationEffect>>> getAnimations();

    // Video effects (type 12).
    std::shared_ptr<KyVideoEffect> addVideoEffect(const KyResource& resource, int index);
    std::shared_ptr<KyVideoEffect> addVideoEffectByCopy(const KyEffect& effect, int index);
    void removeVideoEffect(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyVideoEffect>>> getVideoEffects();

    // Generic effects of a KyGenericEffect type, 3 s long.
    std::shared_ptr<KyGenericEffect> addGenericEffect(uint32_t type, int index);
    std::shared_ptr<KyGenericEffect> addGenericEffectByCopy(const KyEffect& effect, int index);
    void removeGenericEffect(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyGenericEffect>>> getGenericEffects();
    // Only the generic effects of that type, in list order.
    std::optional<std::vector<std::shared_ptr<KyGenericEffect>>> getGenericEffectsForType(uint32_t type);

    // Track animations (type 13).
    std::shared_ptr<KyTrackAnimationEffect> addTrackAnimation(const KyResource& resource, int index);
    void removeTrackAnimation(const std::string& effectId);
    std::optional<std::vector<std::shared_ptr<KyTrackAnimationEffect>>> getTrackAnimations();

    // The transition into the next track of the group, from a transition resource (type 10).
    bool setTransition(const KyResource& resource, double seconds);
    void setTransitionDuration(double seconds);
    // 0 without a transition.
    double getTransitionDuration();
    // Drops the transition's resource.
    void removeTransition();
    bool hasTransition();
    // A copy of the transition's resource (holding none without a transition); null when the
    // track is gone. Spelled as hosts already call it.
    std::shared_ptr<KyResource> getTranistionResource();
};
