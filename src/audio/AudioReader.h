#pragma once
// Random access to the sample frames of an audio source: any n frames from any frame s, per
// channel. The readers of this engine deliver 32-bit floats in the int slots (floatData).
//
// Threading: readers are not thread-safe; each is used by one thread at a time.

#include <cstdint>

#include "audio/AudioBuffer.h"
#include "audio/Range.h"

namespace Orrin::Audio {

class AudioReader {
public:
    virtual ~AudioReader() = default;

    virtual bool valid() const = 0;
    virtual void readMaxLevels(int64_t startSample, int64_t numSamples, Range<float>* results, int numChannels);
    // Sample i of channel c goes to destChannels[c][startOffsetInDest + i]; a null channel is not
    // wanted.
    virtual bool readSamples(int** destChannels, int numDestChannels, int startOffsetInDest, int64_t startSampleInFile,
                             int numSamples) = 0;
    // The next read decodes afresh from the frame it asks for, as after a seek, even where it
    // would continue the last one: for a decoder whose samples depend on where decoding started
    // (AAC's noise substitution), this makes the samples from a position on a function of that
    // position alone. Readers without such state need do nothing.
    virtual void restart() {}

    // A negative start reads silence for the part before frame 0.
    bool read(int* const* destChannels, int numDestChannels, int64_t startSampleInSource, int numSamplesToRead,
              bool fillLeftoverChannelsWithCopies);
    bool read(float* const* destChannels, int numDestChannels, int64_t startSampleInSource, int numSamplesToRead);
    void read(AudioBuffer<float>* buffer, int startSampleInDestBuffer, int numSamples, int64_t readerStartSample,
              bool useReaderLeftChan, bool useReaderRightChan);

    static void clearSamplesBeyondAvailableLength(int** destChannels, int numDestChannels, int startOffsetInDest,
                                                  int64_t startSampleInFile, int& numSamples,
                                                  int64_t fileLengthInSamples);

    double sampleRate = 0;
    unsigned int bitsPerSample = 0;
    int64_t lengthInSamples = 0;
    unsigned int numChannels = 0;
    bool usesFloatingPointData = false;
};

}  // namespace Orrin::Audio
