#pragma once
// The camera of a machine without one: colour bars over the top three quarters of the picture
// (white, yellow, cyan, green, magenta, red, blue, black) and, below them, a white block that
// crosses the picture once a second, so that a preview shows it is live.
//
// Threading: as CameraFeed; the focus point is atomic.

#include <atomic>
#include <memory>

#include "platform/CameraFeed.h"

namespace Orrin::Core {

class PatternCameraFeed : public CameraFeed {
public:
    PatternCameraFeed(int width, int height, int frameRate);

    // The bar colour at column x as B, G, R, A bytes in one word (B lowest).
    static uint32_t barColour(int x, int width);

    // Keeps the point, which tests read back; always true.
    bool focusAt(int x, int y) override;
    int focusX() const { return mFocusX.load(); }
    int focusY() const { return mFocusY.load(); }

protected:
    std::shared_ptr<KyPixelData> captureFrame() override;

private:
    int64_t mIndex = 0;  // capture thread
    std::atomic<int> mFocusX{-1};
    std::atomic<int> mFocusY{-1};
};

}  // namespace Orrin::Core
