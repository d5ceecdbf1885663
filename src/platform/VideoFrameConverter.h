#pragma once
// Converts decoded video frames to packed B, G, R, A rows at the size they are drawn at, cut to a
// rectangle when asked, with swscale (HDR and BT.2020 frames through WideGamutConverter). The converted pictures' buffers come back to the converter
// when the last holder lets go of them (on any thread) and are filled again: no 8 MiB allocation
// (and no fresh pages to fault in) per 1080p frame.
//
// Threading: convert on one thread at a time; the pictures it hands out may be held and let go
// on any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/KyPixelData.h"
#include "source/BaseVideoSourceProvider.h"

struct AVFrame;
struct SwsContext;

namespace Orrin::Core {

class WideGamutConverter;

class VideoFrameConverter {
public:
    // fileName only names the file in log lines.
    explicit VideoFrameConverter(std::string fileName);
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // The rectangle crop (inside the frame; whole: all of it) of frame as packed rows of
    // width x height, scaled on the way when that is not its size; null when the frame cannot be
    // cut or swscale fails.
    std::shared_ptr<KyPixelData> convert(const AVFrame* frame, int width, int height,
                                         const BaseVideoSourceProvider::Crop& crop);

private:
    class BufferPool;

    std::shared_ptr<KyPixelData> convertToBgra(const AVFrame* frame, int width, int height);
    // Converts again the last columns of packed rows that swscale's direct path leaves unwritten.
    bool convertRowEnds(const uint8_t* const* sourcePlanes, const int* sourceStrides, int sourceFormat, int width,
                        int height, uint8_t* buffer);

    std::string mFileName;
    SwsContext* mScaler = nullptr;              // the frame (or mScaledPlanes) to packed B, G, R, A
    SwsContext* mPlaneScaler = nullptr;         // a 4:2:0 frame to another size, in 4:2:2
    SwsContext* mTailScaler = nullptr;          // see convertRowEnds
    std::vector<uint8_t> mTailRows;             // mTailScaler's output
    AVFrame* mScaledPlanes = nullptr;           // mPlaneScaler's output
    AVFrame* mCropView = nullptr;               // a reference to the frame converted, cropped
    std::shared_ptr<BufferPool> mPool;          // lives while a picture it made does
    std::unique_ptr<WideGamutConverter> mWide;  // made for the first HDR or BT.2020 frame
};

}  // namespace Orrin::Core
