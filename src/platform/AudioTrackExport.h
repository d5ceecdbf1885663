#pragma once
// Writes the sound of a media file alone: its first sound track from start to end (for
// `fallbackSeconds` when the file does not say how long the track is), decoded and encoded again as AAC (44,100 Hz stereo, 128 kbit/s) in an M4A-style MP4 file. The
// file exists only after a write that succeeded.
//
// Threading: stateless; any thread.

#include <string>

namespace Orrin::Core {

class AudioTrackExport {
public:
    static constexpr int kBitRate = 128000;

    // False with the reason in `why` when the file has no readable sound track or the output
    // cannot be written.
    static bool write(const std::string& input, const std::string& output, double fallbackSeconds, std::string& why);
};

}  // namespace Orrin::Core
