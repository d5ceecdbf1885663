#include "platform/CompositorFrameSource.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/CoreLog.h"
#include "gl/KyPixelData.h"
#include "platform/VideoSourceProviderPrivate.h"
#include "platform/WideGamutConverter.h"
#include "source/GifDecoder.h"

namespace Orrin::Core {

namespace {

class VideoFrameSource : public CompositorFrameSource {
public:
    explicit VideoFrameSource(const std::string& path) : mReader(path) {}

    bool open() {
        if (!mReader.open() || !mReader.videoTrack) return false;
        const AVStream* video = mReader.videoTrack;
        const AVCodecParameters* codec = video->codecpar;
        if (codec->width <= 0 || codec->height <= 0 || video->time_base.num <= 0 || video->time_base.den <= 0) {
            return false;
        }
        mInfo.width = codec->width;
        mInfo.height = codec->height;
        AVRational rate = video->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
        mInfo.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
        mReader.ticksPerFrame = std::max<int64_t>(1, mReader.secondsToTicks(1.0 / mInfo.frameRate));
        const AVRational base = video->time_base;
        mInfo.timeBase = base.den % base.num == 0 && base.den / base.num <= 1000000 ? base.den / base.num : 90000;
        // Times count from the file's start (see mediaStartTime), for the picture and the sound alike.
        mStart = mReader.originTicks;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
            const int64_t lead =
                video->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(video->start_time - mStart, 0) : 0;
            mInfo.duration = mReader.ticksToSeconds(video->duration + lead);
        } else if (mReader.format->duration != AV_NOPTS_VALUE && mReader.format->duration > 0) {
            mInfo.duration = static_cast<double>(mReader.format->duration) / AV_TIME_BASE;
        }
        mInfo.hasAudio = mReader.audioTrack != nullptr;
        mInfo.orientation = VideoSourceProviderPrivate::orientationOf(video);
        return mReader.startReader(mStart);
    }

    bool seek(double seconds) override { return mReader.startReader(mStart + mReader.secondsToTicks(seconds)); }

    bool next(std::vector<uint8_t>& bgra, double& seconds) override {
        int64_t pts = 0;
        if (!mReader.decodeFrame(mReader.current, pts)) return false;
        mReader.hasCurrent = true;
        mReader.pixels.reset();
        const std::shared_ptr<KyPixelData> pixels = mReader.currentPixels(mInfo.width, mInfo.height);
        mReader.hasCurrent = false;
        if (!pixels || !pixels->data) return false;
        const size_t bytes = static_cast<size_t>(mInfo.width) * mInfo.height * 4;
        bgra.assign(pixels->data, pixels->data + bytes);
        seconds = mReader.ticksToSeconds(pts - mStart);
        return true;
    }

