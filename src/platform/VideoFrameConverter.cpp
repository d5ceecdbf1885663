#include "platform/VideoFrameConverter.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "foundation/CoreLog.h"
#include "platform/WideGamutConverter.h"

namespace Orrin::Core {

// Buffers of converted pictures, given back by the pictures' last holders.
class VideoFrameConverter::BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    // A picture of width x height rows; its buffer comes back here when the last holder lets go.
    std::shared_ptr<KyPixelData> take(int width, int height) {
        std::unique_ptr<KyPixelData> picture;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto it = mIdle.begin(); it != mIdle.end(); ++it) {
                if ((*it)->width == width && (*it)->height == height) {
                    picture = std::move(*it);
                    mIdle.erase(it);
                    break;
                }
            }
            // Pictures of another size are not asked for again soon: the size changes seldom.
            if (!picture) mIdle.clear();
        }
        if (!picture) {
            // swscale's vector code may store a little past the last row of a packed picture; the
            // slack keeps those stores inside the buffer instead of in the allocator's bookkeeping.
            constexpr size_t kScalerSlack = 256;
            const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height) + kScalerSlack;
            auto* buffer = static_cast<unsigned char*>(std::malloc(bytes));
            if (buffer == nullptr) return nullptr;
            picture = std::make_unique<KyPixelData>();
            picture->setPixelData(buffer, width, height, ColorFormatRGBA, false);
        }
        std::shared_ptr<BufferPool> pool = shared_from_this();
        return std::shared_ptr<KyPixelData>(picture.release(), [pool](KyPixelData* p) { pool->giveBack(p); });
    }

private:
    void giveBack(KyPixelData* picture) {
        std::unique_ptr<KyPixelData> back(picture);
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIdle.size() < kKept) mIdle.push_back(std::move(back));
    }

    // Pictures are given back about as fast as they are taken (a frame's when the next one shows).
    static constexpr size_t kKept = 2;
    std::mutex mMutex;
    std::vector<std::unique_ptr<KyPixelData>> mIdle;
};

VideoFrameConverter::VideoFrameConverter(std::string fileName)
    : mFileName(std::move(fileName)), mPool(std::make_shared<BufferPool>()) {}

VideoFrameConverter::~VideoFrameConverter() {
    sws_freeContext(mScaler);
    sws_freeContext(mPlaneScaler);
    sws_freeContext(mTailScaler);
    av_frame_free(&mScaledPlanes);
    av_frame_free(&mCropView);
}

