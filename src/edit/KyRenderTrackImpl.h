#pragma once
// The common part of every visual track of a composite: it is at once an engine layer of the
// composite's composition and the host's track. It keeps the track's time line (start, trimmed
// head and visible length, the latter two in source time) and its placement, and writes them into
// the layer's timing and transform records when the composition prepares the layer.
//
// Threading: setters on the host's edit thread with drawing excluded (the draw lock); the
// per-frame hooks on the GL thread while the composite draws.

#include <string>

#include "comp/RenderAVLayer.h"
#include "edit/KyUtilTools.h"
#include "edit/public/KyWYRenderTrack.h"
#include "foundation/math/Vec2.h"

namespace KyEdit {

class KyCompositeImpl;
class KyEditManagerInternal;

class KyRenderTrackImpl : public Orrin::Core::RenderAVLayer, public virtual KyWYRenderTrack {
public:
    KyRenderTrackImpl(KyCompositeImpl* composite, KyWYTrackType type);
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

    // ---- own ----
    // Source time per track time: 1 except for a media track with a speed.
    virtual double averageSpeed() const { return 1.0; }
    virtual Orrin::Core::Vec2 trackAnchorPoint();
    // Called after every change of the layer's timing.
    virtual void updateTimeLine() {}
    virtual void updateTrackTransformToLayer();
    virtual void addToGroup(const std::string& groupId) { mGroup = groupId; }
    virtual void removeFromGroup() { mGroup.clear(); }
    // Writes "type" and "base" into the object the caller opened.
    virtual void toJson(KyJsonWriter& writer);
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

protected:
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
};

}  // namespace KyEdit