    bool nextI420(std::vector<uint8_t>& i420, double& seconds) override {
        int64_t pts = 0;
        if (!mReader.decodeFrame(mReader.current, pts)) return false;
        mReader.pixels.reset();
        const AVFrame* frame = mReader.current;
        const int w = planeWidth(), h = planeHeight();
        if (frame->width < w || frame->height < h || w <= 0 || h <= 0) return false;
        i420.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2));
        uint8_t* planes[3] = {i420.data(), i420.data() + static_cast<size_t>(w) * h,
                              i420.data() + static_cast<size_t>(w) * h + static_cast<size_t>(w / 2) * (h / 2)};
        const bool limited = frame->color_range != AVCOL_RANGE_JPEG;
        if (WideGamutConverter::converts(frame)) {
            // HDR and BT.2020 planes are not the writer's: the picture as the engine draws it.
            if (!wideToI420(planes)) return false;
        } else if (frame->format == AV_PIX_FMT_YUV420P && limited) {
            av_image_copy_plane(planes[0], w, frame->data[0], frame->linesize[0], w, h);
            av_image_copy_plane(planes[1], w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
            av_image_copy_plane(planes[2], w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
        } else if (!convert(frame, planes)) {
            return false;
        }
        seconds = mReader.ticksToSeconds(pts - mStart);
        return true;
    }

    ~VideoFrameSource() override {
        sws_freeContext(mToI420);
        sws_freeContext(mWideToI420);
    }

private:
    // Another format or range into limited-range I420 of the even part: the planes' pointers stay
    // where they are and swscale reads only the even width and height, so every subsampling is cut
    // on the even grid (as ffmpeg's crop cuts it) and its chroma halved by exactly two, never
    // resampled from an odd width.
    bool convert(const AVFrame* frame, uint8_t* const planes[3]) {
        const int w = planeWidth(), h = planeHeight();
        const auto format = static_cast<AVPixelFormat>(frame->format);
        mToI420 = sws_getCachedContext(mToI420, w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND,
                                       nullptr, nullptr, nullptr);
        if (!mToI420) return false;
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        const bool sourceFull =
            frame->color_range == AVCOL_RANGE_JPEG || (descriptor && std::strncmp(descriptor->name, "yuvj", 4) == 0);
        const int* matrix = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(mToI420, matrix, sourceFull ? 1 : 0, matrix, 0, 0, 1 << 16, 1 << 16);
        uint8_t* target[4] = {planes[0], planes[1], planes[2], nullptr};
        const int strides[4] = {w, w / 2, w / 2, 0};
        return sws_scale(mToI420, frame->data, frame->linesize, 0, h, target, strides) == h;
    }

    // The current frame tone-mapped to B, G, R, A (as the drawing paths get it), then coded as the
    // I420 planes i420ToBgra reads back.
    bool wideToI420(uint8_t* const planes[3]) {
        mReader.hasCurrent = true;
        const std::shared_ptr<KyPixelData> pixels = mReader.currentPixels(mInfo.width, mInfo.height);
        mReader.hasCurrent = false;
        mReader.pixels.reset();
        if (!pixels || !pixels->data) return false;
        const int w = planeWidth(), h = planeHeight();
        mWideToI420 = sws_getCachedContext(mWideToI420, w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P,
                                           SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!mWideToI420) return false;
        const int* matrix = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(mWideToI420, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
        const uint8_t* source[4] = {pixels->data, nullptr, nullptr, nullptr};
        const int sourceStrides[4] = {mInfo.width * 4, 0, 0, 0};
        uint8_t* target[4] = {planes[0], planes[1], planes[2], nullptr};
        const int strides[4] = {w, w / 2, w / 2, 0};
        return sws_scale(mWideToI420, source, sourceStrides, 0, h, target, strides) == h;
    }

    VideoSourceProviderPrivate mReader;
    int64_t mStart = 0;
    SwsContext* mToI420 = nullptr;
    SwsContext* mWideToI420 = nullptr;
};

// A GIF read as it is played: each frame is decompressed row by row when it is asked for and
// composed onto the canvas, the file staying open between frames, so that memory holds one row of
// indices, the canvas and (for a frame restored to the previous canvas) the part of the canvas it
// covers, whatever the number of frames. The canvas is kept as the picture handed out (B, G, R
// and opaque; what is transparent shows black, as the encoded video has no alpha), so a picture
// is read in place without a copy. The composition follows GifDecoder's rules (the ones every GIF
// of the SDK is shown by).
class GifFrameSource : public CompositorFrameSource {
public:
    explicit GifFrameSource(std::string path) : mPath(std::move(path)) {}
    ~GifFrameSource() override { close(); }

    bool open() {
        // The timing walk checks every frame's size before any pixel is decoded.
        GifTiming timing;
        if (!gifTiming(mPath, timing) || timing.delays.empty()) return false;
        mInfo.width = timing.width;
        mInfo.height = timing.height;
        for (const double delay : timing.delays) {
            mStarts.push_back(mInfo.duration);
            mInfo.duration += delay;
        }
        return rewind();
    }

    bool seek(double seconds) override {
        const auto after = std::upper_bound(mStarts.begin(), mStarts.end(), seconds + 1e-9);
        const int target = std::max(0, static_cast<int>(after - mStarts.begin()) - 1);
        // The canvas of a frame depends on the frames before it: an earlier frame starts over.
        if (target < mNext && !rewind()) return false;
        mFirst = target;
        return true;
    }

    bool next(std::vector<uint8_t>& bgra, double& seconds) override {
        const uint8_t* picture = nextInPlace(seconds);
        if (!picture) return false;
        bgra.assign(picture, picture + mCanvas.size() * 4);
        return true;
    }

    bool readsInPlace() const override { return true; }

    bool nextTime(double& seconds) const override {
        const size_t index = static_cast<size_t>(std::max(mNext, mFirst));
        if (mFailed || index >= mStarts.size()) return false;
        seconds = mStarts[index];
        return true;
    }

    const uint8_t* nextInPlace(double& seconds) override {
        if (mFailed || mNext >= static_cast<int>(mStarts.size())) return nullptr;
        // Frames before the first one asked for are composed, never handed out.
        while (mNext < mFirst) {
            if (!composeNext()) return nullptr;
        }
        if (!composeNext()) return nullptr;
        seconds = mStarts[static_cast<size_t>(mNext - 1)];
        return reinterpret_cast<const uint8_t*>(mCanvas.data());
    }

    bool failed() const override { return mFailed; }

private:
    struct Control {
        int disposal = DISPOSAL_UNSPECIFIED;
        int transparent = NO_TRANSPARENT_COLOR;
    };

    // A GIF colour as the canvas holds it: the bytes B, G, R, 255 in memory.
    static uint32_t shown(GifByteType blue, GifByteType green, GifByteType red) {
        const uint8_t bytes[4] = {blue, green, red, 255};
        uint32_t pixel = 0;
        std::memcpy(&pixel, bytes, sizeof pixel);
        return pixel;
    }
    static uint32_t shown(const GifColorType& color) { return shown(color.Blue, color.Green, color.Red); }

    void close() {
        if (mGif) {
            int error = 0;
            DGifCloseFile(mGif, &error);
            mGif = nullptr;
        }
    }

    bool rewind() {
        close();
        int error = 0;
        mGif = DGifOpenFileName(mPath.c_str(), &error);
        if (!mGif || mGif->SWidth != mInfo.width || mGif->SHeight != mInfo.height) {
            WYLogError("KyVideoCompositor: cannot read the GIF %s", mPath.c_str());
            close();
            return false;
        }
        mCanvas.assign(static_cast<size_t>(mInfo.width) * mInfo.height, shown(0, 0, 0));
        mSaved.clear();
        mNext = 0;
        mFirst = 0;
        mFailed = false;
        mHasPrevious = false;
        return true;
    }

    bool failRead() {
        WYLogError("KyVideoCompositor: the GIF %s cannot be read past frame %d", mPath.c_str(), mNext);
        mFailed = true;
        return false;
    }

    // Copies the rows of the canvas within rect (left, top, right, bottom) into or out of mSaved.
    void keepRect(const std::array<int, 4>& rect, bool save) {
        const size_t width = static_cast<size_t>(std::max(rect[2] - rect[0], 0));
        if (save) mSaved.resize(width * static_cast<size_t>(std::max(rect[3] - rect[1], 0)));
        for (int y = rect[1]; y < rect[3]; ++y) {
            uint32_t* row = mCanvas.data() + static_cast<size_t>(y) * mInfo.width + rect[0];
            uint32_t* kept = mSaved.data() + static_cast<size_t>(y - rect[1]) * width;
            if (save) {
                std::copy(row, row + width, kept);
            } else {
                std::copy(kept, kept + width, row);
            }
        }
    }

    // Reads the records up to the next image and composes it onto the canvas row by row.
    bool composeNext() {
        Control control;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        do {
            if (DGifGetRecordType(mGif, &type) == GIF_ERROR) return failRead();
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(mGif, &code, &ext) == GIF_ERROR) return failRead();
                GraphicsControlBlock gcb;
                if (ext != nullptr && code == GRAPHICS_EXT_FUNC_CODE &&
                    DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    control.disposal = gcb.DisposalMode;
                    control.transparent = gcb.TransparentColor;
                }
                while (ext != nullptr) {
                    if (DGifGetExtensionNext(mGif, &ext) == GIF_ERROR) return failRead();
                }
            } else if (type == TERMINATE_RECORD_TYPE) {
                return failRead();
            }
        } while (type != IMAGE_DESC_RECORD_TYPE);
        if (DGifGetImageDesc(mGif) == GIF_ERROR) return failRead();
        const GifImageDesc desc = mGif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || !GifDecoder::sizeAllowed(desc.Width, desc.Height)) {
            return failRead();
        }

