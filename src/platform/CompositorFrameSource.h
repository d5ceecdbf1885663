#pragma once
// The pictures of a video compositor's input in presentation order, each with its time in
// seconds from the input's start: a video file's first video track decoded by FFmpeg, or an
// animated GIF's frames decoded by giflib one by one as they are asked for (memory does not grow
// with their number), composed and shown for their delays. Pixels are B, G, R, A rows, top row
// first, opaque.
//
// A GIF frame's delay below kMinGifDelay (0 and 1 centisecond, which no viewer honours) counts as
// kShortGifDelay, so that no two frames share a time and a GIF never lasts 0 s; gifTiming and the
// frames use the same rule.
//
// Threading: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/PictureOrientation.h"

struct SwsContext;

namespace Orrin::Core {

class CompositorFrameSource {
public:
    static constexpr double kMinGifDelay = 0.02;
    static constexpr double kShortGifDelay = 0.1;

    struct Info {
        int width = 0;
        int height = 0;
        double frameRate = 0;  // nominal frames per second of a video; 0 for a GIF
        double duration = 0;   // seconds
        bool hasAudio = false;
        PictureOrientation orientation;  // how the stored picture is shown (turned, mirrored)
        // Ticks a second of a video's timestamps (its track's own clock where that is a whole
        // number of ticks a second, else 90,000); 0 for a GIF.
        int timeBase = 0;
    };
    struct GifTiming {
        int width = 0;
        int height = 0;
        std::vector<double> delays;  // seconds, after the rule above
        double duration = 0;
    };

    virtual ~CompositorFrameSource();

    // Null when the file has no readable video track.
    static std::unique_ptr<CompositorFrameSource> openVideo(const std::string& path);
    // Null when the GIF cannot be read or lies beyond the GIF decoder's size limits.
    static std::unique_ptr<CompositorFrameSource> openGif(const std::string& path);
    // The GIF's size and delays without decoding any pixel; false as openGif.
    static bool gifTiming(const std::string& path, GifTiming& timing);
    // The delay the frames of a GIF are shown for, from the delay stored in the file.
    static double gifDelay(int32_t storedMilliseconds);

    const Info& info() const { return mInfo; }
    // Reading starts again at the last picture shown at `seconds` or before it.
    virtual bool seek(double seconds) = 0;
    // The next picture and its time; false at the end (or when decoding fails).
    virtual bool next(std::vector<uint8_t>& bgra, double& seconds) = 0;
    // Whether reading stopped at a damaged picture rather than at the end (said for a GIF).
    virtual bool failed() const { return false; }

    // A GIF's pictures are composed on one canvas the source holds, and their times are known
    // before any is composed: they can be read in place, without a copy and without reading a
    // picture ahead to learn its time. Only where readsInPlace():
    virtual bool readsInPlace() const { return false; }
    // the time of the picture nextInPlace gives next, without reading it; false at the end;
    virtual bool nextTime(double&) const { return false; }
    // the next picture (as next gives it) in the source's own memory, valid until the next read
    // or seek; null at the end or when decoding fails.
    virtual const uint8_t* nextInPlace(double&) { return nullptr; }

    // Where nothing is drawn over a video's pictures they are best kept in the decoder's own
    // Y'CbCr: a trip through 8-bit RGB clips what lies outside its gamut (compression leaves
    // such values at every sharp colour edge) and loses chroma detail.
    //
    // The even size within the picture (width & ~1, height & ~1): the size of its planes below.
    int planeWidth() const { return mInfo.width & ~1; }
    int planeHeight() const { return mInfo.height & ~1; }
    // The next picture as I420 planes of the plane size (Mp4PixelFormat::I420: 8-bit, limited
    // range, 4:2:0, packed), the decoded values unchanged when the video is stored so (other
    // formats and ranges are converted, keeping the matrix); false at the end, when decoding
    // fails, and always for a GIF.
    virtual bool nextI420(std::vector<uint8_t>& i420, double& seconds);
    // I420 planes of the plane size as B, G, R, A rows: each chroma sample is spread unchanged over
    // the 2 x 2 pixels it covers, so the writer's conversion back gives the same planes again.
    bool i420ToBgra(const std::vector<uint8_t>& i420, std::vector<uint8_t>& bgra);

protected:
    Info mInfo;

private:
    SwsContext* mToBgra = nullptr;
};

}  // namespace Orrin::Core
