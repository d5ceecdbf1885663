/*
 * Copies the source's format, cuts the window to what the source holds, and passes reads on with
 * the window's start added.
 */
#include "audio/AudioSubsectionReader.h"

#include <algorithm>

namespace Orrin::Audio {

AudioSubsectionReader::AudioSubsectionReader(AudioReader* source, int64_t startSample, int64_t length,
                                             bool deleteSourceWhenDeleted)
    : mSource(source), mStartSample(startSample), mOwnsSource(deleteSourceWhenDeleted) {
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    setStartSampleAndLength(startSample, length);
}

AudioSubsectionReader::~AudioSubsectionReader() {
    if (mOwnsSource) delete mSource;
}

void AudioSubsectionReader::setStartSampleAndLength(int64_t startSample, int64_t length) {
    mStartSample = startSample;
    // With a source of 1000 samples, start 900 and length 300 give 100; a start past the end gives
    // 0.
    mLength = std::max<int64_t>(0, std::min(mSource->lengthInSamples - startSample, length));
    lengthInSamples = mLength;
}

bool AudioSubsectionReader::readSamples(int** destChannels, int numDestChannels, int startOffsetInDest,
                                        int64_t startSampleInFile, int numSamples) {
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDest, startSampleInFile, numSamples,
                                      mLength);
    // The count is passed by reference above, so a read left with nothing inside the window ends
    // here as a success, without reaching the source.
    if (numSamples <= 0) return true;
    return mSource->readSamples(destChannels, numDestChannels, startOffsetInDest, mStartSample + startSampleInFile,
                                numSamples);
}

}  // namespace Orrin::Audio
