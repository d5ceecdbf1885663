#pragma once
// The session's audio mixer front: creates the audio tracks of every composite, registers them
// with the engine mixer, pushes their changed settings (mapped onto the session's time line through
// each composite's audio window) before every pull, and hands out mixed blocks.
//
// Threading: track creation and removal on the edit thread; getNextBlock, duration and
// maxTrackOutPoint on the puller's thread; the mixer serialises its own state under its lock.

#include <rapidjson/document.h>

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

    // The new track belongs to the caller, which enters it in its composite.
    std::unique_ptr<KyAudioTrackImpl> addAudioTrack(KyCompositeImpl* composite, const KyWYResource& resource,
                                                    double duration, KyWY_ERROR_CODE* error);
    std::unique_ptr<KyAudioTrackImpl> addTrackByCopy(KyCompositeImpl* composite, const KyAudioTrackImpl& track,
                                                     KyWY_ERROR_CODE* error);
    std::unique_ptr<KyAudioTrackImpl> addTrackFromJson(KyCompositeImpl* composite, const rapidjson::Value& json,
                                                       KyWY_ERROR_CODE* error);
    void removeTrack(const std::string& id);
    KyAudioTrackImpl* track(const std::string& id);
    void updateTrackData();
    // Export: every pull waits for the tracks' read-ahead instead of playing silence on an underrun.
    void setWaitBufferReady(bool wait);
    Orrin::Audio::AudioTrackManager& mixer() { return *mMixer; }

private:
    std::unique_ptr<KyAudioTrackImpl> registerTrack(std::unique_ptr<KyAudioTrackImpl> track, KyWY_ERROR_CODE* error);

    [[maybe_unused]] KyEditManagerInternal* mSession;
    std::unique_ptr<Orrin::Audio::AudioTrackManager> mMixer;
    std::map<std::string, KyAudioTrackImpl*> mTracks;  // not owned
    bool mWaitBufferReady = false;
};

}  // namespace KyEdit
