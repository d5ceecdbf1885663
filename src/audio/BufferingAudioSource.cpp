/*
 * Two threads meet in a ring where sample n of an ever-growing count sits at index n modulo the
 * ring's size. The background thread enters through useTimeSlice, picks the next section under
 * mLock, decodes it with the lock free, then locks again to publish the wider range and signals.
 * The puller waits for its block to fall inside that range, copies it and advances the play
 * position, from which the next section is chosen. Before prepareToPlay the ring has no size and
 * nothing is read.
 */
#include "audio/BufferingAudioSource.h"

#include <algorithm>
#include <chrono>

#include "audio/Thread.h"
#include "foundation/CoreLog.h"

namespace Orrin::Audio {

// The source is not deleted here whatever the third argument says, and it has to outlive this
// object, whose destructor still calls it.
BufferingAudioSource::BufferingAudioSource(PositionableAudioSource* source, TimeSliceThread& thread, bool,
                                           int numberOfSamplesToBuffer, int numberOfChannels, bool prefill)
    : mSource(source),
      mThread(thread),
      mMinRingSize(std::max(1024, numberOfSamplesToBuffer)),
      mChannelCount(std::max(1, numberOfChannels)),
      mPrefill(prefill) {}

BufferingAudioSource::~BufferingAudioSource() { releaseResources(); }

void BufferingAudioSource::prepareToPlay(int samplesPerBlockExpected, double newSampleRate) {
    const int bufferSizeNeeded = std::max(samplesPerBlockExpected * 2, mMinRingSize);
    if (newSampleRate == mSampleRate && bufferSizeNeeded == mBuffer.getNumSamples() && mPrepared) return;
    // A fill writes the ring without the lock, so the lock alone would not keep one out of the
    // resize; the client leaves the thread first.
    mThread.removeTimeSliceClient(this);
    {
        ScopedLock lock(mLock);
        mPrepared = true;
        mSampleRate = newSampleRate;
        mSource->prepareToPlay(samplesPerBlockExpected, newSampleRate);
        mBuffer.setSize(mChannelCount, bufferSizeNeeded);
        mBuffer.clear();
        mValidStart = 0;
        mValidEnd = 0;
    }
    mThread.addTimeSliceClient(this);

    // The wait is bounded: a thread that is not running, or a source that cannot keep up, must not
    // hold the caller forever.
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(newSampleRate) / 4, bufferSizeNeeded / 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrefillTimeoutMs);
    while (mPrefill && mValidEnd.load() - mValidStart.load() < wanted) {
        if (!mThread.isThreadRunning() || std::chrono::steady_clock::now() > deadline) {
            WYLogWarn("Audio read-ahead not filled before playing (%lld of %lld samples)",
                      static_cast<long long>(mValidEnd.load() - mValidStart.load()), static_cast<long long>(wanted));
            break;
        }
        mThread.moveToFrontOfQueue(this);
        Thread::sleep(5);
    }
}

// Clearing mPrepared and the ring's size makes canFill false, which ends an unlimited wait in
// getNextAudioBlock; copyFromRing then gives silence.
void BufferingAudioSource::releaseResources() {
    mThread.removeTimeSliceClient(this);
    ScopedLock lock(mLock);
    mPrepared = false;
    mBuffer.setSize(mChannelCount, 0);
    mSource->releaseResources();
}

int64_t BufferingAudioSource::bufferedSamples() const {
    return std::max<int64_t>(0, mValidEnd.load() - std::max(mPlayPosition.load(), mValidStart.load()));
}

void BufferingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    if (!mWaitForReadAhead.load()) {
        // Live playback: a late read-ahead is silence, the sound device will not wait.
        waitForNextAudioBlockReady(info, 100);
        copyFromRing(info);
        return;
    }
    int ringSize = 0;
    {
        ScopedLock lock(mLock);
        ringSize = mBuffer.getNumSamples();
    }
    // In pieces that half the ring holds, so that each can be read ahead whole whatever the block.
    const int piece = std::max(1, ringSize / 2 - 4);
    bool warned = false;
    for (int done = 0; done < info.numSamples;) {
        const AudioSourceChannelInfo part(info.buffer, info.startSample + done,
                                          std::min(piece, info.numSamples - done));
        // Each timeout only leads to another look at canFill; once that fails, copyFromRing clears
        // what never came.
        while (!waitForNextAudioBlockReady(part, 100) && canFill()) {
            // Asked again: the thread may be sleeping out a slice in which it found nothing to read.
            mThread.moveToFrontOfQueue(this);
            if (!warned) {
                WYLogDebug("Audio read-ahead late: waiting for it");
                warned = true;
            }
        }
        copyFromRing(part);
        done += part.numSamples;
    }
}

