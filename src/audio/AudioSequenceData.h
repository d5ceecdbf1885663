#pragma once
// A list of audio files that play one after another as if they were one file.
//
// Threading: a value.

#include <cstdint>
#include <string>
#include <vector>

namespace Orrin::Audio {

class AudioSequenceData {
public:
    struct AudioData {
        double duration = 0;  // seconds of this file that the sequence plays; 0 or less: skipped
        std::string path;
    };

    // The sum of all items' durations.
    double duration() const;
    // Whether the sequence can be played; fills in sampleRate and numChannels from the first file
    // when they are not set.
    bool isValid();

    int64_t sampleRate = 0;
    int32_t numChannels = 0;
    std::vector<AudioData> items;
};

}  // namespace Orrin::Audio
