/*
 * Paints a synthetic camera picture on the CPU, one frame per captureFrame() call. The block's
 * place follows from the count of frames made, not from the clock, and the count grows only when a
 * frame was obtained. focusAt() just stores its point; the picture does not change.
 */
#include "platform/PatternCameraFeed.h"

#include "gl/KyPixelData.h"

namespace Orrin::Core {

PatternCameraFeed::PatternCameraFeed(int width, int height, int frameRate) : CameraFeed(width, height, frameRate) {}

uint32_t PatternCameraFeed::barColour(int x, int width) {
    // B, G, R, A in memory order, B in the low byte.
    static const uint32_t kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                      0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    // Column 100 of 640 gives 800 / 640 = 1, yellow.
    const int bar = width > 0 ? x * 8 / width : 0;
    return kBars[bar < 0 ? 0 : (bar > 7 ? 7 : bar)];
}

bool PatternCameraFeed::focusAt(int x, int y) {
    mFocusX = x;
    mFocusY = y;
    return true;
}

std::shared_ptr<KyPixelData> PatternCameraFeed::captureFrame() {
    pace();
    std::shared_ptr<KyPixelData> frame = newFrame();
    if (!frame) {
        return nullptr;
    }
    const int w = width();
    const int h = height();
    auto* pixels = reinterpret_cast<uint32_t*>(frame->data);
    const int barsEnd = h * 3 / 4;
    const int block = w / 8 > 0 ? w / 8 : 1;
    // For w 640 at 30 frames a second, index 0 gives 0, index 29 gives 560 (flush right) and index
    // 30 starts over.
    const int blockX = static_cast<int>((mIndex % frameRate()) * (w - block) / (frameRate() > 1 ? frameRate() - 1 : 1));
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            if (y < barsEnd) {
                row[x] = barColour(x, w);
            } else {
                row[x] = (x >= blockX && x < blockX + block) ? 0xFFFFFFFF : 0xFF202020;
            }
        }
    }
    ++mIndex;
    return frame;
}

}  // namespace Orrin::Core
