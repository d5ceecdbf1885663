#pragma once
// A window [startSample, startSample + length) of another reader.
//
// Threading: as its source (one thread at a time).

#include <cstdint>

#include "audio/AudioReader.h"

namespace Orrin::Audio {

class AudioSubsectionReader : public AudioReader {
public:
    AudioSubsectionReader(AudioReader* source, int64_t startSample, int64_t length, bool deleteSourceWhenDeleted);
    ~AudioSubsectionReader() override;

    void setStartSampleAndLength(int64_t startSample, int64_t length);
    bool valid() const override { return m_source != nullptr && m_source->valid(); }
    bool readSamples(int** destChannels, int numDestChannels, int startOffsetInDest, int64_t startSampleInFile,
                     int numSamples) override;
    AudioReader* getSource() const { return m_source; }
    int64_t getStartSample() const { return m_startSample; }

private:
    AudioReader* m_source;
    int64_t m_startSample;
    int64_t m_length = 0;
    bool m_ownsSource;
};

}  // namespace Orrin::Audio
