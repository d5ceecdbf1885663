#pragma once
// Plays a sequence of files as one long stream. One file is open at a time; a read that runs past
// the end of one file is not continued in the next.
//
// Threading: one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "audio/AudioReader.h"
#include "audio/AudioSequenceData.h"
#include "audio/SoundPlacement.h"

namespace Orrin::Audio {

class AudioSequenceReader : public AudioReader {
public:
    explicit AudioSequenceReader(AudioSequenceData& sequence, SoundPlacement placement = SoundPlacement::Picture);
    ~AudioSequenceReader() override;

    bool valid() const override { return mTotalDuration > 0; }
    bool readSamples(int** destChannels, int numDestChannels, int startOffsetInDest, int64_t startSampleInFile,
                     int numSamples) override;
    void restart() override {
        if (mCurrent) mCurrent->restart();
    }
    const std::map<int64_t, std::string>& starts() const { return mStarts; }

private:
    double mTotalDuration = 0;
    SoundPlacement mPlacement;
    std::unique_ptr<AudioReader> mCurrent;
    std::string mCurrentPath;
    std::map<int64_t, std::string> mStarts;
};

}  // namespace Orrin::Audio
