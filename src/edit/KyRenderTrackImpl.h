#pragma once
// The common part of every visual track of a composite: it is at once an engine layer of the
// composite's composition and the host's track. It keeps the track's time line (start, trimmed
// head and visible length, the latter two in source time) and its placement, and writes them into
// the layer's timing and transform records when the composition prepares the layer.
//
// Threading: setters on the host's edit thread with drawing excluded (the draw lock); the
// per-frame hooks on the GL thread while the composite draws.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "edit/KyTrackKeyframes.h"
#include "edit/KyUtilTools.h"
#include "edit/public/KyWYRenderTrack.h"
#include "foundation/math/Vec2.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyAnimationManager;
class KyBaseEffectImpl;
class KyCompositeImpl;
class KyEditManagerInternal;
class KyFilterManager;
class KyGenericEffectImpl;
class KyGenericEffectManager;
class KyTrackAnimationEffectImpl;
class KyTrackAnimationManager;
class KyTrackEffectStage;
class KyTransitionEffectImpl;
class KyTransitionPackage;
class KyVideoEffectManager;

class KyRenderTrackImpl : public Orrin::Core::RenderAVLayer, public virtual KyWYRenderTrack {
public:
    KyRenderTrackImpl(KyCompositeImpl* composite, KyWYTrackType type);
    // A copy of source's placement, flags, time line and keyframes on a new layer of composite,
    // with a new id and no group; the concrete track copies its content.
    KyRenderTrackImpl(KyCompositeImpl* composite, const KyRenderTrackImpl* source);
    ~KyRenderTrackImpl() override;

    // ---- track ----
    bool enabled() const override { return mIsEnabled; }
    void setEnable(bool enable) override { mIsEnabled = enable; }
    bool loop() const override { return mIsLooping; }
    void setLoop(bool loop) override { mIsLooping = loop; }
    void moveToTime(double seconds) override;
    void setStartTime(double seconds) override;
    void setOffsetTime(double seconds) override;
    void setDuration(double seconds) override;
    double trackStartTime() const override;
    double trackDisplayTime() const override;
    double trackOffsetTime() const override { return trackDisplayTime() - trackStartTime(); }
    double trackDuration() const override;
    bool visibleAtTime(double seconds) const override;
    KyWYTrackType trackType() const override { return mType; }
    std::string trackId() const override { return mId; }
    std::string groupId() const override { return mGroup; }
    KyWYComposite* composite() const override;

    // ---- placement ----
    KyWYVec2 trackPosition() const override { return {mPosition.x, mPosition.y}; }
    KyWYVec2 trackScale() const override { return {mScale.x, mScale.y}; }
    float trackRotation() const override { return mRotation; }
    float trackOpacity() const override { return mOpacity; }
    KyWYAffine trackTransform() const override;
    // The part of the track's picture the composite's frame shows at the placement of this frame,
    // as fractions of the track's size; the whole picture when something besides the placement
    // moves the layer or reads the picture (animations, filters, video effects).
    Orrin::Core::Rect shownRegion();
    // Nothing but the placement moves the layer or reads the track's picture after its generic
    // effects (no animation, filter or video effect).
    bool pictureGoesStraightToLayer();
    // Changes of 0.001 or less are ignored, so re-evaluated equal values leave the layer alone.
    void setTrackOpacity(float opacity) override;
    void setTrackPosition(float x, float y) override;
    void setTrackScale(float x, float y) override;
    void setTrackRotation(float degrees) override;
    void setTrackTransform(KyWYAffine transform) override;
    void fitToComposite(bool fill, int margin) override;
    bool verticalFlippedTrack() const override { return mVerticalFlip; }
    bool horizontalFlippedTrack() const override { return mHorizontalFlip; }
    void setTrackVerticalFlip(bool flip) override;
    void setTrackHorizontalFlip(bool flip) override;
    int trackWidth() override { return width(false); }
    int trackHeight() override { return height(false); }
    bool trackHitTest(float x, float y) override;

