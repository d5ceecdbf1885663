/*
 * Plays a caller's source through a chain of stages, each pulling from the one below: a block
 * request enters at mHead, the speed stage, and passes down through the resampler and the
 * read-ahead, where present, to the source. Each new source gets a new chain, swapped in under
 * mLock, which rendering and seeking hold too. Two flags carry the playing state: mPlaying says
 * whether to go on, mStopped whether the next block is silent outright, and a block that finds
 * both false is ramped out. A source must be set before start, a seek, a speed or a pitch has an
 * effect.
 */
#include "audio/AudioTransportSource.h"

#include <algorithm>

#include "audio/BufferingAudioSource.h"
#include "audio/ResamplingAudioSource.h"
#include "audio/SonicAudioSource.h"

namespace Orrin::Audio {

AudioTransportSource::AudioTransportSource() = default;

AudioTransportSource::~AudioTransportSource() { setSource(nullptr); }

// Builds the new chain before taking the lock and deletes the old one after releasing it, so that
// a block being made waits only for the pointer swap.
void AudioTransportSource::setSource(PositionableAudioSource* newSource, int readAheadSize,
                                     TimeSliceThread* readAheadThread, double sourceSampleRateToCorrectFor,
                                     int maxNumChannels) {
    // Setting the same source again first tears the old chain down; otherwise the old and the new
    // read-ahead would exist over one source at once.
    if (mSource == newSource) {
        if (mSource == nullptr) return;
        setSource(nullptr, 0, nullptr, 0, 2);
    }
    mReadAheadSize = readAheadSize;
    mFileRate = sourceSampleRateToCorrectFor;

    ResamplingAudioSource* newResampler = nullptr;
    BufferingAudioSource* newBuffering = nullptr;
    SonicAudioSource* newSpeedStage = nullptr;
    PositionableAudioSource* newPositionSource = nullptr;
    AudioSource* newHead = nullptr;
    ResamplingAudioSource* oldResampler = mResampler;
    BufferingAudioSource* oldBuffering = mReadAhead;
    SonicAudioSource* oldSpeedStage = mSpeedStage;
    AudioSource* oldHead = mHead;

    if (newSource != nullptr) {
        newPositionSource = newSource;
        if (readAheadSize > 0 && readAheadThread != nullptr) {
            newBuffering =
                new BufferingAudioSource(newSource, *readAheadThread, false, readAheadSize, maxNumChannels, true);
            // A chain built after setRendering must take over the mode, since setRendering reaches
            // only the read-ahead that exists when it is called.
            newBuffering->setWaitForReadAhead(mRendering.load());
            newPositionSource = newBuffering;
        }
        newPositionSource->setNextReadPosition(0);
        AudioSource* below = newPositionSource;
        if (sourceSampleRateToCorrectFor > 0) {
            newResampler = new ResamplingAudioSource(newPositionSource, false, maxNumChannels);
            below = newResampler;
        }
        newSpeedStage = new SonicAudioSource(below, false, maxNumChannels);
        // Speed and pitch outlive the chain: the values of the previous source carry over to this
        // one.
        newSpeedStage->setSpeed(mSpeed.load());
        newSpeedStage->setPitch(mPitch.load());
        newHead = newSpeedStage;
        // A chain set after prepareToPlay is prepared here; one set before it waits for that call.
        if (mPrepared) {
            if (newResampler != nullptr && mFileRate > 0 && mSampleRate > 0) {
                // The ratio is input samples per output sample: a 48,000 Hz file played at 44,100
                // Hz gives about 1.088.
                newResampler->setResamplingRatio(mFileRate / mSampleRate);
            }
            newHead->prepareToPlay(mBlockSize, mSampleRate);
        }
    }
    {
        // Getting the lock means no block is in the making, and after the swap none can reach the
        // old stages, so they can be deleted. mStopped is left alone: it is still false if the old
        // source was playing, which makes the next block ramp out.
        ScopedLock lock(mLock);
        mSource = newSource;
        mResampler = newResampler;
        mReadAhead = newBuffering;
        mPositionSource = newPositionSource;
        mSpeedStage = newSpeedStage;
        mHead = newHead;
        mInputEnded = false;
        mPlaying = false;
        mPlayedPosition = 0;
    }
    if (oldHead != nullptr) oldHead->releaseResources();
    // Deleted from the top down, because each stage was built on a pointer to the one below it.
    delete oldSpeedStage;
    delete oldResampler;
    delete oldBuffering;
}

void AudioTransportSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    ScopedLock lock(mLock);
    mSampleRate = sampleRate;
    mBlockSize = samplesPerBlockExpected;
    if (mResampler != nullptr && mFileRate > 0 && sampleRate > 0)
        mResampler->setResamplingRatio(mFileRate / sampleRate);
    if (mHead != nullptr) mHead->prepareToPlay(samplesPerBlockExpected, sampleRate);
    mInputEnded = false;
    mPrepared = true;
}

