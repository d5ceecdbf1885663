#pragma once
// Turns a positionable source into a playable stream: reads ahead on a background thread,
// converts the file's rate to the output rate, changes speed and pitch, and applies a gain: the
// caller's gain for each sample of the next block when it gives them (a track's volume and fades
// at each sample's time), else the gain set last. No gain depends on an earlier block, so that a
// block is the same whatever was played before it. Positions given to it are output samples (or
// seconds) of the track's section; it scales them by the speed and the rates.
//
// Threading: rendered, prepared and positioned on the puller's thread; gain, speed, pitch, start
// and stop may come from any thread.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "audio/AudioSource.h"
#include "audio/CriticalSection.h"

namespace Orrin::Audio {

class BufferingAudioSource;
class ResamplingAudioSource;
class SonicAudioSource;
class TimeSliceThread;

class AudioTransportSource : public PositionableAudioSource {
public:
    AudioTransportSource();
    ~AudioTransportSource() override;

    // Builds the chain: read-ahead (when readAheadSize > 0), resampler (when sourceSampleRate > 0)
    // and the speed stage. The source stays the caller's.
    void setSource(PositionableAudioSource* newSource, int readAheadSize = 0,
                   TimeSliceThread* readAheadThread = nullptr, double sourceSampleRateToCorrectFor = 0.0,
                   int maxNumChannels = 2);

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void start();
    // The next block is silent (no ramp, no waiting).
    void stop();
    // Only the first `samples` samples of the next block sound; the rest of it is silent (the
    // track ends inside that block).
    void silenceAfter(int samples) { mSilenceAfter = std::max(0, samples); }
    // The first `samples` samples of the next block are silent and the source's next sample plays
    // after them (the track starts inside that block).
    void silenceBefore(int samples) { mSilenceBefore = std::max(0, samples); }
    bool isPlaying() const { return mPlaying.load(); }
    void setPosition(double seconds);
    double getCurrentPosition() const;
    double getLengthInSeconds() const;

    void setNextReadPosition(int64_t newPosition) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override;
    bool isLooping() const override;

    // The gain of every sample of the blocks that are given no gains of their own.
    void setGain(float newGain) { mGain = newGain; }
    float getGain() const { return mGain.load(); }
    // The gain of each of the next block's count samples (read while that block is made, so the
    // caller keeps them until then; a block of another length takes the gain set last). Set on
    // the puller's thread.
    void setBlockGains(const float* gains, int count);
    void setSpeed(float speed);
    void setPitch(float pitch);
    float getSpeed() const { return mSpeed.load(); }
    float getPitch() const { return mPitch.load(); }
    bool hasStreamFinished() const { return mInputEnded.load(); }
    // Rendering (an export, a recording): the read-ahead is waited for, however late, so that no
    // sample is lost; otherwise (live playback) a late read-ahead is silence.
    void setRendering(bool flag);
    bool isRendering() const { return mRendering.load(); }
    BufferingAudioSource* readAheadSource() const { return mReadAhead; }

private:
    double inputSamplesPerOutputSample() const;

    PositionableAudioSource* mSource = nullptr;
    ResamplingAudioSource* mResampler = nullptr;
    BufferingAudioSource* mReadAhead = nullptr;
    PositionableAudioSource* mPositionSource = nullptr;
    AudioSource* mHead = nullptr;
    SonicAudioSource* mSpeedStage = nullptr;
    CriticalSection mLock;
    std::atomic<float> mGain{1.0f};
    const float* mBlockGains = nullptr;  // under the lock
    int mBlockGainCount = 0;
    std::atomic<bool> mPlaying{false};
    std::atomic<bool> mStopped{true};
    double mSampleRate = 44100.0;
    double mFileRate = 0;
    int mBlockSize = 128;
    int mReadAheadSize = 0;
    bool mPrepared = false;
    std::atomic<bool> mInputEnded{false};
    std::atomic<float> mSpeed{1.0f};
    std::atomic<float> mPitch{1.0f};
    std::atomic<bool> mRendering{false};
    std::atomic<int> mSilenceAfter{-1};
    std::atomic<int> mSilenceBefore{0};
    // Input samples played out so far, counted from the last position set (under the lock).
    double mPlayedPosition = 0;
};

}  // namespace Orrin::Audio