    // ---- effects: generic effects, track animations, the transition ----
    // Filters, animations and video effects: template effects in their own lists.
    KyWYFilterEffect* addFilter(const KyWYResource& resource, double duration, int index,
                                KyWY_ERROR_CODE* error) override;
    KyWYFilterEffect* addFilterByCopy(KyWYFilterEffect* effect, int index, KyWY_ERROR_CODE* error) override;
    bool removeFilter(const std::string& uuid) override;
    KyWYFilterEffect* getFilter(const std::string& uuid) override;
    void getFilters(std::vector<KyWYFilterEffect*>& effects) override;
    int numFilters() override;
    KyWYAnimationEffect* addAnimation(const KyWYResource& resource, double duration, int index,
                                      KyWY_ERROR_CODE* error) override;
    KyWYAnimationEffect* addAnimationByCopy(KyWYAnimationEffect* effect, int index, KyWY_ERROR_CODE* error) override;
    bool removeAnimation(const std::string& uuid) override;
    KyWYAnimationEffect* getAnimation(const std::string& uuid) override;
    void getAnimations(std::vector<KyWYAnimationEffect*>& effects) override;
    int numAnimations() override;
    KyWYVideoEffect* addVideoEffect(const KyWYResource& resource, double duration, int index,
                                    KyWY_ERROR_CODE* error) override;
    KyWYVideoEffect* addVideoEffectByCopy(KyWYVideoEffect* effect, int index, KyWY_ERROR_CODE* error) override;
    bool removeVideoEffect(const std::string& uuid) override;
    KyWYVideoEffect* getVideoEffect(const std::string& uuid) override;
    void getVideoEffects(std::vector<KyWYVideoEffect*>& effects) override;
    int numVideoEffects() override;
    // -301 on a text track; -1 for a kind outside 0 to 6.
    KyWYGenericEffect* addGenericEffect(KyWYGenericEffectType type, double duration, int index,
                                        KyWY_ERROR_CODE* error) override;
    // -301 on a text track; -201 for a null or foreign effect.
    KyWYGenericEffect* addGenericEffectByCopy(KyWYGenericEffect* effect, int index, KyWY_ERROR_CODE* error) override;
    bool removeGenericEffect(const std::string& uuid) override;
    KyWYGenericEffect* getGenericEffect(const std::string& uuid) override;
    // Appends to effects without clearing it.
    void getGenericEffects(std::vector<KyWYGenericEffect*>& effects) override;
    int numGenericEffects() override;
    // -201 invalid resource, -202 not a track animation (text tracks allowed).
    KyWYTrackAnimationEffect* addTrackAnimation(const KyWYResource& resource, double duration, int index,
                                                KyWY_ERROR_CODE* error) override;
    KyWYTrackAnimationEffect* addTrackAnimationByCopy(KyWYTrackAnimationEffect* effect, int index,
                                                      KyWY_ERROR_CODE* error) override;
    KyWYTrackAnimationEffect* getTrackAnimation(const std::string& uuid) override;
    bool removeTrackAnimation(const std::string& uuid) override;
    void getTrackAnimations(std::vector<KyWYTrackAnimationEffect*>& effects) override;
    int numTrackAnimationEffects() override;
    bool hasTransition() override;
    bool setTransition(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) override;
    void removeTransition() override;
    void setTransitionDuration(double seconds) override;
    double transitionDuration() override;
    KyWYResource* transitionResource() override;

