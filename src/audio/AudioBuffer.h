/*
 * Stores the samples of several channels in one block and hands out pointers into it, with copy,
 * gain, ramp and mix operations over sample ranges. The methods share one rule: while the silent
 * flag is set, the samples of the current channels really are zero in memory, so readers need not
 * look at the flag and operations may skip work. Paths that write sound or hand out a writable
 * pointer leave the flag off, and only a clear of the whole buffer sets it. Channel numbers and
 * ranges are not checked, so callers must stay within the current size.
 */
#pragma once
// A planar multichannel sample buffer: one allocation holds the channel pointer list and every
// channel's samples. The silent flag lets clearing, gain and mixing skip known silence.
//
// Threading: the owner serialises access; only the silent flag is atomic.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "audio/HeapBlock.h"

namespace Orrin::Audio {

template <typename Type>
class AudioBuffer {
public:
    // An empty buffer still has a valid pointer list, a single null entry kept inside the object.
    AudioBuffer() {
        mChannels = mInlineChannelList;
        mInlineChannelList[0] = nullptr;
    }
    AudioBuffer(int numChannels, int numSamples)
        : mNumChannels(std::max(0, numChannels)), mSize(std::max(0, numSamples)) {
        allocateData();
    }
    // The copy gets its own block. No move is declared, so moving a buffer copies it too, and
    // mChannels never points into another object's inline list.
    AudioBuffer(const AudioBuffer& other) : mNumChannels(other.mNumChannels), mSize(other.mSize) {
        allocateData();
        if (other.mSilent) {
            clear();
        } else {
            for (int c = 0; c < mNumChannels; ++c)
                std::memcpy(mChannels[c], other.mChannels[c], sizeof(Type) * static_cast<size_t>(mSize));
        }
    }
    AudioBuffer& operator=(const AudioBuffer& other) {
        if (this != &other) {
            setSize(other.mNumChannels, other.mSize, false, false, false);
            // setSize leaves the flag as it was, so clear() returns at once if this buffer was
            // already silent and fills it with zeros otherwise.
            if (other.mSilent) {
                clear();
            } else {
                mSilent = false;
                for (int c = 0; c < mNumChannels; ++c)
                    std::memcpy(mChannels[c], other.mChannels[c], sizeof(Type) * static_cast<size_t>(mSize));
            }
        }
        return *this;
    }
    virtual ~AudioBuffer() = default;

    int getNumChannels() const { return mNumChannels; }
    int getNumSamples() const { return mSize; }
    // False does not prove there is sound: zeros written through a pointer, or cleared range by
    // range, leave the flag off.
    bool hasBeenCleared() const { return mSilent.load(); }

    const Type* getReadPointer(int channel, int sample = 0) const { return mChannels[channel] + sample; }
    // Taking the pointer drops the flag whether or not anything is written. Take it anew after a
    // clear(): writes through an older pointer leave the flag set, and later gain or mix calls
    // would skip them. A resize may move the samples as well.
    Type* getWritePointer(int channel, int sample = 0) {
        mSilent = false;
        return mChannels[channel] + sample;
    }
    Type** getArrayOfWritePointers() {
        mSilent = false;
        return mChannels;
    }
    const Type* const* getArrayOfReadPointers() const { return mChannels; }

