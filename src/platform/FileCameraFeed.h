#pragma once
// A video file played as a camera, in a loop: each frame due at the feed's rate is the file's frame
// at the time elapsed since the capture started (modulo the file's length), as a camera shows what
// is before it now however slowly frames are taken, and carries that frame's own time (loops
// counted); the first frame taken is the file's first, decoded by the platform's video provider and, when the
// file's size differs from the feed's, its middle cropped to the feed's shape and scaled to the
// feed's size (a camera delivers its own shape; the template's fit applies afterwards). What a machine without a camera (CI) feeds camera
// templates with.
//
// Threading: as CameraFeed; the decoder is used on the capture thread only.

#include <chrono>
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

    // Extra time every frame takes to decode, process-wide: a loaded machine, for tests.
    static void setExtraDecodeTime(std::chrono::microseconds extra);

protected:
    std::shared_ptr<KyPixelData> captureFrame() override;
    bool beginCapture() override;
    bool stampsOwnTime() const override { return true; }

private:
    FileCameraFeed(std::unique_ptr<VideoSourceProvider> video, int width, int height, int frameRate);

    std::unique_ptr<VideoSourceProvider> mVideo;
    double mSeconds = 0;  // the file's length
    // Capture thread: when the first frame of this capture was taken (unset before), and the time
    // of the last frame taken.
    std::chrono::steady_clock::time_point mOrigin{};
    bool mHasOrigin = false;
    double mLastTime = -1;
    SwsContext* mScaler = nullptr;
};

}  // namespace Orrin::Core
