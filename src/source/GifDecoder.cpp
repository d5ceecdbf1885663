#include "source/GifDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"

namespace {

using Orrin::Core::DecodeStop;

// Lines decoded between two questions whether the decoding is to stop.
constexpr int kLinesBetweenStopChecks = 16;
// The rows of an interlaced image in the order it stores them: four passes, each from its first
// row in steps of its own.
constexpr int kInterlacedFirstRow[] = {0, 4, 2, 1};
constexpr int kInterlacedRowStep[] = {8, 8, 4, 2};

bool isNetscapeLoopBlock(const GifByteType* app, int appLength) {
    return appLength == 11 && app != nullptr && std::memcmp(app, "NETSCAPE2.0", 11) == 0;
}

// The rectangle of a frame cut to the canvas: x, y, width, height (width or height 0 when outside).
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

Rect getCopySize(const GifImageDesc& desc, int canvasWidth, int canvasHeight) {
    Rect r;
    r.x = std::max(desc.Left, 0);
    r.y = std::max(desc.Top, 0);
    const int right = std::min(desc.Left + desc.Width, canvasWidth);
    const int bottom = std::min(desc.Top + desc.Height, canvasHeight);
    r.w = std::max(right - r.x, 0);
    r.h = std::max(bottom - r.y, 0);
    return r;
}

}  // namespace

GifDecoder::GifDecoder(const char* path, bool decodeAll) : GifDecoder(path, decodeAll ? ReadFrames : ReadHeader) {}

GifDecoder::GifDecoder(const char* path, ReadMode mode) : path(path != nullptr ? path : "") { read(mode); }

GifDecoder::GifDecoder(const uint8_t* bytes, size_t length, ReadMode mode) : bytes(bytes), length(length) {
    if (bytes != nullptr) read(mode);
}

void GifDecoder::read(ReadMode mode) {
    if (!open()) return;
    if (mode == ReadHeader) return;
    if (mode == ReadFirst) {
        // A still picture is the first image: the records after it are not read (a player shows
        // them, a still does not).
        if (!slurp(Pixels::First)) return;
        finishFrameInfo();
        return;
    }
    // The timing walk checks every frame's size before any pixel is decoded.
    if (!scanTiming()) {
        close();
        return;
    }
    // A file without images has nothing to decode; its owner refuses it.
    if ((mode == ReadFrames || mode == ReadCheck) && !frames.empty()) {
        close();
        if (!open()) return;
        if (!slurp(mode == ReadFrames ? Pixels::All : Pixels::None)) return;
    }
    finishFrameInfo();
}

GifDecoder::~GifDecoder() { close(); }

int GifDecoder::readBytes(GifFileType* file, GifByteType* into, int count) {
    auto* decoder = static_cast<GifDecoder*>(file->UserData);
    if (count <= 0) return 0;
    const size_t given = std::min(size_t(count), decoder->length - decoder->position);
    std::memcpy(into, decoder->bytes + decoder->position, given);
    decoder->position += given;
    return static_cast<int>(given);
}

bool GifDecoder::open() {
    int error = 0;
    if (bytes != nullptr) {
        position = 0;
        gif = DGifOpen(this, &GifDecoder::readBytes, &error);
    } else {
        gif = DGifOpenFileName(path.c_str(), &error);
    }
    if (!gif) {
        WYLogError("Gif load failed");
        return false;
    }
    if (!sizeAllowed(gif->SWidth, gif->SHeight)) {
        WYLogError("Gif(%s) screen of %dx%d refused: beyond %d on a side or %lld pixels", name(), gif->SWidth,
                   gif->SHeight, kMaxSide, static_cast<long long>(kMaxPixels));
        close();
        return false;
    }
    return true;
}

void GifDecoder::close() {
    if (gif) {
        int error = 0;
        DGifCloseFile(gif, &error);
        gif = nullptr;
    }
}

bool GifDecoder::sizeAllowed(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void GifDecoder::takeControl(const GifByteType* block, FrameInfo& into) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) return;
    into.disposal = control.DisposalMode;
    into.transparent = control.TransparentColor;
    into.delayMs = control.DelayTime * 10;
}