    void setSize(int newNumChannels, int newNumSamples, bool keepExistingContent = false, bool clearExtraSpace = false,
                 bool avoidReallocating = false) {
        newNumChannels = std::max(0, newNumChannels);
        newNumSamples = std::max(0, newNumSamples);
        // An unchanged size returns before any option is looked at, so the old samples stay even
        // when keepExistingContent is false or clearExtraSpace is true.
        if (newNumChannels == mNumChannels && newNumSamples == mSize) return;
        // Each channel is rounded up to a multiple of four samples and the pointer list to 16
        // bytes. For two float channels of 441 samples with 8-byte pointers, that is 444 samples
        // each, a list of 24 bytes rounded to 32, and 32 + 2 * 444 * 4 + 32 = 3616 bytes.
        const size_t allocatedSamplesPerChannel = (static_cast<size_t>(newNumSamples) + 3) & ~static_cast<size_t>(3);
        const size_t channelListSize =
            ((sizeof(Type*) * static_cast<size_t>(newNumChannels + 1)) + 15) & ~static_cast<size_t>(15);
        const size_t newTotalBytes =
            channelListSize + static_cast<size_t>(newNumChannels) * allocatedSamplesPerChannel * sizeof(Type) + 32;
        // The silent flag survives a resize, so a silent buffer needs zeroed memory even when the
        // caller did not ask for it.
        const bool zero = clearExtraSpace || mSilent;
        if (keepExistingContent) {
            if (avoidReallocating && newNumChannels <= mNumChannels && newNumSamples <= mSize) {
                // Only the counts change; the layout stays.
            } else {
                HeapBlock<char, true> newData;
                newData.allocate(newTotalBytes, zero);
                Type** newChannels = reinterpret_cast<Type**>(newData.get());
                Type* chan = reinterpret_cast<Type*>(newData.get() + channelListSize);
                for (int i = 0; i < newNumChannels; ++i) {
                    newChannels[i] = chan;
                    chan += allocatedSamplesPerChannel;
                }
                // The old samples must be copied before the swap below, while mChannels still
                // points into the old block.
                if (!mSilent) {
                    const int channelsToCopy = std::min(newNumChannels, mNumChannels);
                    const int samplesToCopy = std::min(newNumSamples, mSize);
                    for (int i = 0; i < channelsToCopy; ++i)
                        std::memcpy(newChannels[i], mChannels[i], sizeof(Type) * static_cast<size_t>(samplesToCopy));
                }
                mData.swapWith(newData);
                mAllocatedBytes = newTotalBytes;
                mChannels = reinterpret_cast<Type**>(mData.get());
                layOut(newNumChannels, channelListSize, allocatedSamplesPerChannel);
            }
        } else {
            // Compared with the bytes allocated, not the current size, so a buffer that shrank in
            // place can grow back without a new block.
            if (avoidReallocating && mAllocatedBytes >= newTotalBytes) {
                // This wipes the pointer list along with the samples; layOut writes the list
                // again.
                if (zero) std::memset(mData.get(), 0, mAllocatedBytes);
            } else {
                mAllocatedBytes = newTotalBytes;
                mData.allocate(newTotalBytes, zero);
            }
            mChannels = reinterpret_cast<Type**>(mData.get());
            layOut(newNumChannels, channelListSize, allocatedSamplesPerChannel);
        }
        mSize = newNumSamples;
        mNumChannels = newNumChannels;
    }

    void clear() {
        if (mSilent) return;
        for (int c = 0; c < mNumChannels; ++c) std::fill_n(mChannels[c], mSize, Type(0));
        mSilent = true;
    }
    void clear(int startSample, int numSamples) {
        if (mSilent || numSamples <= 0) return;
        // A range over the full length goes through clear(), which can set the flag; a partial one
        // cannot vouch for the rest.
        if (startSample == 0 && numSamples == mSize) {
            clear();
            return;
        }
        for (int c = 0; c < mNumChannels; ++c) std::fill_n(mChannels[c] + startSample, numSamples, Type(0));
    }
    void clear(int channel, int startSample, int numSamples) {
        if (mSilent || numSamples <= 0) return;
        std::fill_n(mChannels[channel] + startSample, numSamples, Type(0));
    }

    void applyGain(int channel, int startSample, int numSamples, Type gain) {
        if (gain == Type(1) || mSilent || numSamples <= 0) return;
        Type* d = mChannels[channel] + startSample;
        // Filling also turns infinities and NaNs into zero, which multiplying by zero would not.
        // The flag stays off, as only this range is known to be zero.
        if (gain == Type(0)) {
            std::fill_n(d, numSamples, Type(0));
        } else {
            for (int i = 0; i < numSamples; ++i) d[i] *= gain;
        }
    }
    void applyGain(int startSample, int numSamples, Type gain) {
        for (int c = 0; c < mNumChannels; ++c) applyGain(c, startSample, numSamples, gain);
    }
    void applyGainRamp(int channel, int startSample, int numSamples, Type startGain, Type endGain) {
        if (mSilent || numSamples <= 0) return;
        if (startGain == endGain) {
            applyGain(channel, startSample, numSamples, startGain);
            return;
        }
        // The end gain itself is not applied: 0 to 1 over 4 samples gives 0, 0.25, 0.5, 0.75, and
        // a following block that starts at 1 continues the slope.
        const Type increment = (endGain - startGain) / static_cast<Type>(numSamples);
        Type* d = mChannels[channel] + startSample;
        Type gain = startGain;
        for (int i = 0; i < numSamples; ++i) {
            d[i] *= gain;
            gain += increment;
        }
    }
    void applyGainRamp(int startSample, int numSamples, Type startGain, Type endGain) {
        for (int c = 0; c < mNumChannels; ++c) applyGainRamp(c, startSample, numSamples, startGain, endGain);
    }

