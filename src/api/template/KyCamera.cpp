#include "api/template/KyCamera.h"

void KyCamera::dimensionsFor(uint32_t sizeChoice, int32_t& width, int32_t& height) {
    static const int32_t kSizes[3][2] = {{480, 640}, {720, 1280}, {1080, 1920}};
    if (sizeChoice < 3) {
        width = kSizes[sizeChoice][0];
        height = kSizes[sizeChoice][1];
    } else {
        width = 0;
        height = 0;
    }
}

float KyCamera::framesPerSecondFor(uint32_t rateChoice) {
    static const float kRates[4] = {15, 20, 25, 30};
    return rateChoice < 4 ? kRates[rateChoice] : 15.0f;
}
