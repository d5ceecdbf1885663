#pragma once
// Opens an animated GIF with giflib and, when asked, reads every frame with its delay, disposal
// and the loop count.
//
// Threading: one thread at a time (the owner of the provider that holds it).

#include <gif_lib.h>

#include <cstdint>
#include <vector>

class GifDecoder {
public:
    // With decodeAll every frame is read; otherwise only the header (size and validity).
    GifDecoder(const char* path, bool decodeAll);
    virtual ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    GifFileType* getGif() const { return gif; }
    int getWidth() const;
    int getHeight() const;
    // Number of images read; 0 without a file or before the frames are read.
    int getFrameCount() const;
    int getDefaultLoopCount() const { return defaultLoopCount; }
    const int32_t* getFrameDelayMs() const { return frameDelayMs.data(); }
    uint32_t getBackgroundColor() const { return backgroundColor; }
    int getRestoringFrame(int frame) const;
    bool getPreservedFrame(int frame) const;

    // A GIF colour as the bytes r, g, b, 255 in memory.
    static uint32_t gifColorToColor8888(const GifColorType& color);

private:
    void readFrameInfo();

    GifFileType* gif = nullptr;
    int32_t defaultLoopCount = 0;
    uint32_t backgroundColor = 0;
    std::vector<int32_t> frameDelayMs;
    std::vector<uint8_t> preserveFlags;
    std::vector<int32_t> restoringFrame;
    int32_t preservedFrame = -1;
    std::vector<uint32_t> preserveBuffer;
};
