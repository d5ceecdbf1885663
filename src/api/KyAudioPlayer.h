#pragma once
// Plays a template's mixed sound: an audio sink pulls blocks from its render thread, the player
// asks the mixer for each block, interleaves it and hands a copy to its delegate. The mixer is the
// clock of the sound: where playback starts is set on the mixer, not here.
//
// Threading: construct, start, pause and stop on the owner's thread (a player's display thread or
// the host's). The mixer's getNextAudioBlock and the delegate's playCallback run on the sink's
// render thread. The mixer must outlive the player (or the player be stopped first).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <kysdk/api/KyExport.h>

namespace Orrin::Core {
class AudioSink;
}
namespace Orrin::Audio {
class AudioTrackManager;
}

// Receives every rendered block, interleaved float, before it goes to the output; the pointer is
// valid only during the call, so keep a copy.
class KY_API KyAudioPlayerDelegate {
public:
    virtual ~KyAudioPlayerDelegate() = default;
    virtual void playCallback(const float* samples, uint32_t frames, uint32_t channels) {
        (void)samples;
        (void)frames;
        (void)channels;
    }
};

class KY_API KyAudioPlayer {
public:
    // What the player pulls from: the render context's mixer (planar float blocks).
    class Mixer {
    public:
        virtual ~Mixer() = default;
        virtual void prepareToPlay(int samplesPerBlock, double sampleRate) = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
        virtual int getChannelCount() const = 0;
        // Fills numSamples samples of each of numChannels planar channels and advances the mix.
        virtual void getNextAudioBlock(float* const* channels, int numChannels, int numSamples) = 0;
    };

    static constexpr int kBlockSize = 2048;
    static constexpr double kSampleRate = 44100.0;
    // The largest render call the interleave buffer takes.
    static constexpr uint32_t kMaxFrames = 65536;

    // Opens the default sound output (a device when there is one, else the null sink). The player
    // exists even when that fails, with valid() false.
    explicit KyAudioPlayer(Mixer* mixer);
    // Stops the output before anything it uses is freed.
    ~KyAudioPlayer();
    KyAudioPlayer(const KyAudioPlayer&) = delete;
    KyAudioPlayer& operator=(const KyAudioPlayer&) = delete;

    bool valid() const { return mValid; }
    // Starts the mixer, then the output; false when not valid.
    bool start();
    // Stops the mixer, then the output.
    bool pause();
    // Stops the output, then the mixer.
    bool stop();

    void setDelegate(std::weak_ptr<KyAudioPlayerDelegate> delegate);
    std::weak_ptr<KyAudioPlayerDelegate> delegate() const;

private:
    // A template player plays its render context's mixer through the output it was given;
    // EngineAccess makes such players for the SDK's own programs.
    friend class EngineAccess;
    friend class KyTemplatePlayer;
    friend class KyWYAudioPlayer;
    // Opens the given sink (the default one when none is given).
    KyAudioPlayer(Mixer* mixer, std::unique_ptr<Orrin::Core::AudioSink> sink);
    // Over a template's mixer (the render context's audio manager).
    KyAudioPlayer(Orrin::Audio::AudioTrackManager* mixer, std::unique_ptr<Orrin::Core::AudioSink> sink);
    Orrin::Core::AudioSink* sink() const { return mSink.get(); }

    class TrackManagerMixer;
    void setUp();
    void render(float* interleaved, uint32_t frames, uint32_t channels);

    std::unique_ptr<Mixer> mOwnedMixer;  // the adapter over a track manager
    Mixer* mMixer;
    std::unique_ptr<Orrin::Core::AudioSink> mSink;
    bool mValid = false;
    mutable std::mutex mDelegateMutex;
    std::weak_ptr<KyAudioPlayerDelegate> mDelegate;
    std::vector<float> mPlanar;  // channels × kMaxFrames, made at set-up (no allocation while rendering)
    std::vector<float*> mChannelPointers;
    std::vector<float> mInterleavedBuffer;
    std::vector<float> mDelegateCopy;
};
