#pragma once
// A visual track: a track of a composite that is drawn, with a 2-D placement (position of its
// anchor in composite pixels, scale, rotation in degrees, opacity, flips).
//
// Threading: no lock; the host's edit thread, with drawing excluded (the draw lock).

#include "edit/public/KyWYTrack.h"
#include "edit/public/KyWYValueTypes.h"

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
    virtual bool verticalFlippedTrack() const = 0;
    virtual bool horizontalFlippedTrack() const = 0;
    virtual void setTrackVerticalFlip(bool flip) = 0;
    virtual void setTrackHorizontalFlip(bool flip) = 0;
    virtual int trackWidth() = 0;
    virtual int trackHeight() = 0;
    // Whether the composite point lies on the track's placed rectangle while it is visible.
    virtual bool trackHitTest(float x, float y) = 0;
};

}  // namespace KyEdit