bool GifDecoder::scanTiming() {
    frames.clear();
    defaultLoopCount = 0;
    FrameInfo pending;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            WYLogError("Gif slurp failed");
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                WYLogError("Gif slurp failed");
                return false;
            }
            const GifImageDesc& desc = gif->Image;
            if (!sizeAllowed(desc.Width, desc.Height)) {
                WYLogError("Gif(%s) frame %zu of %dx%d refused: beyond %d on a side or %lld pixels", name(),
                           frames.size(), desc.Width, desc.Height, kMaxSide, static_cast<long long>(kMaxPixels));
                return false;
            }
            frames.push_back(pending);
            pending = FrameInfo();
            // giflib keeps a record of every image described (with a copy of its colour map) for
            // a later slurp: nothing here needs them, and they would add up over a long GIF.
            GifFreeSavedImages(gif);
            gif->ImageCount = 0;
            // The compressed image is skipped block by block, never decompressed.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
                WYLogError("Gif slurp failed");
                return false;
            }
            while (block != nullptr) {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                    WYLogError("Gif slurp failed");
                    return false;
                }
            }
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                WYLogError("Gif slurp failed");
                return false;
            }
            bool loopBlock = false;
            if (ext != nullptr && code == GRAPHICS_EXT_FUNC_CODE) {
                takeControl(ext, pending);
            } else if (ext != nullptr && code == APPLICATION_EXT_FUNC_CODE) {
                loopBlock = isNetscapeLoopBlock(ext + 1, ext[0]);
            }
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    WYLogError("Gif slurp failed");
                    return false;
                }
                if (loopBlock && ext != nullptr && ext[0] == 3 && ext[1] == 1) {
                    defaultLoopCount = ext[2] | (ext[3] << 8);
                }
                loopBlock = false;
            }
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return true;
}

bool GifDecoder::slurp(Pixels keep) {
    stopped = false;
    imagesRead = 0;
    const bool firstOnly = keep == Pixels::First;
    if (firstOnly) frames.clear();
    if (!readImages(keep)) {
        close();
        // Given up when asked: nothing failed, nothing is said. A still's reader (the picture
        // loader) counts the decode it gives up itself.
        if (stopped) {
            if (!firstOnly) DecodeStop::noteAbandoned();
        } else {
            WYLogError("Gif slurp failed");
        }
        return false;
    }
    // Every frame's delay, disposal, transparency and the loop count come from the timing walk
    // (of several graphic controls before one image the last one holds, as in ffmpeg's decoder);
    // the pixels read here are of the same images.
    if (imagesRead != static_cast<int>(frames.size())) {
        close();
        WYLogError("Gif slurp failed: %d images read of %zu", imagesRead, frames.size());
        return false;
    }
    if (keep == Pixels::None) {
        framesChecked = true;
    } else {
        framesRead = true;
    }
    return true;
}

bool GifDecoder::readImages(Pixels keep) {
    // giflib's whole-file reading (DGifSlurp) done here a band of lines at a time, so that a
    // decoding asked to stop ends within a band: the same records, the same lines in the same
    // order. Extension blocks are passed over (the timing walk read what is needed of them), but
    // for the first image's graphic control when that image is all that is read.
    const bool firstOnly = keep == Pixels::First;
    std::vector<GifByteType> row;  // the one row an image that is not kept is read into
    FrameInfo pending;
    int linesRead = 0;
    const auto readLine = [&](GifByteType* line, int length) {
        if (linesRead++ % kLinesBetweenStopChecks == 0 && DecodeStop::requested()) {
            stopped = true;
            return false;
        }
        return DGifGetLine(gif, line, length) != GIF_ERROR;
    };
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // giflib keeps the image's record (its description and colour map) in SavedImages.
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            SavedImage& image = gif->SavedImages[gif->ImageCount - 1];
            const int width = image.ImageDesc.Width;
            const int height = image.ImageDesc.Height;
            if (width <= 0 || height <= 0 || !sizeAllowed(width, height)) {
                WYLogError("Gif(%s) frame %d of %dx%d refused: beyond %d on a side or %lld pixels", name(), imagesRead,
                           width, height, kMaxSide, static_cast<long long>(kMaxPixels));
                return false;
            }
            ++imagesRead;
            if (keep == Pixels::None) {
                // The rows in the order stored, each over the last: only whether they decode counts.
                row.resize(size_t(width));
                for (int y = 0; y < height; ++y) {
                    if (!readLine(row.data(), width)) return false;
                }
                GifFreeSavedImages(gif);
                gif->ImageCount = 0;
                continue;
            }
            // giflib frees the rows with the file.
            image.RasterBits = static_cast<GifByteType*>(std::malloc(size_t(width) * size_t(height)));
            if (image.RasterBits == nullptr) return false;
            for (int pass = 0; pass < (image.ImageDesc.Interlace ? 4 : 1); ++pass) {
                const int first = image.ImageDesc.Interlace ? kInterlacedFirstRow[pass] : 0;
                const int step = image.ImageDesc.Interlace ? kInterlacedRowStep[pass] : 1;
                for (int y = first; y < height; y += step) {
                    if (!readLine(image.RasterBits + size_t(y) * size_t(width), width)) return false;
                }
            }
            if (firstOnly) {
                frames.push_back(pending);
                return true;
            }
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            // Of several graphic controls before one image the last one holds, as in the timing walk.
            if (firstOnly && block != nullptr && code == GRAPHICS_EXT_FUNC_CODE) takeControl(block, pending);
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            }
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return imagesRead > 0;
}

