#pragma once
// A video file played as a camera, in a loop: each frame due at the feed's rate is the file's frame
// at that time (modulo the file's length), decoded by the platform's video provider and, when the
// file's size differs from the feed's, its middle cropped to the feed's shape and scaled to the
// feed's size (a camera delivers its own shape; the template's fit applies afterwards). What a machine without a camera (CI) feeds camera
// templates with.
//
// Threading: as CameraFeed; the decoder is used on the capture thread only.

#include <memory>
#include <string>

#include "platform/CameraFeed.h"

struct SwsContext;

namespace Orrin::Core {

class VideoSourceProvider;

class FileCameraFeed : public CameraFeed {
public:
    // Null (with a log line) when the file has no video the platform can decode.
    static std::unique_ptr<FileCameraFeed> open(const std::string& path, int width, int height, int frameRate);
    ~FileCameraFeed() override;

protected:
    std::shared_ptr<KyPixelData> captureFrame() override;

private:
    FileCameraFeed(std::unique_ptr<VideoSourceProvider> video, int width, int height, int frameRate);

    std::unique_ptr<VideoSourceProvider> mVideo;
    double mSeconds = 0;  // the file's length
    int64_t mIndex = 0;   // frames captured
    SwsContext* mScaler = nullptr;
};

}  // namespace Orrin::Core
