#pragma once
// The track that shows a media resource (a video, picture, GIF, video sequence, host texture or
// nested composite) on a composite's time line. The media becomes an engine source of the
// session's render manager that the track's layer shows; speed stretches the layer, a freeze
// installs a freeze-frame time remapper, reverse playback plays the source backwards, and the
// sound of a video plays through a hidden audio track kept in step with the picture.
//
// Threading: setters on the host's edit thread with drawing excluded (the draw lock); changes of
// the layer's time remapper and releases of engine sources are queued as context-safe tasks and
// run on the GL thread; the per-frame hooks on the GL thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyCompositeImpl.h"
#include "edit/KyMediaAudio.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/public/KyWYMediaTrack.h"
#include "foundation/math/Affine.h"

namespace Orrin::Core {
class AEBlendPass;
class AVSource;
class GLRenderDestination;
class Path;
}  // namespace Orrin::Core

namespace KyEdit {

class KyAudioTrackImpl;
class KyPackage;
class KyVideoSequenceDelegate;

class KyMediaTrackImpl : public KyWYMediaTrack, public KyRenderTrackImpl {
public:
    // A duration of exactly 0 takes the media's natural length.
    KyMediaTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration);
    // A track made from its document object (see loadTrackFromJson).
    KyMediaTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json);
    // A copy of other in composite: the same media, placement, time line, keyframes, speed or
    // curve, freeze, reverse playback, loop, crop and mask; its media audio starts at the audio
    // defaults.
    KyMediaTrackImpl(KyCompositeImpl* composite, const KyMediaTrackImpl* other);
    ~KyMediaTrackImpl() override;

    // False with -201 (invalid resource), -202 (not a media file, texture or composite) or -1 (the
    // media cannot be opened); the track keeps its former media on -201 and -202.
    bool setResource(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error);
    // Whether a media track can show the resource: false with -201 or -202 when not.
    static bool acceptsResource(const KyWYResource& resource, KyWY_ERROR_CODE* error);

    // ---- media track ----
    bool isStaticImage() const override;
    KyWYResource* resource() override;
    bool replaceMediaResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    void setCropData(int width, int height, KyWYAffine transform) override;
    KyWYAffine cropTransform() const override;
    bool hasCrop() const override { return mCropWidth != 0 && mCropHeight != 0; }
    void setBlendMode(int32_t mode) override;
    int32_t blendMode() const override;
    // The speeds a track plays at: a hundredth to a hundred times the media's own. Speeds outside
    // (0 and negative ones among them) and non-finite ones are refused with an error line.
    static constexpr double kMinSpeed = 0.01;
    static constexpr double kMaxSpeed = 100.0;
    void setSpeed(double speed) override;
    double speed() const override { return mSpeed; }
    void setSpeedByCurve(const KyWYSegmentPath& path, double ratio) override;
    bool hasSpeedCurve() const override { return mSpeedCurve != nullptr; }
    KyWYSegmentPath speedCurvePath() const override;
    double speedCurveRatio() const override { return mCurveRatio; }
    void setFreezeTime(double time) override;
    bool hasFreeze() const override { return mFreezeSourceTime >= -1e-6; }
    void cancelFreeze() override;
    double freezeTime() const override { return hasFreeze() ? mFreezeSourceTime / averageSpeed() : -1.0; }
    void setPlayback(bool playback) override;
    bool isPlayback() const override { return mPlayback; }
    // The hidden audio track of a video (null for other media or without an audio manager).
    KyAudioTrackImpl* mediaAudioTrack() const { return mAudio ? mAudio->audioTrack() : nullptr; }
    KyWYAudio* mediaAudio() override { return mAudio.get(); }

    // ---- mask ----
    void setMaskShape(const KyWYShape& shape) override;
    const KyWYShape* maskShape() const override { return mMask.get(); }
    void setMaskShapeInverse(bool inverse) override;
    bool hasMask() const override { return mMask != nullptr; }
    bool isMaskShapeInverse() const override { return mMaskInverse; }
    void removeMaskShape() override;
    void setMaskTransform(KyWYAffine transform) override;
    const KyWYAffine& maskTransform() const override { return mMaskAffine; }

    // ---- track ----
    bool isValid() const override { return mPackage != nullptr; }
    double trackSourceDuration() const override;
    void setEnable(bool enable) override;
    void setLoop(bool loop) override;
    int trackWidth() override;
    int trackHeight() override;
    double averageSpeed() const override { return mSpeed; }
    void updateTimeLine() override;
    // The composite that a composite resource names, or null.
    KyCompositeImpl* nestedComposite() const;
    // The audio window this track gives the composite it plays: its span and speed within the
    // owning composite's window, enabled only while both are.
    KyCompositeImpl::KyAudioExtraData nestedWindow() const;
    // The owning composite's audio window changed: the media's sound and a nested composite's
    // window follow it.
    void followOwnerWindow();
    // The composite this track plays is of another length: the source times its speed curve may
    // reach are bounded by the new one, and the next frame draws the composite again.
    void followNestedLength();
    // The render track's release of what was made for the old size, and the mask's renderer is
    // built again at the next frame.
    void markTrackContentChanged() override;
    void addToGroup(const std::string& groupId) override;
    void removeFromGroup() override;
    Orrin::Core::AVSource* layerMediaSource() const { return mMediaSource; }
    // The whole track object: "type", "base" and "media".
    void toJson(KyJsonWriter& writer) override;
    // The media first, then the base's times and placement, then the speed (which re-times the
    // saved span), the audio and the playback settings.
    void loadTrackFromJson(const rapidjson::Value& json) override;
    std::unique_ptr<KyRenderTrackImpl> clone() override;

    // ---- engine ----
    void preparePropertyForFrame(const Orrin::Core::TimeUnit& time) override;
    // GL thread: also the media's own picture, which the layer may not draw directly (a crop
    // draws from it).
    void unprepare() override;
    // The media's own source times (a cropped picture or the layer's current source would not
    // name them), after the speed curve's remapper is brought up to date.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override;

