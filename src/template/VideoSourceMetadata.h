#pragma once
// The probed facts of a media file, filled by a frame provider's constructor. Frame count, frame
// rate and duration are tied together: each one left at 0 is derived from the other two on its
// first request and stored. A plain value, copied freely; any thread.

#include <cstdint>

#include "foundation/TimeUnit.h"
#include "foundation/WyTime.h"
#include "template/ColorFormat.h"

namespace Orrin::Core {

class VideoSourceMetadata {
public:
    // frameCount / frameRate when duration is 0 (not a number when both are 0).
    double getDurationInSeconds();
    // frameCount / duration when frameRate is 0.
    double getFrameRate();
    // ceil(duration x frameRate - 0.001) when frameCount is 0.
    int64_t getFrameCount();
    bool hasMedia() const { return hasVideo || hasAudio; }

    ColorFormat colorFormat = ColorFormatUnknown;
    bool hasVideo = false;
    bool hasAudio = false;
    int32_t width = 0;  // as decoded, before rotation
    int32_t height = 0;
    int64_t bitRate = 0;     // bits per second of the video track
    int64_t frameCount = 0;  // 0 = to be derived
    double frameRate = 0;    // 0 = to be derived
    double rotation = 0;     // degrees that turn a frame upright
    bool mirrored = false;   // shown mirrored left-right after the turn (a display matrix with a flip)
    double duration = 0;     // seconds; 0 = to be derived
    TimeUnit durationTime;   // the duration in the file's own time base
    float pixelAspectRatio = 1.0f;
};

}  // namespace Orrin::Core
