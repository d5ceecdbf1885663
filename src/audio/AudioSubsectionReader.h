/*
 * Presents part of one reader as a reader of its own, with position 0 at the window's start;
 * reads, restarts and validity all go through to the source.
 */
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

    // Also moves the window of a live reader. It uses the source's length, so mSource must be set
    // first.
    void setStartSampleAndLength(int64_t startSample, int64_t length);
    bool valid() const override { return mSource != nullptr && mSource->valid(); }
    bool readSamples(int** destChannels, int numDestChannels, int startOffsetInDest, int64_t startSampleInFile,
                     int numSamples) override;
    void restart() override {
        if (mSource != nullptr) mSource->restart();
    }
    AudioReader* getSource() const { return mSource; }
    int64_t getStartSample() const { return mStartSample; }

private:
    // Deleted with this object only if mOwnsSource is set; otherwise it must outlive its last use
    // here.
    AudioReader* mSource;
    int64_t mStartSample;
    int64_t mLength = 0;
    bool mOwnsSource;
};

}  // namespace Orrin::Audio
