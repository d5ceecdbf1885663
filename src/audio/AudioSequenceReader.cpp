/*
 * Maps a position in the joined stream to one file and a position within it. The constructor
 * builds a table of start samples; readSamples looks the position up there and opens that file if
 * it is not the current one. Where no file could be opened, the output is silence and the result
 * false.
 */
#include "audio/AudioSequenceReader.h"

#include <cstring>

#include "audio/AudioFFmpegReader.h"

namespace Orrin::Audio {

AudioSequenceReader::AudioSequenceReader(AudioSequenceData& sequence, SoundPlacement placement)
    : mPlacement(placement) {
    // isValid may fill in sampleRate, which the start positions below depend on. A refused
    // sequence leaves the total at 0, so valid() is false.
    if (!sequence.isValid()) return;
    for (const AudioSequenceData::AudioData& item : sequence.items) {
        if (item.duration > 0) {
            mStarts[static_cast<int64_t>(mTotalDuration * static_cast<double>(sequence.sampleRate))] = item.path;
            mTotalDuration += item.duration;
        }
    }
    sampleRate = static_cast<double>(sequence.sampleRate);
    lengthInSamples = static_cast<int64_t>(sampleRate * mTotalDuration);
    numChannels = static_cast<unsigned>(sequence.numChannels);
    usesFloatingPointData = true;
}

AudioSequenceReader::~AudioSequenceReader() = default;

bool AudioSequenceReader::readSamples(int** destChannels, int numDestChannels, int startOffsetInDest,
                                      int64_t startSampleInFile, int numSamples) {
    if (!mStarts.empty()) {
        // At 48000 Hz, items of 2 s and 3 s start at 0 and 96000; position 100000 steps back to
        // 96000 and reads that file from 4000.
        auto it = mStarts.upper_bound(startSampleInFile);
        int64_t positionInFile = startSampleInFile;
        if (it == mStarts.begin()) {
            // Before every key: the first file, at the position itself.
        } else {
            --it;
            positionInFile = startSampleInFile - it->first;
        }
        if (it->second != mCurrentPath || !mCurrent) {
            // The old file is closed before the next is opened. If opening fails, mCurrent stays
            // null and the next read tries again.
            mCurrent.reset();
            mCurrentPath = it->second;
            if (AudioFFmpegReader::FileExist(mCurrentPath)) {
                auto reader = std::make_unique<AudioFFmpegReader>(mCurrentPath, mPlacement);
                if (reader->valid()) mCurrent = std::move(reader);
            }
        }
        if (mCurrent)
            return mCurrent->readSamples(destChannels, numDestChannels, startOffsetInDest, positionInFile, numSamples);
    }
    for (int c = 0; c < numDestChannels; ++c) {
        if (destChannels[c] != nullptr)
            std::memset(destChannels[c] + startOffsetInDest, 0,
                        sizeof(int) * static_cast<size_t>(std::max(0, numSamples)));
    }
    return false;
}

}  // namespace Orrin::Audio