void GifDecoder::finishFrameInfo() {
    const int count = static_cast<int>(frames.size());
    frameDelayMs.assign(count, 0);
    preserveFlags.assign(count, 0);
    restoringFrame.assign(count, -1);
    // A frame restored to the previous canvas goes back to the canvas it was drawn on: the canvas
    // of the last frame before it that is not itself restored to the previous canvas, after that
    // frame's own disposal (a frame restored to the background leaves its hole). Before any such
    // frame it is the canvas before frame 0.
    int lastKept = -1;
    for (int i = 0; i < count; ++i) {
        frameDelayMs[i] = frames[i].delayMs;
        if (frames[i].disposal == DISPOSE_PREVIOUS && lastKept >= 0) {
            preserveFlags[lastKept] = 1;
            restoringFrame[i] = lastKept;
        }
        if (frames[i].disposal != DISPOSE_PREVIOUS) lastKept = i;
    }
    backgroundColor = 0;
    const ColorMapObject* map = gif->SColorMap;
    if (map && count > 0 && frames[0].transparent == NO_TRANSPARENT_COLOR && gif->SBackGroundColor >= 0 &&
        gif->SBackGroundColor < map->ColorCount) {
        backgroundColor = gifColorToColor8888(map->Colors[gif->SBackGroundColor]);
    }
}

int GifDecoder::getWidth() const { return gif ? gif->SWidth : 0; }
int GifDecoder::getHeight() const { return gif ? gif->SHeight : 0; }
int GifDecoder::getFrameCount() const { return gif ? static_cast<int>(frames.size()) : 0; }

int GifDecoder::getRestoringFrame(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(restoringFrame.size())) return -1;
    return restoringFrame[frame];
}

bool GifDecoder::getPreservedFrame(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(preserveFlags.size())) return false;
    return preserveFlags[frame] != 0;
}

uint32_t GifDecoder::gifColorToColor8888(const GifColorType& color) {
    return static_cast<uint32_t>(color.Red) | (static_cast<uint32_t>(color.Green) << 8) |
           (static_cast<uint32_t>(color.Blue) << 16) | 0xFF000000u;
}

bool GifDecoder::clearsItself(int frame) const {
    const int disposal = frames[frame].disposal;
    return disposal == DISPOSE_BACKGROUND || disposal == DISPOSE_PREVIOUS;
}

bool GifDecoder::checkIfCover(int frame, int previous) const {
    if (frames[frame].transparent != NO_TRANSPARENT_COLOR) return false;
    const GifImageDesc& a = gif->SavedImages[frame].ImageDesc;
    const GifImageDesc& b = gif->SavedImages[previous].ImageDesc;
    return a.Left <= b.Left && a.Top <= b.Top && a.Left + a.Width >= b.Left + b.Width &&
           a.Top + a.Height >= b.Top + b.Height;
}

void GifDecoder::copyFrame(int frame, uint32_t* canvas, int stride, int top, int bottom, bool asStill) const {
    const SavedImage& image = gif->SavedImages[frame];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (!map || !image.RasterBits || !map->Colors) return;
    const GifImageDesc& desc = image.ImageDesc;
    const Rect r = getCopySize(desc, gif->SWidth, gif->SHeight);
    const int transparent = frames[frame].transparent;
    for (int y = std::max(r.y, top); y < std::min(r.y + r.h, bottom); ++y) {
        // copyLine: the transparent index leaves the canvas; so do indices at or beyond the map,
        // which a still shows transparent black.
        const GifByteType* src = image.RasterBits + static_cast<size_t>(y - desc.Top) * desc.Width + (r.x - desc.Left);
        uint32_t* dst = canvas + static_cast<size_t>(y) * stride + r.x;
        for (int x = 0; x < r.w; ++x) {
            const int index = src[x];
            if (index == transparent) continue;
            if (index < map->ColorCount) {
                dst[x] = gifColorToColor8888(map->Colors[index]);
            } else if (asStill) {
                dst[x] = 0;
            }
        }
    }
}