bool BufferingAudioSource::canFill() {
    if (mSource == nullptr || mSource->getTotalLength() <= 0) return false;
    if (!mThread.isThreadRunning() || mThread.threadShouldExit()) return false;
    ScopedLock lock(mLock);
    return mPrepared && mBuffer.getNumSamples() > 0;
}

void BufferingAudioSource::copyFromRing(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    const int64_t position = mPlayPosition.load();
    const int64_t start = mValidStart.load();
    const int64_t end = mValidEnd.load();
    // Offsets within the block of the part the ring covers. At position 1000 with 512 samples and
    // 1200 to 1400 valid, a is 200 and b is 400, so the 200 samples before and the 112 after
    // become silence. Without overlap both clamp to the same sample and a equals b.
    const int a = static_cast<int>(std::clamp(position, start, end) - position);
    const int b = static_cast<int>(std::clamp(position + info.numSamples, start, end) - position);
    const int ringSize = mBuffer.getNumSamples();
    if (a == b || ringSize == 0) {
        info.clearActiveBufferRegion();  // underrun
    } else {
        if (a > 0) info.buffer->clear(info.startSample, a);
        if (b < info.numSamples) info.buffer->clear(info.startSample + b, info.numSamples - b);
        const int channels = std::min(mChannelCount, info.buffer->getNumChannels());
        const int startIndex = static_cast<int>((position + a) % ringSize);
        const int count = b - a;
        // The covered part may run over the ring's end: in a ring of 4096, sample 8000 sits at
        // 3904, so 512 samples are copied as 192 from there and 320 from index 0.
        const int firstPart = std::min(count, ringSize - startIndex);
        for (int c = 0; c < channels; ++c) {
            info.buffer->copyFrom(c, info.startSample + a, mBuffer, c, startIndex, firstPart);
            if (count > firstPart)
                info.buffer->copyFrom(c, info.startSample + a + firstPart, mBuffer, c, 0, count - firstPart);
        }
    }
    // Stored under the same lock as the load above, so a position set in between cannot be
    // overwritten.
    mPlayPosition = position + info.numSamples;
}

bool BufferingAudioSource::waitForNextAudioBlockReady(const AudioSourceChannelInfo& info, int timeoutMs) {
    if (mSource == nullptr || mSource->getTotalLength() <= 0) return false;
    const int64_t position = mPlayPosition.load();
    // A block wholly before sample 0, or one past the end of a source that does not loop, has
    // nothing to wait for and counts as ready.
    if (position + info.numSamples < 0) return true;
    if (!isLooping() && position > getTotalLength()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutMs) return false;
        {
            ScopedLock lock(mLock);
            // The read-ahead starts at sample 0: a block that starts before it needs it from there.
            const int64_t p = mPlayPosition.load();
            if (mValidStart.load() <= std::max<int64_t>(p, 0) && p + info.numSamples <= mValidEnd.load()) return true;
        }
        // Waits outside the lock, which the fill needs to publish. One signal may bring too
        // little: a block of 4000 needs two chunks of 2048, so the range is checked again with the
        // time left.
        if (!mDataReady.wait(static_cast<int>(timeoutMs - elapsed))) return false;
    }
}

void BufferingAudioSource::setNextReadPosition(int64_t newPosition) {
    {
        ScopedLock lock(mLock);
        mPlayPosition = newPosition;
        // Going back to the origin after the ring has moved past it still works:
        // readNextBufferChunk finds the position before the valid range and starts over there.
        if (newPosition != mReadingOrigin || mRestartReading) {
            // What the ring holds was read on from another position: decoded afresh from here, the
            // samples would differ where the decoder's state shapes them.
            mValidStart = 0;
            mValidEnd = 0;
            mRestartReading = true;
            ++mRestarts;
        }
    }
    mThread.moveToFrontOfQueue(this);
}

