#pragma once
// Turns a positionable source into a playable stream: reads ahead on a background thread,
// converts the file's rate to the output rate, changes speed and pitch, and applies a gain that
// ramps linearly across each block from the previous block's gain. Positions given to it are
// output samples (or seconds) of the track's section; it scales them by the speed and the rates.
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
    void setSource(PositionableAudioSource* newSource, int readAheadSize = 0, TimeSliceThread* readAheadThread = nullptr,
                   double sourceSampleRateToCorrectFor = 0.0, int maxNumChannels = 2);

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void start();
    // The next block is silent (no ramp, no waiting).
    void stop();
    // Only the first `samples` samples of the next block sound; the rest of it is silent (the
    // track ends inside that block).
    void silenceAfter(int samples) { m_silenceAfter = std::max(0, samples); }
    bool isPlaying() const { return m_playing.load(); }
    void setPosition(double seconds);
    double getCurrentPosition() const;
    double getLengthInSeconds() const;

    void setNextReadPosition(int64_t newPosition) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override;
    bool isLooping() const override;

    void setGain(float newGain) { m_gain = newGain; }
    float getGain() const { return m_gain.load(); }
    void setSpeed(float speed);
    void setPitch(float pitch);
    float getSpeed() const { return m_speed.load(); }
    float getPitch() const { return m_pitch.load(); }
    bool hasStreamFinished() const { return m_inputEnded.load(); }
    void setRendering(bool flag) { m_rendering = flag; }
    bool isRendering() const { return m_rendering.load(); }
    BufferingAudioSource* readAheadSource() const { return m_readAhead; }

private:
    double inputSamplesPerOutputSample() const;

    PositionableAudioSource* m_source = nullptr;
    ResamplingAudioSource* m_resampler = nullptr;
    BufferingAudioSource* m_readAhead = nullptr;
    PositionableAudioSource* m_positionSource = nullptr;
    AudioSource* m_head = nullptr;
    SonicAudioSource* m_speedStage = nullptr;
    CriticalSection m_lock;
    std::atomic<float> m_gain{1.0f};
    float m_previousGain = 1.0f;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_stopped{true};
    double m_sampleRate = 44100.0;
    double m_fileRate = 0;
    int m_blockSize = 128;
    int m_readAheadSize = 0;
    bool m_prepared = false;
    std::atomic<bool> m_inputEnded{false};
    std::atomic<float> m_speed{1.0f};
    std::atomic<float> m_pitch{1.0f};
    std::atomic<bool> m_rendering{false};
    std::atomic<int> m_silenceAfter{-1};
    // Input samples played out so far, counted from the last position set (under the lock).
    double m_playedPosition = 0;
};

}  // namespace Orrin::Audio