        const int w = mInfo.width, h = mInfo.height;
        const int x0 = std::max(desc.Left, 0), y0 = std::max(desc.Top, 0);
        const int x1 = std::min(desc.Left + desc.Width, w), y1 = std::min(desc.Top + desc.Height, h);
        const std::array<int, 4> rect = {std::min(x0, w), std::min(y0, h), std::max(x1, 0), std::max(y1, 0)};
        if (mNext == 0) {
            // The canvas before the first frame: the screen's background colour, unless the first
            // frame has transparency (then transparent).
            uint32_t background = shown(0, 0, 0);
            const ColorMapObject* screen = mGif->SColorMap;
            if (screen && screen->Colors && control.transparent == NO_TRANSPARENT_COLOR &&
                mGif->SBackGroundColor >= 0 && mGif->SBackGroundColor < screen->ColorCount) {
                background = shown(screen->Colors[mGif->SBackGroundColor]);
            }
            std::fill(mCanvas.begin(), mCanvas.end(), background);
        } else if (mHasPrevious) {
            // The previous frame's disposal, now that the next one is drawn over it.
            if (mPrevious.disposal == DISPOSE_BACKGROUND) {
                for (int y = mPreviousRect[1]; y < mPreviousRect[3]; ++y) {
                    std::fill(mCanvas.begin() + static_cast<std::ptrdiff_t>(y) * w + mPreviousRect[0],
                              mCanvas.begin() + static_cast<std::ptrdiff_t>(y) * w + mPreviousRect[2], shown(0, 0, 0));
                }
            } else if (mPrevious.disposal == DISPOSE_PREVIOUS && mHasSaved) {
                keepRect(mPreviousRect, false);
            }
        }
        // A frame that goes back to the canvas before it keeps the part it covers until then
        // (nothing else of the canvas changes in between).
        mHasSaved = control.disposal == DISPOSE_PREVIOUS;
        if (mHasSaved) keepRect(rect, true);

