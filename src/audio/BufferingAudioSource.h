#pragma once
// Reads a positionable source ahead into a ring on a background TimeSliceThread, so that the puller
// mostly copies from memory. A read-ahead that has not caught up yields silence for the uncovered
// part of a block after waiting at most 100 ms; the position advances all the same.
//
// Threading: rendered and positioned on the puller's thread; filled on the background thread.
// The valid range and the play position are published under the lock; the ring is written outside
// the lock, only outside the valid range.

#include <atomic>
#include <cstdint>

#include "audio/AudioSource.h"
#include "audio/CriticalSection.h"
#include "audio/TimeSliceThread.h"
#include "audio/WaitableEvent.h"

namespace Orrin::Audio {

class BufferingAudioSource : public PositionableAudioSource, public TimeSliceClient {
public:
    BufferingAudioSource(PositionableAudioSource* source, TimeSliceThread& thread, bool deleteSourceWhenDeleted,
                         int numberOfSamplesToBuffer, int numberOfChannels = 2, bool prefillBufferOnPrepareToPlay = true);
    ~BufferingAudioSource() override;

    // With prefill, waits (at most kPrefillTimeoutMs) until a quarter second is buffered.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;
    void setNextReadPosition(int64_t newPosition) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return m_source->getTotalLength(); }
    bool isLooping() const override { return m_source->isLooping(); }

    bool waitForNextAudioBlockReady(const AudioSourceChannelInfo& info, int timeoutMs);
    int useTimeSlice() override;

    // Samples buffered ahead of the play position (for tests and diagnostics).
    int64_t bufferedSamples() const;
    static constexpr int kPrefillTimeoutMs = 2000;

private:
    bool readNextBufferChunk();
    void readBufferSection(int64_t start, int length, int bufferOffset);

    PositionableAudioSource* m_source;
    TimeSliceThread& m_thread;
    const int m_minRingSize;
    const int m_channelCount;
    AudioBuffer<float> m_buffer;
    CriticalSection m_lock;
    WaitableEvent m_dataReady;
    std::atomic<int64_t> m_validStart{0};
    std::atomic<int64_t> m_validEnd{0};
    std::atomic<int64_t> m_playPosition{0};
    double m_sampleRate = 0;
    bool m_lastLooping = false;
    bool m_prepared = false;
    const bool m_prefill;
};

}  // namespace Orrin::Audio
