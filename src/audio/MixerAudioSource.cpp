/*
 * Rendering lets the first input fill the caller's block directly; further inputs render one by
 * one into a shared scratch buffer and are added to a running sum, which then replaces the block's
 * content. mLock guards the input list, the scratch memory and the stored rate and block size, so
 * the list cannot change during a block. A rate of 0 means that the mixer is not prepared. An
 * input added then is prepared later, by prepareToPlay.
 */
#include "audio/MixerAudioSource.h"

#include <algorithm>

#include "audio/FloatVectorOperations.h"

namespace Orrin::Audio {

MixerAudioSource::~MixerAudioSource() { removeAllInputs(); }

void MixerAudioSource::addInputSource(AudioSource* input, bool, int index) {
    if (input == nullptr) return;
    double rate = 0;
    int blockSize = 0;
    {
        // The settings are copied under the lock and used after it, so a slow prepareToPlay of the
        // new input does not hold up rendering.
        ScopedLock lock(mLock);
        rate = mCurrentSampleRate;
        blockSize = mBufferSizeExpected;
    }
    if (rate > 0) input->prepareToPlay(blockSize, rate);
    ScopedLock lock(mLock);
    if (index < 0 || static_cast<size_t>(index) >= mInputs.size()) {
        mInputs.push_back(input);
    } else {
        mInputs.insert(mInputs.begin() + index, input);
    }
}

void MixerAudioSource::removeInputSource(AudioSource* input) {
    if (input == nullptr) return;
    bool wasInput = false;
    {
        // The input leaves the list under the lock first: once the lock is free no render can
        // reach it, and it can be released and deleted without blocking audio.
        ScopedLock lock(mLock);
        auto it = std::find(mInputs.begin(), mInputs.end(), input);
        if (it != mInputs.end()) {
            mInputs.erase(it);
            wasInput = true;
        }
    }
    input->releaseResources();
    if (wasInput) delete input;
}

void MixerAudioSource::removeAllInputs() {
    std::vector<AudioSource*> removed;
    {
        ScopedLock lock(mLock);
        // The swap empties the list in one short step; the inputs are then destroyed outside the
        // lock, last one first.
        removed.swap(mInputs);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        (*it)->releaseResources();
        delete *it;
    }
}

bool MixerAudioSource::containsTrack(const std::string& name) const {
    return std::find(mTrackNames.begin(), mTrackNames.end(), name) != mTrackNames.end();
}

void MixerAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    ScopedLock lock(mLock);  // the scratch buffer is in use while a block renders
    mTempBuffer.setSize(2, samplesPerBlockExpected);
    // Room for two channels up front spares the render an allocation for blocks up to the expected
    // size. A negative size would become huge as size_t, hence the max.
    mSum.reserve(static_cast<size_t>(std::max(samplesPerBlockExpected, 0)) * 2);
    mCurrentSampleRate = sampleRate;
    mBufferSizeExpected = samplesPerBlockExpected;
    for (AudioSource* input : mInputs) input->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void MixerAudioSource::releaseResources() {
    ScopedLock lock(mLock);
    for (AudioSource* input : mInputs) input->releaseResources();
    mTempBuffer.setSize(2, 0);
    mCurrentSampleRate = 0;
    mBufferSizeExpected = 0;
}

void MixerAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    if (mInputs.empty()) {
        // The caller's block may hold old samples, so no inputs must still mean written silence.
        info.clearActiveBufferRegion();
        return;
    }
    mInputs[0]->getNextAudioBlock(info);
    if (mInputs.size() > 1) {
        const int channels = info.buffer->getNumChannels();
        const size_t n = static_cast<size_t>(std::max(info.numSamples, 0));
        mTempBuffer.setSize(std::max(1, channels), info.buffer->getNumSamples(), false, false, true);
        AudioSourceChannelInfo scratch(&mTempBuffer, 0, info.numSamples);
        // Summed in double and rounded once: a float sum of three or more inputs depends on their
        // order, which is the order their tracks were added in (a session's edits, a load's document
        // order), and a last bit decides the encoder's choices after it.
        mSum.assign(static_cast<size_t>(channels) * n, 0.0);
        // Channel c's sums start at c * n: with 512 samples, channel 1 begins at 512. For the
        // rounding, take 0.5 and two inputs of 2^-25: float addition starting from 0.5 loses both,
        // while double keeps 0.5 + 2^-24 in either order.
        const auto add = [&](const AudioBuffer<float>& from, int start) {
            if (from.hasBeenCleared()) return;
            for (int c = 0; c < channels; ++c) {
                const float* samples = from.getReadPointer(c, start);
                double* sum = mSum.data() + static_cast<size_t>(c) * n;
                for (size_t i = 0; i < n; ++i) sum[i] += samples[i];
            }
        };
        add(*info.buffer, info.startSample);
        for (size_t i = 1; i < mInputs.size(); ++i) {
            mInputs[i]->getNextAudioBlock(scratch);
            // Must come before the next input renders, since that overwrites the same scratch
            // buffer.
            add(mTempBuffer, 0);
        }
        for (int c = 0; c < channels; ++c) {
            float* out = info.buffer->getWritePointer(c, info.startSample);
            const double* sum = mSum.data() + static_cast<size_t>(c) * n;
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(sum[i]);
        }
    }
    // The mix is the sound delivered: loud inputs summed (or gains above 1) never leave full scale.
    for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
        // Limiting waits for the complete sum: 0.8 + 0.7 - 0.9 passes as 0.6, where limiting after
        // the second input would give 0.1.
        FloatVectorOperations::clip(info.buffer->getWritePointer(c, info.startSample), -1.0f, 1.0f, info.numSamples);
    }
}

}  // namespace Orrin::Audio
