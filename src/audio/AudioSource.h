#pragma once
// The pull interface of every audio stage: asked for the next block, a source asks its input for
// samples and transforms them. Also the block descriptor and the positionable form.
//
// Threading: each class says which threads may call it.

#include <cstdint>

#include "audio/AudioBuffer.h"

namespace Orrin::Audio {

// The region of a buffer to fill: numSamples samples from startSample of every channel.
struct AudioSourceChannelInfo {
    AudioSourceChannelInfo() = default;
    AudioSourceChannelInfo(AudioBuffer<float>* b, int start, int count)
        : buffer(b), startSample(start), numSamples(count) {}
    explicit AudioSourceChannelInfo(AudioBuffer<float>& b)
        : buffer(&b), startSample(0), numSamples(b.getNumSamples()) {}

    void clearActiveBufferRegion() const {
        if (buffer != nullptr) buffer->clear(startSample, numSamples);
    }

    AudioBuffer<float>* buffer = nullptr;
    int startSample = 0;
    int numSamples = 0;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void prepareToPlay(int samplesPerBlockExpected, double sampleRate) = 0;
    virtual void releaseResources() = 0;
    virtual void getNextAudioBlock(const AudioSourceChannelInfo& info) = 0;
};

// Positions and lengths are samples at the source's own rate.
class PositionableAudioSource : public AudioSource {
public:
    virtual void setNextReadPosition(int64_t position) = 0;
    virtual int64_t getNextReadPosition() const = 0;
    virtual int64_t getTotalLength() const = 0;
    virtual bool isLooping() const = 0;
    virtual void setLooping(bool) {}
};

}  // namespace Orrin::Audio
