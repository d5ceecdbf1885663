/*
 * Renders a time-stretched and pitch-shifted version of another source. getNextAudioBlock asks
 * readFromStream for samples, which feeds whole input blocks to the sonic stream until enough
 * output is ready. At pitch 1 the stream's output goes straight to the caller; otherwise it
 * collects in mPending and is interpolated from there. prepareToPlay makes the stream, and without
 * one the output is silence. mLock covers the stream, the settings and the pending samples, so a
 * setter or a flush takes effect between two blocks.
 */
#include "audio/SonicAudioSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/SonicChannels.h"

namespace Orrin::Audio {

// Channel counts outside 1 to 2 are clamped, so the code below needs just a mono and a stereo
// path.
SonicAudioSource::SonicAudioSource(AudioSource* input, bool deleteInputWhenDeleted, int numChannels)
    : mOwnsInput(deleteInputWhenDeleted), mInput(input), mNumChannels(std::clamp(numChannels, 1, 2)) {}

SonicAudioSource::~SonicAudioSource() {
    if (mStream != nullptr) sonicDestroyStream(mStream);
    if (mOwnsInput) delete mInput;
}

// The caller holds mLock. Speed 1.5 at pitch 2 sets the stream to 0.75, and playing that twice as
// fast gives 1.5 again. A pitch of zero or less counts as 1, as it does in getNextAudioBlock.
void SonicAudioSource::applySettings() {
    if (mStream == nullptr) return;
    const float pitch = mPitch > 0 ? mPitch : 1.0f;
    sonicSetSpeed(mStream, mSpeed / pitch);
    sonicSetPitch(mStream, 1.0f);
}

void SonicAudioSource::setSpeed(float speed) {
    ScopedLock lock(mLock);
    // Before prepareToPlay the value is just stored, and prepareToPlay applies it to the stream it
    // makes.
    if (!mPrepared || speed != mSpeed) {
        mSpeed = speed;
        if (mPrepared) applySettings();
    }
}

void SonicAudioSource::setPitch(float pitch) {
    ScopedLock lock(mLock);
    if (!mPrepared || pitch != mPitch) {
        // The pitch acts in two places: the stream's tempo, set here, and the interpolation step,
        // which the next block reads from mPitch.
        mPitch = pitch;
        if (mPrepared) applySettings();
    }
}

float SonicAudioSource::getSpeed() const {
    ScopedLock lock(mLock);
    return mSpeed;
}

float SonicAudioSource::getPitch() const {
    ScopedLock lock(mLock);
    return mPitch;
}

void SonicAudioSource::flushBuffers() {
    ScopedLock lock(mLock);
    mPending[0].clear();
    mPending[1].clear();
    // The fraction is an offset into mPending, so it has no meaning once those samples are gone.
    mFraction = 0;
    if (mStream == nullptr) return;
    // A stream made anew rather than flushed: a flushed one keeps what it learned of the sound
    // before (the pitch period it found last, where it stands in its overlap), so what it makes
    // after a new position would depend on what was played before it.
    const int rate = sonicGetSampleRate(mStream);
    sonicDestroyStream(mStream);
    mStream = sonicCreateStream(rate, mNumChannels);
    // A new sonic stream starts at speed 1, so the stored settings must be put back.
    applySettings();
}

void SonicAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    mInput->prepareToPlay(samplesPerBlockExpected, sampleRate);
    ScopedLock lock(mLock);
    // Sized by kInputBlock and not by the expected block, because readFromStream pulls whole input
    // blocks whatever the caller asks for.
    mBuffer.setSize(mNumChannels, kInputBlock);
    const int rate = static_cast<int>(sampleRate);
    if (mStream != nullptr) {
        if (sonicGetSampleRate(mStream) != rate) sonicSetSampleRate(mStream, rate);
    } else {
        mStream = sonicCreateStream(rate, mNumChannels);
    }
    applySettings();
    mPending[0].clear();
    mPending[1].clear();
    mFraction = 0;
    mPrepared = true;
}

void SonicAudioSource::releaseResources() {
    mInput->releaseResources();
    ScopedLock lock(mLock);
    // Speed and pitch outlive the stream, so a later prepareToPlay starts with the same settings.
    if (mStream != nullptr) sonicDestroyStream(mStream);
    mStream = nullptr;
    mPrepared = false;
}

