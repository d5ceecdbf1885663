/*
 * Pulls input samples into a ring buffer and reads them back at a fractional position that
 * advances by the ratio for each output sample. mReadIndex and mFraction hold that position, and
 * mAvailable counts the buffered samples from mReadIndex on; all three carry over between blocks,
 * which keeps the sound continuous. mLock guards the ring and the filter, while the ratio has its
 * own spin lock, so changing it need not wait for a block to finish. A new ratio takes effect at
 * the next block.
 */
#include "audio/ResamplingAudioSource.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Audio {

ResamplingAudioSource::ResamplingAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels)
    : mOwnsInput(deleteInputWhenDeleted), mInput(input), mNumChannels(std::max(1, numChannels)) {
    mFilterStates.resize(static_cast<size_t>(mNumChannels));
}

ResamplingAudioSource::~ResamplingAudioSource() {
    if (mOwnsInput) delete mInput;
}

void ResamplingAudioSource::setResamplingRatio(double samplesInPerOutputSample) {
    if (samplesInPerOutputSample <= 0) return;
    GenericScopedLock<SpinLock> lock(mRatioSpinLock);
    mRatio = samplesInPerOutputSample;
}

double ResamplingAudioSource::getResamplingRatio() const {
    GenericScopedLock<SpinLock> lock(mRatioSpinLock);
    return mRatio;
}

void ResamplingAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    const double r = getResamplingRatio();
    // The input runs at its own rate: at ratio 2, blocks of 512 at 44100 Hz need 1024 samples at
    // 88200 Hz.
    mInput->prepareToPlay(static_cast<int>(samplesPerBlockExpected * r), sampleRate * r);
    ScopedLock lock(mLock);
    mBuffer.setSize(mNumChannels, static_cast<int>(samplesPerBlockExpected * r) + 32);
    mFilterStates.assign(static_cast<size_t>(mNumChannels), FilterState());
    createLowPass(r);
    mFilterRatio = r;
    // flushBuffers takes mLock again while it is held here, so the lock has to be re-entrant.
    flushBuffers();
}

void ResamplingAudioSource::releaseResources() {
    mInput->releaseResources();
    ScopedLock lock(mLock);
    mBuffer.setSize(mNumChannels, 0);
}

// Drops the samples read ahead as well as the filter history, so nothing from before the call is
// heard after it.
void ResamplingAudioSource::flushBuffers() {
    ScopedLock lock(mLock);
    mBuffer.clear();
    mReadIndex = 0;
    mAvailable = 0;
    mFraction = 0;
    mFilterStates.assign(static_cast<size_t>(mNumChannels), FilterState());
}

// A Butterworth low-pass whose cutoff is a fraction of the rate it runs at, placed at half the
// lower of the two rates. At ratio 2 it filters the input at 0.5 / 2 = 0.25 of the input rate,
// which is half the output rate. There n is 1, c1 about 0.293 and the last coefficient about
// 0.172, so a constant signal keeps its level: 4 * 0.293 / 1.172 = 1. The floor of 0.001 keeps the
// tangent away from 0.
void ResamplingAudioSource::createLowPass(double ratio) {
    const double proportionalRate = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
    const double n = 1.0 / std::tan(M_PI * std::max(0.001, proportionalRate));
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + std::sqrt(2.0) * n + nSquared);
    mCoefficients[0] = c1;
    mCoefficients[1] = c1 * 2.0;
    mCoefficients[2] = c1;
    mCoefficients[3] = 1.0;
    mCoefficients[4] = c1 * 2.0 * (1.0 - nSquared);
    mCoefficients[5] = c1 * (1.0 - std::sqrt(2.0) * n + nSquared);
}

void ResamplingAudioSource::applyFilter(float* samples, int num, FilterState& fs) const {
    const double* c = mCoefficients;
    for (int i = 0; i < num; ++i) {
        const double in = samples[i];
        // c[3] is the normalised factor of the output itself, always 1, so it is left out.
        const double out = c[0] * in + c[1] * fs.x1 + c[2] * fs.x2 - c[4] * fs.y1 - c[5] * fs.y2;
        fs.x2 = fs.x1;
        fs.x1 = in;
        fs.y2 = fs.y1;
        fs.y1 = out;
        samples[i] = static_cast<float>(out);
    }
}

void ResamplingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    const double r = getResamplingRatio();
    if (r != mFilterRatio) {
        createLowPass(r);
        mFilterRatio = r;
    }
    // The 3 covers the truncated product, the fraction carried over and the right-hand neighbour
    // for interpolation. 512 samples at ratio 1.5 need 768 + 3 = 771.
    const int needed = static_cast<int>(info.numSamples * r) + 3;
    int ringSize = mBuffer.getNumSamples();
    if (ringSize < needed + 8) {
        // Grow, laying the buffered samples out from the start so that none wrap wrongly.
        const int newSize = needed + 32;
        AudioBuffer<float> grown(mNumChannels, newSize);
        grown.clear();
        for (int c = 0; c < mNumChannels; ++c) {
            for (int i = 0; i < mAvailable; ++i) {
                grown.getWritePointer(c)[i] = mBuffer.getReadPointer(c)[(mReadIndex + i) % std::max(1, ringSize)];
            }
        }
        mBuffer = grown;
        mReadIndex = 0;
        ringSize = newSize;
    }
    mReadIndex %= ringSize;
    int endOfBuffer = mReadIndex + mAvailable;
    const int channels = std::min(mNumChannels, info.buffer->getNumChannels());
    while (mAvailable < needed) {
        endOfBuffer %= ringSize;
        // A read cannot cross the ring's end, so it is split there: with a ring of 803, 3 samples
        // buffered from index 700 and 771 needed, it reads 100 at 703, then 668 at 0.
        const int numToDo = std::min(needed - mAvailable, ringSize - endOfBuffer);
        AudioSourceChannelInfo readInfo(&mBuffer, endOfBuffer, numToDo);
        mInput->getNextAudioBlock(readInfo);
        if (r > 1.0001) {
            for (int c = 0; c < channels; ++c) {
                // Only the samples just read are filtered; those left from the last block already
                // were.
                applyFilter(mBuffer.getWritePointer(c, endOfBuffer), numToDo, mFilterStates[static_cast<size_t>(c)]);
            }
        }
        mAvailable += numToDo;
        endOfBuffer += numToDo;
    }

    std::vector<float*> destPointers(static_cast<size_t>(channels));
    std::vector<const float*> srcPointers(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        destPointers[static_cast<size_t>(c)] = info.buffer->getWritePointer(c, info.startSample);
        srcPointers[static_cast<size_t>(c)] = mBuffer.getReadPointer(c);
    }
    int nextIndex = (mReadIndex + 1) % ringSize;
    for (int m = 0; m < info.numSamples; ++m) {
        const float alpha = static_cast<float>(mFraction);
        for (int c = 0; c < channels; ++c) {
            const float* src = srcPointers[static_cast<size_t>(c)];
            // With alpha 0.25, neighbours 0.2 and 0.6 give 0.3.
            destPointers[static_cast<size_t>(c)][m] = src[mReadIndex] + alpha * (src[nextIndex] - src[mReadIndex]);
        }
        mFraction += r;
        // A ratio above 1 can pass several samples at once: at 2.5, a fraction of 0 moves two
        // samples on and leaves 0.5.
        while (mFraction >= 1.0) {
            if (++mReadIndex >= ringSize) mReadIndex = 0;
            if (++nextIndex >= ringSize) nextIndex = 0;
            mFraction -= 1.0;
            --mAvailable;
        }
    }

    // Interpolating upwards leaves images above the input's range, which only exist in the output,
    // so the filter runs there.
    if (r < 0.9999) {
        for (int c = 0; c < channels; ++c) {
            applyFilter(info.buffer->getWritePointer(c, info.startSample), info.numSamples,
                        mFilterStates[static_cast<size_t>(c)]);
        }
    } else if (r <= 1.0001 && info.numSamples > 0) {
        // Prime the filter with the last samples so that switching it on later causes no jump.
        for (int c = 0; c < channels; ++c) {
            // Near ratio 1 the filter is bypassed and its output equals its input, so both
            // histories get the same values.
            FilterState& fs = mFilterStates[static_cast<size_t>(c)];
            const float* out = info.buffer->getReadPointer(c, info.startSample);
            if (info.numSamples > 1) {
                fs.x2 = fs.y2 = out[info.numSamples - 2];
            } else {
                // A one-sample block has no second-last sample; the previous newest one moves back
                // instead.
                fs.x2 = fs.x1;
                fs.y2 = fs.y1;
            }
            fs.x1 = fs.y1 = out[info.numSamples - 1];
        }
    }
}

}  // namespace Orrin::Audio
