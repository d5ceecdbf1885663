#pragma once
// The sound of a media track's video: enable, fades, volume and pitch of the audio that plays
// with the picture. It follows the track's time line, speed and loop by itself and is silent
// while the track is frozen, disabled or outside every track group.
//
// Threading: no lock; the host's edit thread; the mixer sees changes at its next pull.

#include "edit/public/KyWYNoneCopyable.h"

namespace KyEdit {

class KyWYAudio : public KyWYNoneCopyable {
public:
    ~KyWYAudio() override = default;
    virtual void setEnable(bool enable) = 0;
    virtual void setFadeInDuration(double seconds) = 0;
    virtual void setFadeOutDuration(double seconds) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setPitch(float pitch) = 0;
    virtual bool enabled() const = 0;
    virtual double fadeInDuration() const = 0;
    virtual double fadeOutDuration() const = 0;
    virtual float volume() const = 0;
    virtual float pitch() const = 0;
};

}  // namespace KyEdit