private:
    // Tells the media at what size the composite draws it this frame, so that a video is
    // uploaded no larger (see AVSource::setDrawnSize).
    void declareDrawnSize();
    void setSpeedInternal(double speed);
    // GL thread: installs the curve's remapper after a change of the curve or the time line; a
    // freeze wins over the curve.
    void updateTimeMap();
    void passSettingsToSource();
    void updateAudio();
    void releaseMedia();
    void runCrop();
    void deleteCrop();
    // Whether the crop draws another picture than the media's own: a size of its own, or the
    // media's size through a transform. Known from the settings alone, drawn or not.
    bool cropChangesPicture() const;
    // GL thread: hands a changed mask and mask transform to the layer.
    void updateMask();
    void writeMediaExtras(KyJsonWriter& writer);
    void readMediaExtras(const std::string& name, const rapidjson::Value& value);

    std::unique_ptr<KyPackage> mPackage;
    // The host's delegate as the media source's, for a video sequence whose resource carries one;
    // it lives as long as the source that calls it.
    std::shared_ptr<KyVideoSequenceDelegate> mSequenceDelegate;
    double mSpeed = 1.0;
    double mCurveRatio = 1.0;
    std::unique_ptr<Orrin::Core::Path> mSpeedCurve;
    bool mTimeMapDirty = false;
    double mFreezeSourceTime = -1.0;
    bool mPlayback = false;
    bool mCropEdited = false;
    std::unique_ptr<Orrin::Core::AEBlendPass> mCropPass;
    std::unique_ptr<Orrin::Core::GLRenderDestination> mCropDestination;
    int mCropWidth = 0;
    int mCropHeight = 0;
    Orrin::Core::Affine mCropTransform;
    std::unique_ptr<KyMediaAudio> mAudio;
    std::mutex mMaskMutex;  // guards mMask, mMaskDirty and mMaskRenderStale
    std::unique_ptr<KyWYShape> mMask;
    KyWYAffine mMaskAffine;
    bool mMaskTransformDirty = false;
    bool mMaskDirty = false;
    // The layer's mask renderer was laid out for an old size: the GL thread replaces it.
    bool mMaskRenderStale = false;
    bool mMaskInverse = false;
    Orrin::Core::AVSource* mMediaSource = nullptr;    // the render manager's, under its key
    Orrin::Core::AVSource* mCroppedSource = nullptr;  // the render manager's, under its key
};

}  // namespace KyEdit
