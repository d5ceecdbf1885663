#pragma once
// Where and when a sticker template is shown: the "sticker" section of config.json plus the
// run-time state of the sticker manager. A plain value.

#include <cstdint>

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class StickerData {
public:
    bool absolute = true;  // position in pixels (else percent of the host template's size)
    int anchor = 0;        // 1..9 corners, edge midpoints and centre in reading order; else centre
    Vec2 position;
    int startTime = 0;  // frames
    int endTime = 0;    // frames
    int loopNum = 0;
    int loopLimit = 0;
    bool loop = false;
    int interval = 0;        // frames
    int frameCounter = -1;   // run time: counted up once a new frame
    int loopType = 1;        // 1 repeats the whole sticker plus the interval; else start..end
    int64_t startFrame = 0;  // run time: frame of insertion
    bool started = false;    // run time
    bool paused = false;     // run time: the sticker's clock holds while set
    Vec2 anchorPoint;        // run time: the point that anchor names
    int64_t lastFrame = -1;  // run time
    int loopIndex = 0;       // run time
};

}  // namespace Orrin::Core
