#pragma once
// A visual track showing a user's video, picture, GIF, video sequence, texture or nested
// composite, with a crop, a blend mode, speed, freeze and reverse playback.
//
// Threading: no lock; the host's edit thread, with drawing excluded (the draw lock).

#include "edit/public/KyWYAudio.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYRenderTrack.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYShape.h"

namespace KyEdit {

class KyWYMediaTrack : public virtual KyWYRenderTrack {
public:
    ~KyWYMediaTrack() override = default;
    virtual bool isStaticImage() const = 0;
    // Null when the track holds no media.
    virtual KyWYResource* resource() = 0;
    // Keeps the track's length where the new media is long enough.
    virtual bool replaceMediaResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    // A window of width x height media pixels in which the media is drawn through transform.
    virtual void setCropData(int width, int height, KyWYAffine transform) = 0;
    virtual KyWYAffine cropTransform() const = 0;
    virtual bool hasCrop() const = 0;
    // Values of the engine's blend modes.
    virtual void setBlendMode(int32_t mode) = 0;
    virtual int32_t blendMode() const = 0;
    // Speeds outside 0.01..100, and non-finite ones, are refused with a line in the log.
    virtual void setSpeed(double speed) = 0;
    virtual double speed() const = 0;
    // Speed along the clip from a curve y(x) over the curve's horizontal extent (y a speed
    // factor); speeds above 1 are amplified by ratio. An empty path is ignored.
    virtual void setSpeedByCurve(const KyWYSegmentPath& path, double ratio) = 0;
    virtual bool hasSpeedCurve() const = 0;
    virtual KyWYSegmentPath speedCurvePath() const = 0;
    virtual double speedCurveRatio() const = 0;
    // Freezes the picture at a time of the speed-changed media time line.
    virtual void setFreezeTime(double time) = 0;
    virtual bool hasFreeze() const = 0;
    virtual void cancelFreeze() = 0;
    virtual double freezeTime() const = 0;
    virtual void setPlayback(bool playback) = 0;
    virtual bool isPlayback() const = 0;
    // A mask cuts the picture to a shape (media pixels, top-left origin; after a crop, pixels of
    // the crop window), placed by the mask transform; inverted it keeps the outside. The track
    // keeps a copy of the shape; an empty shape means no mask.
    virtual void setMaskShape(const KyWYShape& shape) = 0;
    // Null without a mask.
    virtual const KyWYShape* maskShape() const = 0;
    virtual void setMaskShapeInverse(bool inverse) = 0;
    virtual bool hasMask() const = 0;
    virtual bool isMaskShapeInverse() const = 0;
    // Also resets the mask transform; the inverse flag stays.
    virtual void removeMaskShape() = 0;
    virtual void setMaskTransform(KyWYAffine transform) = 0;
    virtual const KyWYAffine& maskTransform() const = 0;
    // The sound of a video (null for other media or when the session has no audio).
    virtual KyWYAudio* mediaAudio() = 0;
};

}  // namespace KyEdit