    // The checks of the template effect adds, in order: -201 invalid resource, -202 a resource
    // of another type than required, -301 a kind that a text track refuses. True when all pass.
    bool checkEffectResource(const KyWYResource& resource, int32_t requiredType, bool allowedOnText,
                             KyWY_ERROR_CODE* error) const;
    // The end of an add: a new effect gets the duration asked for and error 0; none gives -1.
    static bool madeWithDuration(KyBaseEffectImpl* effect, double duration, KyWY_ERROR_CODE* error);
    // Each made on first use; the existing* forms never make one.
    KyGenericEffectManager* genericEffectManager();
    KyTrackAnimationManager* trackAnimationManager();
    KyGenericEffectManager* existingGenericEffectManager() const;
    KyTrackAnimationManager* existingTrackAnimationManager() const;
    KyAnimationManager* animationManager();
    KyAnimationManager* existingAnimationManager() const;
    // t: seconds from the layer's start; whether an animation covers t (the composite then draws
    // the track alone and lets the animation draw over it).
    bool hasVideoAnimationAtTime(double t) const;
    KyFilterManager* filterManager();
    KyVideoEffectManager* videoEffectManager();
    KyFilterManager* existingFilterManager() const;
    KyVideoEffectManager* existingVideoEffectManager() const;
    KyTransitionEffectImpl* transitionEffect() const;
    KyTransitionPackage* transitionPackage() const;
    bool setTransitionFromJson(const rapidjson::Value& json);
    // A copy of a track takes copies of the source's generic effects, track animations and
    // animations (new ids, same settings); the transition is not copied.
    void copyEffectsFrom(const KyRenderTrackImpl& source);
    // The source the track's content comes from (the layer's own source before the effect chain
    // replaced it); null when the track shows nothing of its own.
    virtual Orrin::Core::AVSource* layerOriginSource() const;
    // Releases the scratch objects made for the old size when the content's size changed.
    virtual void markTrackContentChanged();
    // GL thread: the scratch objects of the effect stages, made on first use.
    Orrin::Core::RenderComp* getEffectComp();
    Orrin::Core::GLTexture getEffectTempTexture();
    void swapEffectTempTexture();
    Orrin::Core::AVSource* getTextureSource();
    Orrin::Core::AVSource* getEffectCompSource();
    bool trackAnimationActive() const { return mTrackAnimationActive; }
    // ---- keyframes ----
    bool addKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value,
                         KyWYProgressInterpolatorType interpolator) override {
        return mKeyframes->add(type, milliseconds, value, interpolator);
    }
    bool addKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value,
                         const KyWYSegmentPath& path) override {
        return mKeyframes->add(type, milliseconds, value, path);
    }
    bool setKeyframeData(KyWYKeyframeType type, int64_t milliseconds, const KyWYVariant& value) override {
        return mKeyframes->setData(type, milliseconds, value);
    }
    bool setKeyframeInterpolator(KyWYKeyframeType type, int64_t key,
                                 KyWYProgressInterpolatorType interpolator) override {
        return mKeyframes->setInterpolator(type, key, interpolator);
    }
    bool setKeyframeInterpolator(KyWYKeyframeType type, int64_t key, const KyWYSegmentPath& path) override {
        return mKeyframes->setInterpolator(type, key, path);
    }
    int64_t keyframeKey(int64_t milliseconds) const override { return mKeyframes->keyAt(milliseconds); }
    float keyframeInterpolateRatio(KyWYKeyframeType type, int64_t key, KyWYVariant& from, KyWYVariant& to) override {
        return mKeyframes->interpolateRatio(type, key, from, to);
    }
    void removeKeyframeData(KyWYKeyframeType type, int64_t milliseconds) override {
        mKeyframes->remove(type, milliseconds);
    }
    size_t keyframeSize(KyWYKeyframeType type) override { return mKeyframes->size(type); }
    std::map<int64_t, KyWYKeyFrameData> keyframes(KyWYKeyframeType type) override {
        return mKeyframes->keyframes(type);
    }
    void clearKeyFrames(KyWYKeyframeType type) override { mKeyframes->clear(type); }
    // Per frame: keyframed values at the track-time millisecond overwrite the static placement.
    void updateKeyframeData(int64_t milliseconds) { mKeyframes->update(milliseconds); }

    // ---- own ----
    // Source time per track time: 1 except for a media track with a speed.
    virtual double averageSpeed() const { return 1.0; }
    virtual Orrin::Core::Vec2 trackAnchorPoint();
    // A copy of the track in the same composite (not yet entered in it); null for a kind of track
    // that cannot be copied.
    virtual std::unique_ptr<KyRenderTrackImpl> clone() { return nullptr; }
    // Called after every change of the layer's timing.
    virtual void updateTimeLine() {}
    virtual void updateTrackTransformToLayer();
    virtual void addToGroup(const std::string& groupId) { mGroup = groupId; }
    virtual void removeFromGroup() { mGroup.clear(); }
    // Writes "type" and "base" into the object the caller opened.
    virtual void toJson(KyJsonWriter& writer);
    // The effect members of "base" ("g_eff", "ta_eff", "tran"), each only when it has content.
    void effectsToJson(KyJsonWriter& writer);
    void loadEffectsFromJson(const rapidjson::Value& base);
    // Reads "type" and "base" of a track object; missing members and members of another JSON
    // type leave the values as they are.
    virtual void loadTrackFromJson(const rapidjson::Value& json);

    KyCompositeImpl* compositeImpl() const { return mOwnerComposite; }
    KyEditManagerInternal* editManager() const;
    double speedTimeToLocal(double t) const;
    double localTimeToSpeed(double t) const;
    void markTransformChanged() { mTransformDirty = true; }
    bool transformDirty() const { return mTransformDirty; }
    // Appends the layer to the template-layer group of comp.
    void addToCompToRendering(Orrin::Core::RenderComp* comp);
    void removeFromRenderComp(Orrin::Core::RenderComp* comp);
    double offsetInSource() const { return mOffsetInSource; }
    double durationInSource() const { return mDurationInSource; }

    // ---- engine ----
    void preparePropertyForFrame(const Orrin::Core::TimeUnit& time) override;
    void setLayerStartTime(const Orrin::Core::TimeUnit& t) override;
    void setLayerInPoint(const Orrin::Core::TimeUnit& t) override;
    void setLayerDuration(const Orrin::Core::TimeUnit& t) override;
    void unprepare() override;
    // The layer's own source times, then what the filters, video effects, transition and animations
    // need at composite time time.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override;

