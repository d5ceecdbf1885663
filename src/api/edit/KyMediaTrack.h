#pragma once
// A handle on a media track: a video, picture, GIF, picture sequence or nested composite of the
// session on a composite's time line. Beyond a visual track's placement, keyframes and effects
// (KyRenderTrack) it replaces its media, crops it, blends it with a blend mode of the engine,
// plays it at a constant speed or along a speed curve, freezes it, masks it with a shape, and
// sets the media's own sound.
//
// A track that is gone, or is not a media track, answers as listed below; its setters do nothing.
// The sound members answer the same when the media has no sound.
//
// Threading: the host's thread; the edit layer excludes drawing while a call runs.

#include <cstdint>
#include <memory>
#include <optional>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/edit/KyBezierPath.h>
#include <kysdk/api/edit/KyRenderTrack.h>

class KyComposite;
class KyResource;
class KyShape;

class KY_API KyMediaTrack : public KyRenderTrack {
public:
    // The media's own sound as it was when read: a copy, so nothing of it outlives the track.
    struct Sound {
        bool enabled = false;
        double fadeInDuration = 0;
        double fadeOutDuration = 0;
        float volume = 0;
        float pitch = 0;
    };

    using KyRenderTrack::KyRenderTrack;
    ~KyMediaTrack() override;

    // A picture (texture, or a still image file), or no media (true when gone).
    bool isStaticImage();
    // Replaces the media with a texture, composite or media file resource, keeping the track's
    // place and, where the new media is long enough, its duration; false for an invalid resource
    // or one the track cannot show, the media staying as it was.
    bool setResource(const KyResource& resource);
    // A copy of the media resource (holding none without media); null when gone.
    std::shared_ptr<KyResource> getResource();
    // The nested composite of the session the media names; null for other media.
    std::shared_ptr<KyComposite> composite();

    // Crops the media to a canvas of size pixels (truncated to whole pixels) on which the media is
    // placed by transform; the track's size is then the canvas size.
    void cropMediaWithSize(KySize size, const KyAffineTransform& transform);
    // The identity without a crop, or when gone.
    KyAffineTransform cropTransform();

    // A blend mode of the engine, passed unchanged (0 when gone).
    uint32_t blendMode();
    void setBlendMode(uint32_t mode);

    // A constant speed factor within 0.01..100 (others are refused); setting one removes a speed
    // curve (1 when gone).
    double speed();
    void setSpeed(double speed);
    // A speed curve and its ratio; an empty path removes the curve and restores speed 1.
    void setSpeedByCurve(const KyBezierPath& path, double ratio);
    // nullopt without a curve.
    std::optional<KyBezierPath> speedCurvePath();
    // 1 when gone.
    double speedCurveRatio();
    bool hasSpeedCurve();

    // Shows the media's picture at seconds of the track's time line for the rest of the track; the
    // moment is limited to the media's end; a negative time is ignored.
    void setFreezeTime(double seconds);
    bool hasFreeze();
    void cancelFreeze();
    // -1 without a freeze; 0 when gone.
    double freezeTime();

    // Clips the track to the outline (the track's own pixels), closing the shape's last sub-path
    // when it has more than one point (in the caller's shape too); null or an empty shape removes
    // the mask.
    void setMaskShape(KyShape* shape);
    void setInverseMaskShape(bool inverse);
    bool isInverseMaskShape();
    // A copy of the mask; null without one.
    std::unique_ptr<KyShape> getMaskShape();

    // The media's sound; nullopt without one.
    std::optional<Sound> getAudio();
    bool hasAudio();
    void setAudioEnable(bool enable);
    bool audioEnabled();
    void setFadeInDuration(double seconds);
    double fadeInDuration();
    void setFadeOutDuration(double seconds);
    double fadeOutDuration();
    void setVolume(float volume);
    float volume();
    void setPitch(float pitch);
    float pitch();
    // Always false: the media's sound is never split into voices.
    bool needParaphonia() const { return false; }
};
