#pragma once
// The host's handle on the hidden audio track that plays a media track's sound: it owns that
// track and passes the host's settings to it. The media track keeps the hidden track's time line,
// speed, loop and internal enable in step with itself.
//
// Threading: as KyAudioTrackImpl (the host's edit thread; the mixer reads the track's record).

#include <memory>

#include "edit/public/KyWYAudio.h"

namespace KyEdit {

class KyAudioTrackImpl;

class KyMediaAudio : public KyWYAudio {
public:
    explicit KyMediaAudio(std::unique_ptr<KyAudioTrackImpl> track);
    ~KyMediaAudio() override;

    KyAudioTrackImpl* audioTrack() const { return mTrack.get(); }

    void setEnable(bool enable) override;
    void setFadeInDuration(double seconds) override;
    void setFadeOutDuration(double seconds) override;
    void setVolume(float volume) override;
    void setPitch(float pitch) override;
    bool enabled() const override;
    double fadeInDuration() const override;
    double fadeOutDuration() const override;
    float volume() const override;
    float pitch() const override;

private:
    std::unique_ptr<KyAudioTrackImpl> mTrack;
};

}  // namespace KyEdit
