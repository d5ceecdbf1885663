#pragma once
// The session's audio mixer front: creates the audio tracks of every composite, registers them
// with the engine mixer, publishes their changed settings (mapped onto the session's time line
// through each composite's audio window) to it, and hands out mixed blocks.
//
// Threading: the sound has two owners that never share a field. The document side (the track
// table, every track's record and dirty flag, the composites' audio windows) belongs to whoever
// holds the session's document lock: the host's document calls and the session thread's draw.
// It reaches the mixer only by publishing: adding, removing and updating records there, which the
// mixer takes under its own lock (publish runs when a document call lets the lock go and before
// every draw). The puller (the audio player's render thread, the export) reads only the mixer:
// getNextBlock, the position and the stream's end never touch the document side.

#include <rapidjson/document.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTrackManager.h"
#include "edit/public/KyWYAudioManager.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyAudioTrackImpl;
class KyCompositeImpl;
class KyEditManagerInternal;

class KyAudioManagerImpl : public KyWYAudioManager {
public:
    explicit KyAudioManagerImpl(KyEditManagerInternal* session);
    ~KyAudioManagerImpl() override;

    void setDuration(double seconds) override;
    double duration() override;
    double maxTrackOutPoint() override;
    void seek(double seconds) override;
    double currentTime() override;
    int64_t currentSamplePosition() override;
    int64_t remainSamples() override;
    double outputSampleRate() override;
    int outputChannelCount() override;
    void start(int samplesPerBlock) override;
    bool isStreamFinished() override;
    std::vector<float*> getNextBlock(unsigned samples) override;
    void stop() override;
    std::vector<KyWYAudioTrack*> tracks() override;

    // The new track belongs to the caller, which enters it in its composite. An audio track plays
    // its file as a sound of its own; a media track's hidden audio places it under its picture.
    std::unique_ptr<KyAudioTrackImpl> addAudioTrack(
        KyCompositeImpl* composite, const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error,
        Orrin::Audio::SoundPlacement placement = Orrin::Audio::SoundPlacement::File);
    std::unique_ptr<KyAudioTrackImpl> addTrackByCopy(KyCompositeImpl* composite, const KyAudioTrackImpl& track,
                                                     KyWY_ERROR_CODE* error);
    std::unique_ptr<KyAudioTrackImpl> addTrackFromJson(KyCompositeImpl* composite, const rapidjson::Value& json,
                                                       KyWY_ERROR_CODE* error);
    void removeTrack(const std::string& id);
    KyAudioTrackImpl* track(const std::string& id);
    // Pushes the records of the tracks changed since the last publish to the mixer (document side).
    void publish();
    // Export: every pull waits for the tracks' read-ahead instead of playing silence on an underrun.
    // Set on the session thread while document calls may register tracks.
    void setWaitBufferReady(bool wait);
    Orrin::Audio::AudioTrackManager& mixer() { return *mMixer; }

private:
    std::unique_ptr<KyAudioTrackImpl> registerTrack(std::unique_ptr<KyAudioTrackImpl> track, KyWY_ERROR_CODE* error);

    [[maybe_unused]] KyEditManagerInternal* mSession;
    std::unique_ptr<Orrin::Audio::AudioTrackManager> mMixer;
    std::map<std::string, KyAudioTrackImpl*> mTracks;  // not owned; document side
    std::atomic<bool> mWaitBufferReady{false};
};

}  // namespace KyEdit
