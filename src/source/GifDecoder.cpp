#include "source/GifDecoder.h"

#include <cstring>

#include "foundation/CoreLog.h"

GifDecoder::GifDecoder(const char* path, bool decodeAll) {
    int error = 0;
    gif = DGifOpenFileName(path, &error);
    if (!gif) {
        WYLogError("Gif load failed");
        return;
    }
    if (!decodeAll) return;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        gif = nullptr;
        WYLogError("Gif slurp failed");
        return;
    }
    readFrameInfo();
}

GifDecoder::~GifDecoder() {
    if (gif) {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
}

void GifDecoder::readFrameInfo() {
    const int count = gif->ImageCount > 0 ? gif->ImageCount : 0;
    frameDelayMs.assign(count, 0);
    preserveFlags.assign(count, 0);
    restoringFrame.assign(count, -1);
    int lastKept = -1;
    for (int i = 0; i < count; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // NETSCAPE2.0 application block followed by a sub-block 1, lo, hi: the loop count.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& app = image.ExtensionBlocks[e];
            const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 && app.Bytes &&
                std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.Function == CONTINUE_EXT_FUNC_CODE &&
                sub.ByteCount == 3 && sub.Bytes && sub.Bytes[0] == 1) {
                defaultLoopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
            }
        }
        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) frameDelayMs[i] = gcb.DelayTime * 10;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS && lastKept >= 0) {
            preserveFlags[lastKept] = 1;
            restoringFrame[i] = lastKept;
        }
        if (gcb.DisposalMode != DISPOSE_BACKGROUND && gcb.DisposalMode != DISPOSE_PREVIOUS) lastKept = i;
    }

    backgroundColor = 0;
    const ColorMapObject* map = gif->SColorMap;
    if (map && count > 0) {
        GraphicsControlBlock first;
        first.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &first);
        if (first.TransparentColor == NO_TRANSPARENT_COLOR && gif->SBackGroundColor >= 0 &&
            gif->SBackGroundColor < map->ColorCount) {
            backgroundColor = gifColorToColor8888(map->Colors[gif->SBackGroundColor]);
        }
    }
}

int GifDecoder::getWidth() const { return gif ? gif->SWidth : 0; }
int GifDecoder::getHeight() const { return gif ? gif->SHeight : 0; }
int GifDecoder::getFrameCount() const { return gif && gif->ImageCount > 0 ? gif->ImageCount : 0; }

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