        // The frame's colours as the canvas holds them; the transparent index and indices beyond
        // the map leave the canvas as it is.
        std::array<uint32_t, 256> colours{};
        std::array<bool, 256> drawn{};
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : mGif->SColorMap;
        if (map && map->Colors) {
            for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
                colours[static_cast<size_t>(i)] = shown(map->Colors[i]);
                drawn[static_cast<size_t>(i)] = i != control.transparent;
            }
        }
        mRow.resize(static_cast<size_t>(desc.Width));
        const auto readRow = [&](int y) {
            if (DGifGetLine(mGif, mRow.data(), desc.Width) == GIF_ERROR) return false;
            const int row = desc.Top + y;
            if (row < y0 || row >= y1) return true;
            const GifByteType* src = mRow.data() + (x0 - desc.Left);
            uint32_t* dst = mCanvas.data() + static_cast<size_t>(row) * w;
            for (int x = x0; x < x1; ++x, ++src) {
                if (drawn[*src]) dst[x] = colours[*src];
            }
            return true;
        };
        if (desc.Interlace) {
            static const int kOffsets[] = {0, 4, 2, 1}, kSteps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kOffsets[pass]; y < desc.Height; y += kSteps[pass]) {
                    if (!readRow(y)) return failRead();
                }
            }
        } else {
            for (int y = 0; y < desc.Height; ++y) {
                if (!readRow(y)) return failRead();
            }
        }
        // giflib keeps a record of every image read (and a copy of its colour map) for a later
        // slurp; read frame by frame they would add up over a long GIF.
        GifFreeSavedImages(mGif);
        mGif->ImageCount = 0;
        mPrevious = control;
        mPreviousRect = rect;
        mHasPrevious = true;
        ++mNext;
        return true;
    }

    std::string mPath;
    GifFileType* mGif = nullptr;
    std::vector<double> mStarts;
    std::vector<uint32_t> mCanvas;  // B, G, R, 255 in memory: the picture handed out
    // The part of the canvas a frame disposed to the previous canvas covers, as it was before it.
    std::vector<uint32_t> mSaved;
    bool mHasSaved = false;
    std::vector<GifByteType> mRow;  // one row of the frame being read
    Control mPrevious;
    std::array<int, 4> mPreviousRect{};  // left, top, right, bottom within the canvas
    bool mHasPrevious = false;
    int mNext = 0;   // frames composed so far
    int mFirst = 0;  // the first frame handed out after a seek
    bool mFailed = false;
};

}  // namespace