void AudioTransportSource::releaseResources() {
    ScopedLock lock(mLock);
    if (mHead != nullptr) mHead->releaseResources();
    mPrepared = false;
}

void AudioTransportSource::setRendering(bool flag) {
    ScopedLock lock(mLock);
    mRendering = flag;
    if (mReadAhead != nullptr) mReadAhead->setWaitForReadAhead(flag);
}

// mPlayedPosition is kept, so a source that does not loop and has played past its end stops again
// after one block unless the position is set back first.
void AudioTransportSource::start() {
    if (mPlaying.load()) return;
    ScopedLock lock(mLock);
    if (mHead == nullptr) return;
    mPlaying = true;
    mStopped = false;
    mInputEnded = false;
}

void AudioTransportSource::stop() {
    // mStopped sends a block down the silent branch; clearing mPlaying alone would let one more
    // block sound, ramped out.
    mStopped = true;
    mPlaying = false;
}

// Seconds are of played time, so the speed scales them: 2 s at speed 1.5 and 44,100 Hz is sample
// 132,300, which setNextReadPosition turns into sample 144,000 of a 48,000 Hz file.
void AudioTransportSource::setPosition(double seconds) {
    if (mSampleRate > 0) setNextReadPosition(static_cast<int64_t>(seconds * mSpeed.load() * mSampleRate));
}

// Derived from the read position, which can be ahead of what has been heard by what the speed
// stage still holds.
double AudioTransportSource::getCurrentPosition() const {
    if (mSampleRate <= 0) return 0;
    return static_cast<double>(getNextReadPosition()) / mSampleRate / mSpeed.load();
}

double AudioTransportSource::getLengthInSeconds() const {
    if (mSampleRate <= 0) return 0;
    return static_cast<double>(getTotalLength()) / mSampleRate / mSpeed.load();
}

void AudioTransportSource::setNextReadPosition(int64_t newPosition) {
    ScopedLock lock(mLock);
    if (mPositionSource == nullptr) return;
    if (mSampleRate > 0 && mFileRate > 0) {
        newPosition = static_cast<int64_t>(static_cast<double>(newPosition) * mFileRate / mSampleRate);
    }
    mPositionSource->setNextReadPosition(newPosition);
    // Read back from the source, so that the count of played input starts where the source really
    // stands.
    mPlayedPosition = static_cast<double>(mPositionSource->getNextReadPosition());
    // Both stages can still hold input from before the seek, which would otherwise sound at the
    // new position.
    if (mResampler != nullptr) mResampler->flushBuffers();
    if (mSpeedStage != nullptr) mSpeedStage->flushBuffers();
    mInputEnded = false;
}

double AudioTransportSource::inputSamplesPerOutputSample() const {
    return (mSampleRate > 0 && mFileRate > 0) ? mFileRate / mSampleRate : 1.0;
}

int64_t AudioTransportSource::getNextReadPosition() const {
    ScopedLock lock(mLock);
    if (mPositionSource == nullptr) return 0;
    const double ratio = (mSampleRate > 0 && mFileRate > 0) ? mSampleRate / mFileRate : 1.0;
    return static_cast<int64_t>(static_cast<double>(mPositionSource->getNextReadPosition()) * ratio);
}

