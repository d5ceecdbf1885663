#pragma once
// Plays a template's mixed sound: an audio sink pulls blocks from its render thread, the player
// asks the mixer for each block, interleaves it and hands a copy to its delegate. The mixer is the
// clock of the sound: where playback starts is set on the mixer, not here.
//
// Threading: construct, start, pause and stop on the owner's thread (a player's display thread or
// the host's). The mixer's getNextAudioBlock and the delegate's playCallback run on the sink's
// render thread, or, while the sound follows the picture, on the thread that pulls for it. The mixer
// must outlive the player (or the player be stopped first).

#include <atomic>
#include <condition_variable>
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
    // While on, the picture is the sound's clock (a recording takes the mix frame by frame, as an
    // export does): the output no longer pulls the mixer but plays, in order, what pullForPicture
    // pulled, waiting for it; off, it plays what is left of that, then pulls the mixer again. From
    // any thread.
    void followPicture(bool on);
    bool followsPicture() const { return mFollowing.load(); }
    // While following: pulls the next `frames` samples of the mix on the caller's thread (waiting
    // for the tracks' read-ahead as the mixer does), gives them to the delegate and queues them for
    // the output. One thread pulls for the picture at a time.
    void pullForPicture(int64_t frames);

    class TrackManagerMixer;
    void setUp();
    void render(float* interleaved, uint32_t frames, uint32_t channels);
    // Under mPullMutex: the next `frames` samples of the mix, interleaved into out, and to the delegate.
    void pullMixLocked(float* out, uint32_t frames, uint32_t channels);
    // What pullForPicture queued, into out (up to frames); waits while following for some to come.
    uint32_t takeFollowed(float* out, uint32_t frames, uint32_t channels);
    // Stops the sink, waking an output waiting for the picture's sound first.
    bool stopOutput();

    std::unique_ptr<Mixer> mOwnedMixer;  // the adapter over a track manager
    Mixer* mMixer;
    std::unique_ptr<Orrin::Core::AudioSink> mSink;
    bool mValid = false;
    mutable std::mutex mDelegateMutex;
    std::weak_ptr<KyAudioPlayerDelegate> mDelegate;
    std::vector<float> mPlanar;  // channels × kMaxFrames, made at set-up (no allocation while rendering)
    std::vector<float*> mChannelPointers;
    std::vector<float> mDelegateCopy;  // made at set-up too
    // Whoever pulls the mixer (the output's render thread, or the picture's while following) holds
    // this, over the planar buffers and the delegate's call too: the delegate gets the mix in order.
    std::mutex mPullMutex;
    std::atomic<bool> mFollowing{false};  // written under mPullMutex and mFeedMutex
    // The sound pulled for the picture, interleaved, not yet played from mFeedRead on; at most
    // kFollowedLimit samples are kept (the output's oldest go when it falls that far behind).
    std::mutex mFeedMutex;
    std::condition_variable mFeedCame;
    std::vector<float> mFeed;
    size_t mFeedRead = 0;
    bool mOutputStopping = false;  // under mFeedMutex: the output is being stopped, nothing to wait for
    std::vector<float> mFollowBlock;
    static constexpr int64_t kFollowedLimit = 4 * 44100;
};
