#pragma once
// A visual track: a track of a composite that is drawn, with a 2-D placement (position of its
// anchor in composite pixels, scale, rotation in degrees, opacity, flips).
//
// Threading: no lock; the host's edit thread, with drawing excluded (the draw lock).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edit/public/KyWYAnimationEffect.h"
#include "edit/public/KyWYFilterEffect.h"
#include "edit/public/KyWYGenericEffect.h"
#include "edit/public/KyWYKeyFrameData.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYTrack.h"
#include "edit/public/KyWYTrackAnimationEffect.h"
#include "edit/public/KyWYValueTypes.h"
#include "edit/public/KyWYVideoEffect.h"

namespace KyEdit {

class KyWYRenderTrack : public virtual KyWYTrack {
public:
    ~KyWYRenderTrack() override = default;
    virtual KyWYVec2 trackPosition() const = 0;
    virtual KyWYVec2 trackScale() const = 0;
    virtual float trackRotation() const = 0;
    virtual float trackOpacity() const = 0;
    // x -> position + R(rotation) * S(scale) * x.
    virtual KyWYAffine trackTransform() const = 0;
    virtual void setTrackOpacity(float opacity) = 0;
    virtual void setTrackPosition(float x, float y) = 0;
    virtual void setTrackScale(float x, float y) = 0;
    virtual void setTrackRotation(float degrees) = 0;
    virtual void setTrackTransform(KyWYAffine transform) = 0;
    // Centres the track and scales it to cover (fill) or fit inside the composite less margin.
    virtual void fitToComposite(bool fill, int margin) = 0;
    // Keyframes of one property: numbers for opacity and rotation (degrees), two-vectors for
    // position and scale. Times are milliseconds of track time; keyframes() lists them under keys of
    // source time (the time times the track's speed), and the calls that take a key take those.
    // A property with keyframes follows them at every frame instead of its static value. The
    // adders refuse a value of the wrong kind; the path form gives the keyframe a custom easing.
    virtual bool addKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value,
                                 KyWYProgressInterpolatorType interpolator) = 0;
    virtual bool addKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value,
                                 const KyWYSegmentPath& path) = 0;
    virtual bool setKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value) = 0;
    virtual bool setKeyframeInterpolator(KyWYKeyframeType type, int64_t key,
                                         KyWYProgressInterpolatorType interpolator) = 0;
    virtual bool setKeyframeInterpolator(KyWYKeyframeType type, int64_t key, const KyWYSegmentPath& path) = 0;
    // The key a track-time millisecond is filed under: what keyframes() lists and the calls taking
    // a key expect.
    virtual int64_t keyframeKey(int64_t milliseconds) const = 0;
    // The eased progress at key and the two keyframe values it lies between.
    virtual float keyframeInterpolateRatio(KyWYKeyframeType type, int64_t key, KyWYVariant& from, KyWYVariant& to) = 0;
    // Removing the last keyframe leaves the property at that keyframe's value.
    virtual void removeKeyframeData(KyWYKeyframeType type, int64_t milliseconds) = 0;
    virtual size_t keyframeSize(KyWYKeyframeType type) = 0;
    virtual std::map<int64_t, KyWYKeyFrameData> keyframes(KyWYKeyframeType type) = 0;
    // Leaves the property at its earliest keyframe's value.
    virtual void clearKeyFrames(KyWYKeyframeType type) = 0;
    virtual bool verticalFlippedTrack() const = 0;
    virtual bool horizontalFlippedTrack() const = 0;
    virtual void setTrackVerticalFlip(bool flip) = 0;
    virtual void setTrackHorizontalFlip(bool flip) = 0;
    virtual int trackWidth() = 0;
    virtual int trackHeight() = 0;
    // Whether the composite point lies on the track's placed rectangle while it is visible.
    virtual bool trackHitTest(float x, float y) = 0;

    // Effects. Adds insert at index (0 front; negative or past the end appends) and write the
    // error code when error is given; get-all calls append to the caller's vector.
    virtual KyWYFilterEffect* addFilter(const KyWYResource& resource, double duration, int index,
                                        KyWY_ERROR_CODE* error) = 0;
    virtual KyWYFilterEffect* addFilterByCopy(KyWYFilterEffect* effect, int index, KyWY_ERROR_CODE* error) = 0;
    virtual bool removeFilter(const std::string& uuid) = 0;
    virtual KyWYFilterEffect* getFilter(const std::string& uuid) = 0;
    virtual void getFilters(std::vector<KyWYFilterEffect*>& effects) = 0;
    virtual int numFilters() = 0;
    virtual KyWYAnimationEffect* addAnimation(const KyWYResource& resource, double duration, int index,
                                              KyWY_ERROR_CODE* error) = 0;
    virtual KyWYAnimationEffect* addAnimationByCopy(KyWYAnimationEffect* effect, int index, KyWY_ERROR_CODE* error) = 0;
    virtual bool removeAnimation(const std::string& uuid) = 0;
    virtual KyWYAnimationEffect* getAnimation(const std::string& uuid) = 0;
    virtual void getAnimations(std::vector<KyWYAnimationEffect*>& effects) = 0;
    virtual int numAnimations() = 0;
    virtual KyWYVideoEffect* addVideoEffect(const KyWYResource& resource, double duration, int index,
                                            KyWY_ERROR_CODE* error) = 0;
    virtual KyWYVideoEffect* addVideoEffectByCopy(KyWYVideoEffect* effect, int index, KyWY_ERROR_CODE* error) = 0;
    virtual bool removeVideoEffect(const std::string& uuid) = 0;
    virtual KyWYVideoEffect* getVideoEffect(const std::string& uuid) = 0;
    virtual void getVideoEffects(std::vector<KyWYVideoEffect*>& effects) = 0;
    virtual int numVideoEffects() = 0;
    virtual KyWYGenericEffect* addGenericEffect(KyWYGenericEffectType type, double duration, int index,
                                                KyWY_ERROR_CODE* error) = 0;
    virtual KyWYGenericEffect* addGenericEffectByCopy(KyWYGenericEffect* effect, int index, KyWY_ERROR_CODE* error) = 0;
    virtual bool removeGenericEffect(const std::string& uuid) = 0;
    virtual KyWYGenericEffect* getGenericEffect(const std::string& uuid) = 0;
    virtual void getGenericEffects(std::vector<KyWYGenericEffect*>& effects) = 0;
    virtual int numGenericEffects() = 0;
    virtual KyWYTrackAnimationEffect* addTrackAnimation(const KyWYResource& resource, double duration, int index,
                                                        KyWY_ERROR_CODE* error) = 0;
    virtual KyWYTrackAnimationEffect* addTrackAnimationByCopy(KyWYTrackAnimationEffect* effect, int index,
                                                              KyWY_ERROR_CODE* error) = 0;
    virtual KyWYTrackAnimationEffect* getTrackAnimation(const std::string& uuid) = 0;
    virtual bool removeTrackAnimation(const std::string& uuid) = 0;
    virtual void getTrackAnimations(std::vector<KyWYTrackAnimationEffect*>& effects) = 0;
    virtual int numTrackAnimationEffects() = 0;
    // The transition into the next track of the group.
    virtual bool hasTransition() = 0;
    virtual bool setTransition(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) = 0;
    virtual void removeTransition() = 0;
    virtual void setTransitionDuration(double seconds) = 0;
    virtual double transitionDuration() = 0;
    virtual KyWYResource* transitionResource() = 0;
};

}  // namespace KyEdit