int64_t BufferingAudioSource::getNextReadPosition() const {
    const int64_t position = mPlayPosition.load();
    const int64_t length = mSource->getTotalLength();
    // The play position runs on through the loops: 100000 in a looping source of 48000 samples is
    // reported as 4000.
    return (mSource->isLooping() && position > 0 && length > 0) ? position % length : position;
}

bool BufferingAudioSource::sourceStandsAt(int64_t position) const {
    const int64_t at = mSource->getNextReadPosition();
    const int64_t length = mSource->getTotalLength();
    // A looping source reports its position within the loop.
    if (mSource->isLooping() && length > 0 && position >= 0) return at == position % length;
    return at == position;
}

int BufferingAudioSource::useTimeSlice() { return readNextBufferChunk() ? 1 : 100; }

bool BufferingAudioSource::readNextBufferChunk() {
    int64_t newStart = 0;
    int64_t newEnd = 0;
    int64_t sectionStart = 0;
    int64_t sectionEnd = 0;
    int ringSize = 0;
    bool restart = false;
    uint64_t restarts = 0;
    {
        ScopedLock lock(mLock);
        ringSize = mBuffer.getNumSamples();
        if (!mPrepared || ringSize == 0) return false;
        restarts = mRestarts;
        if (mLastLooping != mSource->isLooping()) {
            mLastLooping = mSource->isLooping();
            mValidStart = 0;
            mValidEnd = 0;
        }
        newStart = std::max<int64_t>(0, mPlayPosition.load());
        // The 4 spare samples keep a section shorter than the ring, so equal start and end indices
        // cannot arise from a section with samples in it.
        newEnd = newStart + ringSize - 4;
        constexpr int kMaxChunk = 2048;
        const int64_t validStart = mValidStart.load();
        const int64_t validEnd = mValidEnd.load();
        if (mRestartReading || newStart < validStart || newStart >= validEnd) {
            newEnd = std::min(newEnd, newStart + kMaxChunk);
            sectionStart = newStart;
            sectionEnd = newEnd;
            mValidStart = 0;
            mValidEnd = 0;
            // A reading that does not go on from where the source stands begins anew here.
            restart = mRestartReading || !sourceStandsAt(newStart);
            if (restart) mReadingOrigin = newStart;
            mRestartReading = false;
        } else if (std::llabs(newStart - validStart) > 512 || std::llabs(newEnd - validEnd) > 512 ||
                   validEnd - newStart < ringSize / 2) {
            // Far enough behind to be worth a read, or less than half a ring ahead of the puller
            // (which may be waiting for that half).
            newEnd = std::min(newEnd, validEnd + kMaxChunk);
            sectionStart = validEnd;
            sectionEnd = newEnd;
            // Sample n shares its slot with n plus the ring size, so played samples are given up
            // before they are overwritten. With a ring of 4096, 1000 to 5092 valid and the puller
            // at 3000, the section from 5092 to 7092 lands on the slots of 996 to 2995.
            mValidStart = newStart;
            mValidEnd = std::min(validEnd, newEnd);
        }
    }
    if (sectionStart == sectionEnd) return false;

    if (restart) mSource->setNextReadPosition(sectionStart);
    const int indexStart = static_cast<int>(sectionStart % ringSize);
    const int indexEnd = static_cast<int>(sectionEnd % ringSize);
    if (indexStart < indexEnd) {
        readBufferSection(static_cast<int>(sectionEnd - sectionStart), indexStart);
    } else {
        // Split at the ring's end: in a ring of 4096, the section from 3000 to 5048 is read as
        // 1096 samples at index 3000 and 952 at 0. One that stops exactly at the ring's end leaves
        // a second length of 0, which readBufferSection ignores.
        const int initialSize = ringSize - indexStart;
        readBufferSection(initialSize, indexStart);
        readBufferSection(static_cast<int>(sectionEnd - sectionStart) - initialSize, 0);
    }
    {
        ScopedLock lock(mLock);
        // A position set while the chunk was read leaves it out: it may belong to another reading.
        if (restarts != mRestarts) return true;
        mValidStart = newStart;
        mValidEnd = newEnd;
    }
    mDataReady.signal();
    return true;
}

void BufferingAudioSource::readBufferSection(int length, int bufferOffset) {
    if (length <= 0) return;
    AudioSourceChannelInfo info(&mBuffer, bufferOffset, length);
    mSource->getNextAudioBlock(info);
}

}  // namespace Orrin::Audio