protected:
    // The track's own effect stages, one after the other over the origin source's picture; the
    // result shows through the texture source, which becomes the layer's source.
    void runEffectChain(const Orrin::Core::TimeUnit& time, const Orrin::Core::TimeUnit& trackTime);
    void updateTimeLineOfEffects();
    // Whether a document saved at another edit size must be moved into this composite's size:
    // then (sx, sy) per axis for positions and r (the width ratio) for scales.
    bool documentRescale(float& sx, float& sy, float& r) const;

    // Even-odd test of a composite point against the track rectangle placed with its point anchor
    // at the track position.
    bool hitTestAround(float x, float y, Orrin::Core::Vec2 anchor);
    Orrin::Core::TimeUnit timeAt(double seconds) const;
    // The frame rate of the composite's composition.
    double layerRate() const;

    KyWYTrackType mType;
    KyCompositeImpl* mOwnerComposite;  // not owned: the composite owns the track
    Orrin::Core::Vec2 mPosition;
    Orrin::Core::Vec2 mScale{1.0f, 1.0f};
    float mRotation = 0.0f;
    float mOpacity = 1.0f;
    bool mVerticalFlip = false;
    bool mHorizontalFlip = false;
    bool mTransformDirty = true;
    std::string mId;
    std::string mGroup;
    bool mIsLooping = false;
    bool mIsEnabled = true;
    double mStartTime = 0.0;
    double mOffsetInSource = 0.0;
    double mDurationInSource = 0.0;
    std::unique_ptr<KyTrackKeyframes> mKeyframes = std::make_unique<KyTrackKeyframes>(this);

private:
    // The effect managers as stages, in the order a frame meets them: the track's own chain
    // (generic effects, filters, video effects, drawn by runEffectChain in that order), then the
    // animations, which the composite draws over the track's picture, and the track animations,
    // which move the layer.
    enum Stage : size_t {
        kGenericStage,
        kFilterStage,
        kVideoEffectStage,
        kAnimationStage,
        kTrackAnimationStage,
        kStageCount
    };
    static constexpr size_t kChainStages = kVideoEffectStage + 1;
    using Stages = std::array<KyTrackEffectStage*, kStageCount>;

    // The manager in slot, made on first use when make is set.
    template <class Manager>
    Manager* stageManager(Stage slot, bool make);
    // The stages made so far (null where none was), in stage order.
    Stages existingStages() const;
    void releaseScratchNow();
    // Guards making the managers and the transition (host's thread) against the GL thread
    // looking them up; once made they live as long as the track.
    mutable std::mutex mEffectsMutex;
    std::array<std::unique_ptr<KyTrackEffectStage>, kStageCount> mStages;
    std::unique_ptr<KyTransitionEffectImpl> mTransition;
    Orrin::Core::RenderComp* mEffectComp = nullptr;  // the render manager's, under its name
    Orrin::Core::GLTexture mEffectTempTexture;
    Orrin::Core::AVSource* mEffectCompSource = nullptr;  // the render manager's, under its key
    Orrin::Core::AVSource* mTextureSource = nullptr;     // the render manager's, under its key
    int mLastTrackWidth = 0;
    int mLastTrackHeight = 0;
    bool mLinkedToAnimateLayer = false;
    bool mTrackAnimationActive = false;
};

}  // namespace KyEdit