void GifDecoder::fillBackground(uint32_t* canvas, int stride, int top, int bottom, uint32_t color) const {
    for (int y = std::max(top, 0); y < std::min(bottom, gif->SHeight); ++y) {
        std::fill_n(canvas + static_cast<size_t>(y) * stride, gif->SWidth, color);
    }
}

void GifDecoder::drawFirstFrameRows(uint32_t* canvas, int stride, int top, int bottom) const {
    if (!gif || !framesRead || !canvas || frames.empty() || stride < gif->SWidth) return;
    // A still's screen is transparent white where the first frame has a transparent colour or
    // the file no global colour table, as pictures read as stills have always been drawn.
    const bool clear = frames[0].transparent != NO_TRANSPARENT_COLOR || gif->SColorMap == nullptr;
    fillBackground(canvas, stride, top, bottom, clear ? kStillTransparent : backgroundColor);
    copyFrame(0, canvas, stride, top, bottom, true);
}

void GifDecoder::drawFrame(int frameNr, uint32_t* canvas, int previousFrameNr) {
    drawFrame(frameNr, canvas, getWidth(), previousFrameNr);
}

void GifDecoder::drawFrame(int frameNr, uint32_t* canvas, int stride, int previousFrameNr) {
    if (!gif || !framesRead || !canvas || frameNr < 0 || frameNr >= static_cast<int>(frames.size()) ||
        stride < gif->SWidth) {
        return;
    }
    int start = std::max(previousFrameNr + 1, 0);
    for (int i = std::max(start - 1, 0); i < frameNr; ++i) {
        if (restoringFrame[i] >= 0 && restoringFrame[i] != preservedFrame) start = 0;
    }
    for (int j = start; j <= frameNr; ++j) {
        if (j == 0) {
            fillBackground(canvas, stride, 0, gif->SHeight, backgroundColor);
        } else {
            const int p = j - 1;
            // A canvas that is saved must hold p's disposal even where frame j covers it: a later
            // frame goes back to it.
            if (clearsItself(p) && (preserveFlags[p] || !checkIfCover(j, p))) {
                if (frames[p].disposal == DISPOSE_BACKGROUND) {
                    const Rect r = getCopySize(gif->SavedImages[p].ImageDesc, gif->SWidth, gif->SHeight);
                    for (int y = r.y; y < r.y + r.h; ++y)
                        std::fill_n(canvas + static_cast<size_t>(y) * stride + r.x, r.w, 0u);
                } else if (restoringFrame[p] < 0) {
                    fillBackground(canvas, stride, 0, gif->SHeight, backgroundColor);
                } else {
                    restorePreserveBuffer(canvas, stride);
                }
            }
            if (preserveFlags[p]) savePreserveBuffer(canvas, stride, p);
        }
        if (j == frameNr || !clearsItself(j)) copyFrame(j, canvas, stride, 0, gif->SHeight, false);
    }
}

void GifDecoder::savePreserveBuffer(const uint32_t* canvas, int stride, int frameNr) {
    if (!gif || frameNr == preservedFrame) return;
    preservedFrame = frameNr;
    const size_t w = static_cast<size_t>(gif->SWidth);
    if (preserveBuffer.empty()) preserveBuffer.assign(w * static_cast<size_t>(gif->SHeight), 0u);
    for (int y = 0; y < gif->SHeight; ++y) {
        std::memcpy(preserveBuffer.data() + y * w, canvas + static_cast<size_t>(y) * stride, w * sizeof(uint32_t));
    }
}

void GifDecoder::restorePreserveBuffer(uint32_t* canvas, int stride) {
    if (preserveBuffer.empty()) {
        WYLogError("Preserve buffer not allocated! ah!");
        return;
    }
    const size_t w = static_cast<size_t>(gif->SWidth);
    for (int y = 0; y < gif->SHeight; ++y) {
        std::memcpy(canvas + static_cast<size_t>(y) * stride, preserveBuffer.data() + y * w, w * sizeof(uint32_t));
    }
}