int64_t AudioTransportSource::getTotalLength() const {
    ScopedLock lock(mLock);
    if (mPositionSource == nullptr) return 0;
    const double ratio = (mSampleRate > 0 && mFileRate > 0) ? mSampleRate / mFileRate : 1.0;
    return static_cast<int64_t>(static_cast<double>(mPositionSource->getTotalLength()) * ratio);
}

bool AudioTransportSource::isLooping() const {
    ScopedLock lock(mLock);
    return mPositionSource != nullptr && mPositionSource->isLooping();
}

void AudioTransportSource::setBlockGains(const float* gains, int count) {
    ScopedLock lock(mLock);
    mBlockGains = gains;
    mBlockGainCount = gains != nullptr ? count : 0;
}

// Without a chain the value is dropped, not kept for a later source; setPitch does the same.
void AudioTransportSource::setSpeed(float speed) {
    ScopedLock lock(mLock);
    if (mSpeedStage == nullptr) return;
    mSpeed = speed;
    mSpeedStage->setSpeed(speed);
}

void AudioTransportSource::setPitch(float pitch) {
    ScopedLock lock(mLock);
    if (mSpeedStage == nullptr) return;
    mPitch = pitch;
    mSpeedStage->setPitch(pitch);
}

void AudioTransportSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    // These settings hold for one block and are used up even if it is silent. Both count from the
    // block's start: in a block of 512 with lead 100 and keep 300, samples 100 to 299 sound.
    const int keep = mSilenceAfter.exchange(-1);
    const int lead = std::min(mSilenceBefore.exchange(0), info.numSamples);
    const float* gains = mBlockGainCount == info.numSamples ? mBlockGains : nullptr;
    // Forgotten at once, so that a later block never reads an array the caller has since changed
    // or freed.
    mBlockGains = nullptr;
    mBlockGainCount = 0;
    if (mHead == nullptr || mStopped.load()) {
        info.clearActiveBufferRegion();
        mStopped = true;
    } else {
        if (lead > 0) info.buffer->clear(info.startSample, lead);
        if (lead < info.numSamples) {
            mHead->getNextAudioBlock(
                AudioSourceChannelInfo(info.buffer, info.startSample + lead, info.numSamples - lead));
        }
        if (!mPlaying.load()) {
            // The source was replaced while playing: ramp out what came.
            const int ramp = std::min(256, info.numSamples);
            info.buffer->applyGainRamp(info.startSample, ramp, 1.0f, 0.0f);
            if (info.numSamples > ramp) info.buffer->clear(info.startSample + ramp, info.numSamples - ramp);
        }
        // The input has ended when what was played, not what was read, passes its end: the speed
        // stage reads up to a block ahead, and the input's last samples are still in it when the
        // read position passes the end.
        mPlayedPosition += static_cast<double>(info.numSamples - lead) * mSpeed.load() * inputSamplesPerOutputSample();
        // At equal rates and speed 1, a source of 1,000 samples pulled in blocks of 512 reaches
        // 512, then 1,024, which is over 1,001, and ends. That block still sounds without a ramp,
        // as the ramp test came earlier; the next one is silent.
        if (mPlayedPosition > static_cast<double>(mPositionSource->getTotalLength() + 1) &&
            !mPositionSource->isLooping()) {
            mPlaying = false;
            mInputEnded = true;
        }
        mStopped = !mPlaying.load();
        if (keep >= 0 && keep < info.numSamples) info.buffer->clear(info.startSample + keep, info.numSamples - keep);
    }
    // The caller's gains replace mGain rather than multiply with it, and are indexed from the
    // block's start, silent lead included.
    if (gains == nullptr) {
        info.buffer->applyGain(info.startSample, info.numSamples, mGain.load());
    } else if (!info.buffer->hasBeenCleared()) {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
            float* samples = info.buffer->getWritePointer(c, info.startSample);
            for (int i = 0; i < info.numSamples; ++i) samples[i] *= gains[i];
        }
    }
}

}  // namespace Orrin::Audio
