/*
 * Adds up the length of a file sequence and decides whether it can be played, opening the first
 * file when the format is not yet set.
 */
#include "audio/AudioSequenceData.h"

#include "audio/AudioFFmpegReader.h"

namespace Orrin::Audio {

double AudioSequenceData::duration() const {
    double total = 0;
    for (const AudioData& item : items) total += item.duration;
    return total;
}

bool AudioSequenceData::isValid() {
    if (duration() == 0) return false;
    if (sampleRate >= 1 && numChannels >= 1 && !items.empty()) return true;
    if (items.empty()) return false;
    AudioFFmpegReader reader(items.front().path);
    if (!reader.valid()) return false;
    // Both values are replaced even if just one was missing.
    sampleRate = static_cast<int64_t>(reader.sampleRate);
    numChannels = static_cast<int32_t>(reader.numChannels);
    return true;
}

}  // namespace Orrin::Audio