// The caller holds mLock and has checked that mStream is set. What the stream makes beyond n stays
// in it for the next call.
int SonicAudioSource::readFromStream(float* left, float* right, int n) {
    // Each input block yields about 1,024 / speed samples; the bound only guards against a stream
    // that stops producing.
    const int maxBlocks = 64 + n / 16;
    // For n = 480 the limit is 64 + 30 = 94 blocks, while at speed 1 about one block is enough.
    for (int i = 0; i < maxBlocks && sonicSamplesAvailable(mStream) < n; ++i) {
        AudioSourceChannelInfo input(&mBuffer, 0, kInputBlock);
        mInput->getNextAudioBlock(input);
        const float* l = mBuffer.getReadPointer(0);
        const float* r = mNumChannels > 1 ? mBuffer.getReadPointer(1) : nullptr;
        if (mNumChannels == 1) {
            sonicWriteFloatToStream(mStream, const_cast<float*>(l), kInputBlock);
        } else {
            sonicWriteChannelsToStream(mStream, l, r, kInputBlock);
        }
    }
    const int got = mNumChannels == 1 ? sonicReadFloatFromStream(mStream, left, n)
                                      : sonicReadChannelsFromStream(mStream, left, right, n);
    if (mNumChannels == 1 && right != nullptr && got > 0) std::copy(left, left + got, right);
    return std::max(0, got);
}

void SonicAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    const int n = info.numSamples;
    if (n <= 0) return;
    if (mStream == nullptr) {
        info.clearActiveBufferRegion();
        return;
    }
    float* left = info.buffer->getWritePointer(0, info.startSample);
    float* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer(1, info.startSample) : nullptr;
    const double ratio = mPitch > 0 ? mPitch : 1.0;
    // The shortcut needs an empty mPending, or the samples waiting there would be skipped. The
    // pitch stage leaves at least one sample behind, so once used it goes on, even at pitch 1,
    // until a flush or a prepare empties it.
    if (ratio == 1.0 && mPending[0].empty()) {
        const int got = readFromStream(left, right, n);
        if (got < n) info.buffer->clear(info.startSample + got, n - got);
        return;
    }
    // The pitch stage: output sample i interpolates the stream at mFraction + i × ratio.
    const size_t needed = static_cast<size_t>(std::ceil(mFraction + n * ratio)) + 1;
    // With a fraction of 0.5, n = 4 and ratio 1.5, needed is ceil(6.5) + 1 = 8. The last output
    // sample lies at 5.0 and reads indexes 5 and 6. A short read is tried again, up to eight
    // times.
    for (int tries = 0; tries < 8 && mPending[0].size() < needed; ++tries) {
        const int want = static_cast<int>(needed - mPending[0].size());
        for (auto& s : mScratch) s.resize(static_cast<size_t>(want));
        const int got = readFromStream(mScratch[0].data(), mScratch[1].data(), want);
        if (got <= 0) break;
        for (int c = 0; c < 2; ++c)
            mPending[c].insert(mPending[c].end(), mScratch[c].begin(), mScratch[c].begin() + got);
    }
    if (mPending[0].size() < needed) {
        for (auto& p : mPending) p.resize(needed, 0.0f);  // a stream that ran dry: silence
    }
    for (int i = 0; i < n; ++i) {
        const double position = mFraction + i * ratio;
        const size_t index = static_cast<size_t>(position);
        // Position 2.75 gives index 2 and alpha 0.75, three quarters of the way from sample 2 to
        // sample 3.
        const float alpha = static_cast<float>(position - static_cast<double>(index));
        left[i] = mPending[0][index] + alpha * (mPending[0][index + 1] - mPending[0][index]);
        if (right != nullptr) right[i] = mPending[1][index] + alpha * (mPending[1][index + 1] - mPending[1][index]);
    }
    const double end = mFraction + n * ratio;
    // Whole samples passed are dropped and the rest carries over. In the example above, end = 6.5
    // drops 6 samples, keeps 0.5 as the fraction and leaves 2 samples for the next block to start
    // from, so the blocks join without a jump.
    const size_t consumed = std::min(static_cast<size_t>(end), mPending[0].size());
    mFraction = end - static_cast<double>(static_cast<size_t>(end));
    for (auto& p : mPending) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(consumed));
}

}  // namespace Orrin::Audio
