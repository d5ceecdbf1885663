#pragma once
// Reads a positionable source ahead into a ring on a background TimeSliceThread, so that the puller
// mostly copies from memory. For live playback, a read-ahead that has not caught up yields silence
// for the uncovered part of a block after waiting at most 100 ms; the position advances all the
// same. A puller that must not lose samples (an export, a recording: setWaitForReadAhead) waits
// for every sample instead, as long as the read-ahead can still come: not once the thread stops or
// the source is released, nor for a source without length.
//
// What the ring holds from a position on is a function of that position: a position set other
// than where the source's current reading began drops the ring and positions the source afresh
// (which restarts its decoder, AudioReaderSource), and a reading that a position set overtakes is
// not kept. So an export that starts a track at a position hears the same samples every time,
// whatever a preview or an earlier export read before. Reading on from where the last reading
// ended continues it (the samples are those of the reading begun there).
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
                         int numberOfSamplesToBuffer, int numberOfChannels = 2,
                         bool prefillBufferOnPrepareToPlay = true);
    ~BufferingAudioSource() override;

    // With prefill, waits (at most kPrefillTimeoutMs) until a quarter second is buffered.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;
    // Keeps the ring only when newPosition is where the current reading began.
    void setNextReadPosition(int64_t newPosition) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return mSource->getTotalLength(); }
    bool isLooping() const override { return mSource->isLooping(); }

    bool waitForNextAudioBlockReady(const AudioSourceChannelInfo& info, int timeoutMs);
    // Whether getNextAudioBlock waits for the read-ahead without a time limit (any thread).
    void setWaitForReadAhead(bool wait) { mWaitForReadAhead = wait; }
    bool waitsForReadAhead() const { return mWaitForReadAhead.load(); }
    int useTimeSlice() override;

    // Samples buffered ahead of the play position (for tests and diagnostics).
    int64_t bufferedSamples() const;
    static constexpr int kPrefillTimeoutMs = 2000;

private:
    bool readNextBufferChunk();
    // Copies what the ring holds of the block and advances the play position.
    void copyFromRing(const AudioSourceChannelInfo& info);
    // Whether a read-ahead can still come: prepared, its thread running, a source with a length.
    bool canFill();
    // Reads on from where the source stands (sections follow each other; a new reading positions
    // the source first).
    void readBufferSection(int length, int bufferOffset);
    // Whether the source's next sample is the one at position (of the ring's endless count).
    bool sourceStandsAt(int64_t position) const;

    PositionableAudioSource* mSource;
    TimeSliceThread& mThread;
    const int mMinRingSize;
    const int mChannelCount;
    AudioBuffer<float> mBuffer;
    CriticalSection mLock;
    WaitableEvent mDataReady;
    std::atomic<int64_t> mValidStart{0};
    std::atomic<int64_t> mValidEnd{0};
    std::atomic<int64_t> mPlayPosition{0};
    // Where the source's current reading began (-1: none yet), whether the next chunk positions the
    // source afresh, and a count of such position sets, by which a chunk read meanwhile is dropped.
    // Under the lock.
    int64_t mReadingOrigin = -1;
    bool mRestartReading = true;
    uint64_t mRestarts = 0;
    double mSampleRate = 0;
    bool mLastLooping = false;
    std::atomic<bool> mWaitForReadAhead{false};
    bool mPrepared = false;
    const bool mPrefill;
};

}  // namespace Orrin::Audio
