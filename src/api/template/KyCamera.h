#pragma once
// The camera choices a camera template is made with: size choice 0, 1, 2 = 480 × 640, 720 × 1280,
// 1080 × 1920 (portrait); frame-rate choice 0 to 3 = 15, 20, 25, 30 frames per second; position
// 1 = back camera, any other value = front camera. (Capture itself belongs to the camera feed.)
//
// Threading: a plain value; any thread.

#include <cstdint>

#include "api/KyExport.h"

class KY_API KyCamera {
public:
    KyCamera() = default;
    KyCamera(uint32_t sizeChoice, uint32_t rateChoice, uint32_t cameraPosition)
        : size(sizeChoice), frameRate(rateChoice), position(cameraPosition) {}

    uint32_t size = 0;
    uint32_t frameRate = 0;
    uint32_t position = 0;

    // Width and height of the size choice; 0 × 0 outside the table.
    static void dimensionsFor(uint32_t sizeChoice, int32_t& width, int32_t& height);
    // Frames per second of the rate choice; outside the table, 15 (the lowest rate).
    static float framesPerSecondFor(uint32_t rateChoice);
};
