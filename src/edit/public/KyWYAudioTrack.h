#pragma once
// An audio track: an audio resource on a composite's time line with volume, fades, speed, pitch
// and loop. Audible only while a track group holds it and it is enabled.
//
// Threading: as KyWYTrack; the mixer sees changes at the next pull.

#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYTrack.h"

namespace KyEdit {

class KyWYAudioTrack : public KyWYTrack {
public:
    ~KyWYAudioTrack() override = default;
    // Negative fades are taken as 0; fades that are not numbers are refused.
    virtual void setFadeInDuration(double seconds) = 0;
    virtual void setFadeOutDuration(double seconds) = 0;
    virtual void setVolume(float volume) = 0;
    // Pitches and speeds of 0 or below, or that are not numbers, are refused.
    virtual void setPitch(float pitch) = 0;
    virtual void setSpeed(float speed) = 0;
    virtual double fadeInDuration() const = 0;
    virtual double fadeOutDuration() const = 0;
    virtual float volume() const = 0;
    virtual float pitch() const = 0;
    virtual float speed() const = 0;
    virtual const KyWYResource* resource() const = 0;
};

}  // namespace KyEdit
