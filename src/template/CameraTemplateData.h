#pragma once
// The "camera" section of a camera template's config.json. A plain value.

#include <string>

namespace Orrin::Core {

class CameraTemplateData {
public:
    int filling = 2;  // how the camera feed is fitted into its layer, 0..6
    int loopType = 1;
    int startTime = 0;  // frames
    int endTime = 0;    // frames
    int loopNum = 0;
    bool loop = false;
    int interval = 0;
    std::string cameraKey;  // prefixed source key of the layers that receive the feed
};

}  // namespace Orrin::Core
