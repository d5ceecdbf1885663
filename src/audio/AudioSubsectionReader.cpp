#include "audio/AudioSubsectionReader.h"

#include <algorithm>

namespace Orrin::Audio {

AudioSubsectionReader::AudioSubsectionReader(AudioReader* source, int64_t startSample, int64_t length,
                                             bool deleteSourceWhenDeleted)
    : m_source(source), m_startSample(startSample), m_ownsSource(deleteSourceWhenDeleted) {
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    setStartSampleAndLength(startSample, length);
}

AudioSubsectionReader::~AudioSubsectionReader() {
    if (m_ownsSource) delete m_source;
}

void AudioSubsectionReader::setStartSampleAndLength(int64_t startSample, int64_t length) {
    m_startSample = startSample;
    m_length = std::max<int64_t>(0, std::min(m_source->lengthInSamples - startSample, length));
    lengthInSamples = m_length;
}

bool AudioSubsectionReader::readSamples(int** destChannels, int numDestChannels, int startOffsetInDest,
                                        int64_t startSampleInFile, int numSamples) {
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDest, startSampleInFile, numSamples,
                                      m_length);
    if (numSamples <= 0) return true;
    return m_source->readSamples(destChannels, numDestChannels, startOffsetInDest, m_startSample + startSampleInFile,
                                 numSamples);
}

}  // namespace Orrin::Audio
