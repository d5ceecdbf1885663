#pragma once
// A camera reached through the kernel's video capture interface (V4L2, /dev/video*): memory-mapped
// streaming of the landscape size that matches the feed's portrait size (1280 x 720 for 720 x
// 1280), converted to B, G, R, A by libswscale and turned a quarter clockwise into portrait.
// Focus and exposure go to the device's automatic modes, the torch to its flash LED control, when
// the device has them. Switching between back and front moves to the next or first capture device
// when there is more than one.
//
// Threading: as CameraFeed; the device is opened and closed on the host thread, read on the
// capture thread while it runs, and its controls set from the host thread (the driver serialises
// ioctls).

#include <memory>
#include <string>
#include <vector>

#include "platform/CameraFeed.h"

struct SwsContext;

namespace Orrin::Core {

class V4l2CameraFeed : public CameraFeed {
public:
    // The first /dev/videoN (N from 0 to 63) that is a capture device; null when there is none.
    static std::unique_ptr<V4l2CameraFeed> openFirst(int width, int height, int frameRate);
    // Null (with a log line) when the path is not a capture device that streams.
    static std::unique_ptr<V4l2CameraFeed> open(const std::string& path, int width, int height, int frameRate);
    ~V4l2CameraFeed() override;

    bool setBack(bool back) override;
    bool focusAt(int x, int y) override;
    bool setTorch(bool on) override;

protected:
    std::shared_ptr<KyPixelData> captureFrame() override;
    bool beginCapture() override;
    void endCapture() override;

private:
    V4l2CameraFeed(int fd, std::string path, int width, int height, int frameRate);
    static int openCaptureDevice(const std::string& path);
    static std::vector<std::string> captureDevices();
    bool setControl(unsigned id, int value);
    bool mapBuffers();
    void unmapBuffers();

    struct Mapping {
        void* start = nullptr;
        size_t length = 0;
    };
    int mFd = -1;
    std::string mPath;
    bool mBack = true;
    unsigned mPixelFormat = 0;  // the device's fourcc
    int mCaptureWidth = 0;      // landscape, as the device delivers
    int mCaptureHeight = 0;
    unsigned mBytesPerLine = 0;
    std::vector<Mapping> mBuffers;
    std::vector<unsigned char> mLandscape;  // capture thread
    SwsContext* mScaler = nullptr;          // capture thread
};

}  // namespace Orrin::Core
