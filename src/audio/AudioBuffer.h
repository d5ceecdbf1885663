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
    AudioBuffer() { m_channels = m_inlineChannelList; m_inlineChannelList[0] = nullptr; }
    AudioBuffer(int numChannels, int numSamples) : m_numChannels(std::max(0, numChannels)), m_size(std::max(0, numSamples)) {
        allocateData();
    }
    AudioBuffer(const AudioBuffer& other) : m_numChannels(other.m_numChannels), m_size(other.m_size) {
        allocateData();
        if (other.m_silent) {
            clear();
        } else {
            for (int c = 0; c < m_numChannels; ++c) std::memcpy(m_channels[c], other.m_channels[c], sizeof(Type) * static_cast<size_t>(m_size));
        }
    }
    AudioBuffer& operator=(const AudioBuffer& other) {
        if (this != &other) {
            setSize(other.m_numChannels, other.m_size, false, false, false);
            if (other.m_silent) {
                clear();
            } else {
                m_silent = false;
                for (int c = 0; c < m_numChannels; ++c) std::memcpy(m_channels[c], other.m_channels[c], sizeof(Type) * static_cast<size_t>(m_size));
            }
        }
        return *this;
    }
    virtual ~AudioBuffer() = default;

    int getNumChannels() const { return m_numChannels; }
    int getNumSamples() const { return m_size; }
    bool hasBeenCleared() const { return m_silent.load(); }

    const Type* getReadPointer(int channel, int sample = 0) const { return m_channels[channel] + sample; }
    Type* getWritePointer(int channel, int sample = 0) {
        m_silent = false;
        return m_channels[channel] + sample;
    }
    Type** getArrayOfWritePointers() {
        m_silent = false;
        return m_channels;
    }
    const Type* const* getArrayOfReadPointers() const { return m_channels; }

    void setSize(int newNumChannels, int newNumSamples, bool keepExistingContent = false, bool clearExtraSpace = false,
                 bool avoidReallocating = false) {
        newNumChannels = std::max(0, newNumChannels);
        newNumSamples = std::max(0, newNumSamples);
        if (newNumChannels == m_numChannels && newNumSamples == m_size) return;
        const size_t allocatedSamplesPerChannel = (static_cast<size_t>(newNumSamples) + 3) & ~static_cast<size_t>(3);
        const size_t channelListSize = ((sizeof(Type*) * static_cast<size_t>(newNumChannels + 1)) + 15) & ~static_cast<size_t>(15);
        const size_t newTotalBytes = channelListSize + static_cast<size_t>(newNumChannels) * allocatedSamplesPerChannel * sizeof(Type) + 32;
        const bool zero = clearExtraSpace || m_silent;
        if (keepExistingContent) {
            if (avoidReallocating && newNumChannels <= m_numChannels && newNumSamples <= m_size) {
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
                if (!m_silent) {
                    const int channelsToCopy = std::min(newNumChannels, m_numChannels);
                    const int samplesToCopy = std::min(newNumSamples, m_size);
                    for (int i = 0; i < channelsToCopy; ++i) std::memcpy(newChannels[i], m_channels[i], sizeof(Type) * static_cast<size_t>(samplesToCopy));
                }
                m_data.swapWith(newData);
                m_allocatedBytes = newTotalBytes;
                m_channels = reinterpret_cast<Type**>(m_data.get());
                layOut(newNumChannels, channelListSize, allocatedSamplesPerChannel);
            }
        } else {
            if (avoidReallocating && m_allocatedBytes >= newTotalBytes) {
                if (zero) std::memset(m_data.get(), 0, m_allocatedBytes);
            } else {
                m_allocatedBytes = newTotalBytes;
                m_data.allocate(newTotalBytes, zero);
            }
            m_channels = reinterpret_cast<Type**>(m_data.get());
            layOut(newNumChannels, channelListSize, allocatedSamplesPerChannel);
        }
        m_size = newNumSamples;
        m_numChannels = newNumChannels;
    }

    void clear() {
        if (m_silent) return;
        for (int c = 0; c < m_numChannels; ++c) std::fill_n(m_channels[c], m_size, Type(0));
        m_silent = true;
    }
    void clear(int startSample, int numSamples) {
        if (m_silent || numSamples <= 0) return;
        if (startSample == 0 && numSamples == m_size) {
            clear();
            return;
        }
        for (int c = 0; c < m_numChannels; ++c) std::fill_n(m_channels[c] + startSample, numSamples, Type(0));
    }
    void clear(int channel, int startSample, int numSamples) {
        if (m_silent || numSamples <= 0) return;
        std::fill_n(m_channels[channel] + startSample, numSamples, Type(0));
    }

    void applyGain(int channel, int startSample, int numSamples, Type gain) {
        if (gain == Type(1) || m_silent || numSamples <= 0) return;
        Type* d = m_channels[channel] + startSample;
        if (gain == Type(0)) {
            std::fill_n(d, numSamples, Type(0));
        } else {
            for (int i = 0; i < numSamples; ++i) d[i] *= gain;
        }
    }
    void applyGain(int startSample, int numSamples, Type gain) {
        for (int c = 0; c < m_numChannels; ++c) applyGain(c, startSample, numSamples, gain);
    }
    void applyGainRamp(int channel, int startSample, int numSamples, Type startGain, Type endGain) {
        if (m_silent || numSamples <= 0) return;
        if (startGain == endGain) {
            applyGain(channel, startSample, numSamples, startGain);
            return;
        }
        const Type increment = (endGain - startGain) / static_cast<Type>(numSamples);
        Type* d = m_channels[channel] + startSample;
        Type gain = startGain;
        for (int i = 0; i < numSamples; ++i) {
            d[i] *= gain;
            gain += increment;
        }
    }
    void applyGainRamp(int startSample, int numSamples, Type startGain, Type endGain) {
        for (int c = 0; c < m_numChannels; ++c) applyGainRamp(c, startSample, numSamples, startGain, endGain);
    }

    void copyFrom(int destChannel, int destStart, const AudioBuffer& source, int sourceChannel, int sourceStart, int numSamples) {
        if (numSamples <= 0) return;
        if (source.m_silent) {
            if (!m_silent) std::fill_n(m_channels[destChannel] + destStart, numSamples, Type(0));
            return;
        }
        m_silent = false;
        std::memcpy(m_channels[destChannel] + destStart, source.m_channels[sourceChannel] + sourceStart,
                    sizeof(Type) * static_cast<size_t>(numSamples));
    }
    void copyFrom(int destChannel, int destStart, const Type* source, int numSamples) {
        if (numSamples <= 0) return;
        m_silent = false;
        std::memcpy(m_channels[destChannel] + destStart, source, sizeof(Type) * static_cast<size_t>(numSamples));
    }

    void addFrom(int destChannel, int destStart, const AudioBuffer& source, int sourceChannel, int sourceStart, int numSamples,
                 Type gain = Type(1)) {
        if (gain == Type(0) || numSamples <= 0 || source.m_silent) return;
        Type* d = m_channels[destChannel] + destStart;
        const Type* s = source.m_channels[sourceChannel] + sourceStart;
        if (m_silent) {
            m_silent = false;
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
        const size_t channelListSize = sizeof(Type*) * static_cast<size_t>(m_numChannels + 1);
        m_allocatedBytes = static_cast<size_t>(m_numChannels) * static_cast<size_t>(m_size) * sizeof(Type) + channelListSize + 32;
        m_data.malloc(m_allocatedBytes);
        m_channels = reinterpret_cast<Type**>(m_data.get());
        Type* chan = reinterpret_cast<Type*>(m_data.get() + channelListSize);
        for (int i = 0; i < m_numChannels; ++i) {
            m_channels[i] = chan;
            chan += m_size;
        }
        m_channels[m_numChannels] = nullptr;
        m_silent = false;
    }
    void layOut(int numChannels, size_t channelListSize, size_t samplesPerChannel) {
        Type* chan = reinterpret_cast<Type*>(m_data.get() + channelListSize);
        for (int i = 0; i < numChannels; ++i) {
            m_channels[i] = chan;
            chan += samplesPerChannel;
        }
        m_channels[numChannels] = nullptr;
    }

    int m_numChannels = 0;
    int m_size = 0;
    size_t m_allocatedBytes = 0;
    Type** m_channels = nullptr;
    HeapBlock<char, true> m_data;
    Type* m_inlineChannelList[32] = {};
    std::atomic<bool> m_silent{false};
};

}  // namespace Orrin::Audio