CompositorFrameSource::~CompositorFrameSource() { sws_freeContext(mToBgra); }

bool CompositorFrameSource::nextI420(std::vector<uint8_t>&, double&) { return false; }

bool CompositorFrameSource::i420ToBgra(const std::vector<uint8_t>& i420, std::vector<uint8_t>& bgra) {
    const int w = planeWidth(), h = planeHeight();
    const size_t lumaSize = static_cast<size_t>(w) * h, chromaSize = static_cast<size_t>(w / 2) * (h / 2);
    if (w <= 0 || h <= 0 || i420.size() < lumaSize + 2 * chromaSize) return false;
    // Point sampling spreads each chroma sample over its pixels; the full-chroma path keeps it
    // exact (the fast path interpolates nothing either, but rounds coarsely).
    mToBgra = sws_getCachedContext(mToBgra, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!mToBgra) return false;
    bgra.resize(lumaSize * 4);
    const uint8_t* planes[4] = {i420.data(), i420.data() + lumaSize, i420.data() + lumaSize + chromaSize, nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    uint8_t* target[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {w * 4, 0, 0, 0};
    return sws_scale(mToBgra, planes, strides, 0, h, target, targetStrides) == h;
}

std::unique_ptr<CompositorFrameSource> CompositorFrameSource::openVideo(const std::string& path) {
    auto source = std::make_unique<VideoFrameSource>(path);
    if (!source->open()) return nullptr;
    return source;
}

std::unique_ptr<CompositorFrameSource> CompositorFrameSource::openGif(const std::string& path) {
    auto source = std::make_unique<GifFrameSource>(path);
    if (!source->open()) return nullptr;
    return source;
}

bool CompositorFrameSource::gifTiming(const std::string& path, GifTiming& timing) {
    GifDecoder decoder(path.c_str(), GifDecoder::ReadTiming);
    if (!decoder.getGif() || decoder.getFrameCount() <= 0) return false;
    timing.width = decoder.getWidth();
    timing.height = decoder.getHeight();
    timing.delays.clear();
    timing.duration = 0;
    for (int i = 0; i < decoder.getFrameCount(); ++i) {
        timing.delays.push_back(gifDelay(decoder.getFrameDelayMs()[i]));
        timing.duration += timing.delays.back();
    }
    return true;
}

double CompositorFrameSource::gifDelay(int32_t storedMilliseconds) {
    const double seconds = storedMilliseconds / 1000.0;
    return seconds < kMinGifDelay ? kShortGifDelay : seconds;
}

}  // namespace Orrin::Core
