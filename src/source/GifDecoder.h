#pragma once
// Opens a GIF (a file, or bytes in memory) with giflib and, when asked, reads its frames (delays,
// disposal modes, the loop count) and composes any frame into a full-canvas buffer of 32-bit
// pixels, honouring the disposal rules with a preserve buffer. Pixels are the bytes R, G, B, A in
// memory; transparent is 0. The canvas is the logical screen, rows top first. A GIF read as a
// still picture is its first frame alone, read and drawn a band of rows at a time.
//
// A file is read through giflib's buffered stream, a piece at a time: only ReadFrames holds more
// than one frame's rows (every frame's pixels), the other modes what the file's records say (the
// frames' timing) besides at most one frame.
//
// GIFs are outside input: a logical screen or a frame beyond kMaxSide on a side or kMaxPixels in
// all is refused (with a log line) before any pixel is decoded.
//
// Reading the frames' pixels gives up, quietly, when the reading thread's decoding is asked to stop
// (DecodeStop): between bands of lines, and the decoder holds no file then.
//
// Threading: one thread at a time (the owner of the provider that holds it).

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GifDecoder {
public:
    enum ReadMode {
        ReadHeader = 0,  // the logical screen only
        ReadTiming = 1,  // also every frame's delay, disposal and the loop count; no pixel decoded
        ReadFrames = 2,  // also every frame's pixels, so that frames can be composed
        ReadFirst = 3,   // the first frame's graphic control and pixels, nothing after it
        // Also every frame's pixels decompressed a row at a time and let go: whether the whole
        // file decodes (decodesWhole), in the memory of one row whatever the number of frames.
        ReadCheck = 4,
    };

    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 27;
    // What a still shows where it is transparent: the bytes 255, 255, 255, 0.
    static constexpr uint32_t kStillTransparent = 0x00FFFFFFu;

    // With decodeAll every frame is read (ReadFrames); otherwise only the header.
    GifDecoder(const char* path, bool decodeAll);
    GifDecoder(const char* path, ReadMode mode);
    // The GIF in bytes, which must outlive the decoder; log lines name it "data".
    GifDecoder(const uint8_t* bytes, size_t length, ReadMode mode);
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
    // Every frame's pixels decompressed (ReadFrames or ReadCheck succeeded).
    bool decodesWhole() const { return framesRead || framesChecked; }

    // Brings a canvas that shows previousFrameNr (or nothing, -1) to frameNr. stride in pixels.
    void drawFrame(int frameNr, uint32_t* canvas, int previousFrameNr);
    void drawFrame(int frameNr, uint32_t* canvas, int stride, int previousFrameNr);
    // Rows [top, bottom) of the first frame drawn as a still picture: over its background as
    // drawFrame(0) draws it, but transparent is white of alpha 0 (kStillTransparent) and an index
    // beyond the colour map is transparent black.
    void drawFirstFrameRows(uint32_t* canvas, int stride, int top, int bottom) const;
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

    // Reads what mode asks for, from path or from the bytes.
    void read(ReadMode mode);
    bool open();
    void close();
    // Walks the records without decompressing any image; false (logged) on a damaged file or a
    // frame beyond the size limits.
    bool scanTiming();
    // A graphic control extension's block (its length byte first) into the frame it comes before;
    // a block giflib cannot read leaves it as it is.
    static void takeControl(const GifByteType* block, FrameInfo& into);
    // How much of the images' pixels a reading keeps.
    enum class Pixels {
        First,  // the first image's (and its graphic control into frames); nothing after it is read
        All,    // every image's
        None,   // none: each image is decompressed into one row and let go
    };
    // Reads the images' pixels as keep says; false (logged, unless the decoding was asked to stop)
    // on a damaged file.
    bool slurp(Pixels keep);
    bool readImages(Pixels keep);
    // Preserve flags, restoring frames and the background from the frame records.
    void finishFrameInfo();
    bool clearsItself(int frame) const;
    bool checkIfCover(int frame, int previous) const;
    // Frame's pixels within rows [top, bottom) of the canvas.
    void copyFrame(int frame, uint32_t* canvas, int stride, int top, int bottom, bool asStill) const;
    void fillBackground(uint32_t* canvas, int stride, int top, int bottom, uint32_t color) const;

    // What log lines name: the path, or "data".
    const char* name() const { return bytes == nullptr ? path.c_str() : "data"; }
    // giflib's reader of the bytes in memory.
    static int readBytes(GifFileType* file, GifByteType* into, int count);

    std::string path;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t position = 0;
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
    bool framesChecked = false;
    // Images whose pixels the last reading decompressed.
    int imagesRead = 0;
    // The last reading of the pixels ended because the decoding was asked to stop.
    bool stopped = false;
};