    void copyFrom(int destChannel, int destStart, const AudioBuffer& source, int sourceChannel, int sourceStart,
                  int numSamples) {
        if (numSamples <= 0) return;
        // A silent source is written as zeros, or skipped when this buffer is silent already, so
        // its flag is kept.
        if (source.mSilent) {
            if (!mSilent) std::fill_n(mChannels[destChannel] + destStart, numSamples, Type(0));
            return;
        }
        mSilent = false;
        std::memcpy(mChannels[destChannel] + destStart, source.mChannels[sourceChannel] + sourceStart,
                    sizeof(Type) * static_cast<size_t>(numSamples));
    }
    void copyFrom(int destChannel, int destStart, const Type* source, int numSamples) {
        if (numSamples <= 0) return;
        mSilent = false;
        std::memcpy(mChannels[destChannel] + destStart, source, sizeof(Type) * static_cast<size_t>(numSamples));
    }

    void addFrom(int destChannel, int destStart, const AudioBuffer& source, int sourceChannel, int sourceStart,
                 int numSamples, Type gain = Type(1)) {
        if (gain == Type(0) || numSamples <= 0 || source.mSilent) return;
        Type* d = mChannels[destChannel] + destStart;
        const Type* s = source.mChannels[sourceChannel] + sourceStart;
        // Adding to known zeros is the same as copying, and the samples outside the range are
        // already zero, so dropping the flag exposes nothing stale.
        if (mSilent) {
            mSilent = false;
            if (gain != Type(1)) {
                for (int i = 0; i < numSamples; ++i) d[i] = s[i] * gain;
            } else {
                std::memcpy(d, s, sizeof(Type) * static_cast<size_t>(numSamples));
            }
        } else if (gain != Type(1)) {
            for (int i = 0; i < numSamples; ++i) d[i] += s[i] * gain;
        } else {
            for (int i = 0; i < numSamples; ++i) d[i] += s[i];
        }
    }

private:
    void allocateData() {
        // Unlike setSize, this packs the channels without rounding: with 441 samples they start
        // 441 apart, not 444. The additional list entry holds the closing null.
        const size_t channelListSize = sizeof(Type*) * static_cast<size_t>(mNumChannels + 1);
        mAllocatedBytes =
            static_cast<size_t>(mNumChannels) * static_cast<size_t>(mSize) * sizeof(Type) + channelListSize + 32;
        mData.malloc(mAllocatedBytes);
        mChannels = reinterpret_cast<Type**>(mData.get());
        Type* chan = reinterpret_cast<Type*>(mData.get() + channelListSize);
        for (int i = 0; i < mNumChannels; ++i) {
            mChannels[i] = chan;
            chan += mSize;
        }
        mChannels[mNumChannels] = nullptr;
        // The samples have not been filled yet, so the buffer must not count as silent.
        mSilent = false;
    }
    // Expects mChannels to point at the start of mData already, since the list it writes lives
    // there.
    void layOut(int numChannels, size_t channelListSize, size_t samplesPerChannel) {
        Type* chan = reinterpret_cast<Type*>(mData.get() + channelListSize);
        for (int i = 0; i < numChannels; ++i) {
            mChannels[i] = chan;
            chan += samplesPerChannel;
        }
        mChannels[numChannels] = nullptr;
    }

    int mNumChannels = 0;
    int mSize = 0;
    // Size of the whole block, which can exceed what the current counts need after a resize in
    // place.
    size_t mAllocatedBytes = 0;
    Type** mChannels = nullptr;
    HeapBlock<char, true> mData;
    Type* mInlineChannelList[32] = {};
    std::atomic<bool> mSilent{false};
};

}  // namespace Orrin::Audio
