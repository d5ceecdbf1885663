#pragma once
// Opens an animated GIF with giflib and, when asked, reads its frames (delays, disposal modes,
// the loop count) and composes any frame into a full-canvas buffer of 32-bit pixels, honouring
// the disposal rules with a preserve buffer. Pixels are the bytes R, G, B, A in memory;
// transparent is 0. The canvas is the logical screen, rows top first.
//
// GIFs are outside input: a logical screen or a frame beyond kMaxSide on a side or kMaxPixels in
// all is refused (with a log line) before any pixel is decoded.
//
// Reading the frames' pixels gives up, quietly, when the reading thread's decoding is asked to stop
// (DecodeStop): between bands of lines, and the decoder holds no file then.
//
// Threading: one thread at a time (the owner of the provider that holds it).

#include <gif_lib.h>

#include <cstdint>
#include <vector>

class GifDecoder {
public:
    enum ReadMode {
        ReadHeader = 0,  // the logical screen only
        ReadTiming = 1,  // also every frame's delay, disposal and the loop count; no pixel decoded
        ReadFrames = 2,  // also every frame's pixels, so that frames can be composed
    };

    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 27;

    // With decodeAll every frame is read (ReadFrames); otherwise only the header.
    GifDecoder(const char* path, bool decodeAll);
    GifDecoder(const char* path, ReadMode mode);
    virtual ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // Null when opening, a size check or reading failed.
    GifFileType* getGif() const { return gif; }
    int getWidth() const;
    int getHeight() const;
    // Number of images read; 0 without a file or with the header alone.
    int getFrameCount() const;
    int getDefaultLoopCount() const { return defaultLoopCount; }
    const int32_t* getFrameDelayMs() const { return frameDelayMs.data(); }
    uint32_t getBackgroundColor() const { return backgroundColor; }
    int getRestoringFrame(int frame) const;
    bool getPreservedFrame(int frame) const;
    // The pixels of the frames are held (ReadFrames succeeded).
    bool hasFrames() const { return framesRead; }

    // Brings a canvas that shows previousFrameNr (or nothing, -1) to frameNr. stride in pixels.
    void drawFrame(int frameNr, uint32_t* canvas, int previousFrameNr);
    void drawFrame(int frameNr, uint32_t* canvas, int stride, int previousFrameNr);
    void savePreserveBuffer(const uint32_t* canvas, int stride, int frameNr);
    void restorePreserveBuffer(uint32_t* canvas, int stride);

    // A GIF colour as the bytes r, g, b, 255 in memory.
    static uint32_t gifColorToColor8888(const GifColorType& color);
    // Within kMaxSide and kMaxPixels.
    static bool sizeAllowed(int64_t width, int64_t height);

private:
    struct FrameInfo {
        int disposal = DISPOSAL_UNSPECIFIED;
        int transparent = NO_TRANSPARENT_COLOR;
        int32_t delayMs = 0;
    };

    bool open(const char* path);
    void close();
    // Walks the records without decompressing any image; false (logged) on a damaged file or a
    // frame beyond the size limits.
    bool scanTiming(const char* path);
    // Reads every image's pixels; false (logged, unless the decoding was asked to stop) on a
    // damaged file.
    bool slurp();
    bool readImages();
    // Preserve flags, restoring frames and the background from the frame records.
    void finishFrameInfo();
    bool clearsItself(int frame) const;
    bool checkIfCover(int frame, int previous) const;
    void copyFrame(int frame, uint32_t* canvas, int stride) const;

    GifFileType* gif = nullptr;
    int32_t defaultLoopCount = 0;
    uint32_t backgroundColor = 0;
    std::vector<int32_t> frameDelayMs;
    std::vector<uint8_t> preserveFlags;
    std::vector<int32_t> restoringFrame;
    int32_t preservedFrame = -1;
    std::vector<uint32_t> preserveBuffer;
    std::vector<FrameInfo> frames;
    bool framesRead = false;
    // The last reading of the pixels ended because the decoding was asked to stop.
    bool stopped = false;
};
