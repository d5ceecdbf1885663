/*
 * Forwards the host's sound settings and queries to the owned track and keeps no copy, so a getter
 * reports whatever the track holds now. The calls do not test the pointer, so the constructor must
 * be given a track.
 */
#include "edit/KyMediaAudio.h"

#include "edit/KyAudioTrackImpl.h"

namespace KyEdit {

KyMediaAudio::KyMediaAudio(std::unique_ptr<KyAudioTrackImpl> track) : mTrack(std::move(track)) {}

// Defined here, where KyAudioTrackImpl is complete, because unique_ptr needs the full type to
// delete it.
KyMediaAudio::~KyMediaAudio() = default;

void KyMediaAudio::setEnable(bool enable) { mTrack->setEnable(enable); }
void KyMediaAudio::setFadeInDuration(double seconds) { mTrack->setFadeInDuration(seconds); }
void KyMediaAudio::setFadeOutDuration(double seconds) { mTrack->setFadeOutDuration(seconds); }
void KyMediaAudio::setVolume(float volume) { mTrack->setVolume(volume); }
void KyMediaAudio::setPitch(float pitch) { mTrack->setPitch(pitch); }
bool KyMediaAudio::enabled() const { return mTrack->enabled(); }
double KyMediaAudio::fadeInDuration() const { return mTrack->fadeInDuration(); }
double KyMediaAudio::fadeOutDuration() const { return mTrack->fadeOutDuration(); }
float KyMediaAudio::volume() const { return mTrack->volume(); }
float KyMediaAudio::pitch() const { return mTrack->pitch(); }

}  // namespace KyEdit
