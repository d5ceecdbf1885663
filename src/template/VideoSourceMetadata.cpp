/*
 * Works out a missing frame count, rate or duration from the fields' current values, so a getter
 * may write to the object, and a non-zero result stays even if the other fields change later.
 */
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

double VideoSourceMetadata::getDurationInSeconds() {
    if (duration == 0) duration = static_cast<double>(frameCount) / frameRate;
    return duration;
}

double VideoSourceMetadata::getFrameRate() {
    if (frameRate == 0) frameRate = static_cast<double>(frameCount) / duration;
    return frameRate;
}

int64_t VideoSourceMetadata::getFrameCount() {
    if (frameCount == 0) frameCount = WySeconds2Frames(duration, frameRate, true);
    return frameCount;
}

}  // namespace Orrin::Core
