#pragma once
// A handle on an audio track: a sound file on a composite's time line, mixed into the session's
// sound, with its level (volume), fades, playback speed and pitch (factors, 1 unchanged). The
// timing, enable, loop and fields are KyTrack's. A track that is gone, or is not an audio track,
// answers 0 for every number (speed and pitch too) and nullopt for the path; setters then do
// nothing. Speeds and pitches of 0 or below (and values that are not numbers) are refused, the
// track keeping its value; negative fades are taken as 0.
//
// Threading: the host's thread; the mixer takes changes at its next block.

#include <optional>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyTrack.h>

class KY_API KyAudioTrack : public KyTrack {
public:
    using KyTrack::KyTrack;
    ~KyAudioTrack() override;

    float volume();
    void setVolume(float volume);
    // Seconds over which the sound rises from the track's beginning.
    float fadeInDuration();
    void setFadeInDuration(float seconds);
    // Seconds over which the sound falls to the track's end.
    float fadeOutDuration();
    void setFadeOutDuration(float seconds);
    float speed();
    void setSpeed(float speed);
    float pitch();
    void setPitch(float pitch);
    // Seconds of the sound file, whatever the track's own duration and speed.
    float resourceDuration();
    // The sound file; nullopt without one.
    std::optional<std::string> filePath();
};