std::shared_ptr<KyPixelData> VideoFrameConverter::convert(const AVFrame* frame, int width, int height,
                                                          const BaseVideoSourceProvider::Crop& crop) {
    if (frame == nullptr || width <= 0 || height <= 0 || frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return nullptr;
    if (crop.whole()) return convertToBgra(frame, width, height);
    // A view of the frame's rectangle: the planes' pointers moved, nothing copied.
    if (!mCropView) mCropView = av_frame_alloc();
    if (!mCropView || av_frame_ref(mCropView, frame) < 0) return nullptr;
    mCropView->crop_left = static_cast<size_t>(crop.x);
    mCropView->crop_top = static_cast<size_t>(crop.y);
    mCropView->crop_right = static_cast<size_t>(frame->width - crop.x - crop.width);
    mCropView->crop_bottom = static_cast<size_t>(frame->height - crop.y - crop.height);
    std::shared_ptr<KyPixelData> converted;
    if (av_frame_apply_cropping(mCropView, AV_FRAME_CROP_UNALIGNED) < 0) {
        WYLogError("VideoSourceProvider: frames of %s cannot be cropped", mFileName.c_str());
    } else {
        converted = convertToBgra(mCropView, width, height);
    }
    av_frame_unref(mCropView);
    return converted;
}

std::shared_ptr<KyPixelData> VideoFrameConverter::convertToBgra(const AVFrame* frame, int width, int height) {
    if (WideGamutConverter::converts(frame)) {
        // HDR and BT.2020 video, tone-mapped and taken to BT.709 (no swscale path does that).
        if (!mWide) mWide = std::make_unique<WideGamutConverter>();
        std::shared_ptr<KyPixelData> picture = mPool->take(width, height);
        if (!picture || !mWide->convert(frame, width, height, picture->data)) return nullptr;
        return picture;
    }
    const uint8_t* const* sourcePlanes = frame->data;
    const int* sourceStrides = frame->linesize;
    int sourceWidth = frame->width;
    int sourceHeight = frame->height;
    auto sourceFormat = static_cast<AVPixelFormat>(frame->format);
    if ((width != sourceWidth || height != sourceHeight) &&
        (sourceFormat == AV_PIX_FMT_YUV420P || sourceFormat == AV_PIX_FMT_YUVJ420P)) {
        // Scaling straight into packed B, G, R, A takes swscale's plain C path for the vertical
        // filter and the packing (2.5 ms for a 1080p frame to 540x304); scaling the planes first
        // takes its vector code, and the conversion at one size its direct path (1.5 ms in all).
        // 4:2:2 keeps a chroma row per row, as the packed path computes them: the same picture.
        const AVPixelFormat planar = sourceFormat == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
        if (!mScaledPlanes || mScaledPlanes->width != width || mScaledPlanes->height != height ||
            mScaledPlanes->format != planar) {
            av_frame_free(&mScaledPlanes);
            mScaledPlanes = av_frame_alloc();
            if (!mScaledPlanes) return nullptr;
            mScaledPlanes->width = width;
            mScaledPlanes->height = height;
            mScaledPlanes->format = planar;
            if (av_frame_get_buffer(mScaledPlanes, 0) < 0) {
                av_frame_free(&mScaledPlanes);
                return nullptr;
            }
        }
        mPlaneScaler = sws_getCachedContext(mPlaneScaler, sourceWidth, sourceHeight, sourceFormat, width, height,
                                            planar, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!mPlaneScaler || sws_scale(mPlaneScaler, sourcePlanes, sourceStrides, 0, sourceHeight, mScaledPlanes->data,
                                       mScaledPlanes->linesize) != height) {
            return nullptr;
        }
        sourcePlanes = mScaledPlanes->data;
        sourceStrides = mScaledPlanes->linesize;
        sourceWidth = width;
        sourceHeight = height;
        sourceFormat = planar;
    }
    mScaler = sws_getCachedContext(mScaler, sourceWidth, sourceHeight, sourceFormat, width, height, AV_PIX_FMT_BGRA,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!mScaler) return nullptr;
    std::shared_ptr<KyPixelData> picture = mPool->take(width, height);
    if (!picture) return nullptr;
    uint8_t* planes[4] = {picture->data, nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    const bool converted = sws_scale(mScaler, sourcePlanes, sourceStrides, 0, sourceHeight, planes, strides) == height;
    const bool direct = sourceWidth == width && sourceHeight == height;
    if (!converted ||
        (direct && !convertRowEnds(sourcePlanes, sourceStrides, sourceFormat, width, height, picture->data)))
        return nullptr;
    return picture;
}

bool VideoFrameConverter::convertRowEnds(const uint8_t* const* sourcePlanes, const int* sourceStrides, int sourceFormat,
                                         int width, int height, uint8_t* buffer) {
    // swscale's direct vector converter of planar YUV to packed pixels works in groups of 16 and
    // leaves the last 1 to 7 columns of such a row unwritten (an 854 x 480 video would keep old
    // pixels at its right edge). Those columns are converted again on the plain path, which
    // writes every pixel; the rest of the row is left as it is.
    const int rest = width % 16;
    if (width <= 16 || rest == 0 || rest > 7) return true;
    const auto format = static_cast<AVPixelFormat>(sourceFormat);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || desc->nb_components < 3 ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) {
        return true;
    }
    const int from = width - rest;  // a multiple of 16: whole chroma samples at any subsampling
    const uint8_t* tailPlanes[4] = {};
    for (int component = desc->nb_components - 1; component >= 0; --component) {
        const AVComponentDescriptor& c = desc->comp[component];
        if (c.plane < 0 || c.plane > 3 || sourcePlanes[c.plane] == nullptr) return true;
        const int shift = component == 1 || component == 2 ? desc->log2_chroma_w : 0;
        tailPlanes[c.plane] = sourcePlanes[c.plane] + static_cast<ptrdiff_t>(from >> shift) * c.step;
    }
    mTailScaler = sws_getCachedContext(mTailScaler, rest, height, format, rest, height, AV_PIX_FMT_BGRA,
                                       SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!mTailScaler) return false;
    // The plain path too writes whole groups of pixels: into rows of 16 of their own, then copied.
    constexpr int kTailStride = 16 * 4;
    mTailRows.resize(static_cast<size_t>(kTailStride) * static_cast<size_t>(height) + 256);
    uint8_t* planes[4] = {mTailRows.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {kTailStride, 0, 0, 0};
    if (sws_scale(mTailScaler, tailPlanes, sourceStrides, 0, height, planes, strides) != height) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        std::memcpy(buffer + rowBytes * static_cast<size_t>(row) + static_cast<size_t>(from) * 4,
                    mTailRows.data() + static_cast<size_t>(kTailStride) * static_cast<size_t>(row),
                    static_cast<size_t>(rest) * 4);
    }
    return true;
}

}  // namespace Orrin::Core
