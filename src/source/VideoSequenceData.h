#pragma once
// A list of video clips that play one after the other as one video. Width, height and frame
// rate of 0 or less are taken from the first clip (isVideoValid completes them). A plain value,
// copied whole; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Orrin::Core {

class VideoSequenceData {
public:
    struct VideoData {
        std::string path;
        double duration = 0;  // seconds
    };

    // No clips: false. Width, height and fps all set: true without opening a file. Otherwise the
    // first clip is probed: the missing values (and the rotation) come from it; false when it is
    // missing or has no video.
    bool isVideoValid();
    // The sum of the clips' durations.
    double duration() const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t rotate = 0;     // degrees
    bool mirrored = false;  // mirrored left-right after the turn
    double fps = 0;
    int64_t sampleRate = 0;
    uint32_t channels = 0;
    std::vector<VideoData> list;
};

}  // namespace Orrin::Core
