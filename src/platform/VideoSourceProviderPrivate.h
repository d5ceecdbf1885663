#pragma once
// The FFmpeg side of a VideoSourceProvider: the opened file, its first video and audio streams,
// the video decoder and the two decoded frames it holds (the current one and the one after it,
// whose time bounds the current frame).
//
// Threading: owned by its provider; one thread at a time. While `ahead` lives, its worker thread
// owns the decoder (decoder, format, packet and the reading state) and the converter of the
// frames it decodes, and reads what the reader asked last under a lock; startReader and the
// destructor stop it first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/PictureOrientation.h"
#include "gl/GLTexture.h"
#include "gl/KyPixelData.h"
#include "source/BaseVideoSourceProvider.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace Orrin::Core {

class VideoDecodeAhead;
class VideoFrameConverter;

class VideoSourceProviderPrivate {
public:
    // Container formats a user's media file may be: MP4/MOV (and M4A), Matroska/WebM, ADTS AAC,
    // MP3, WAV, FLAC, Ogg, GIF and single pictures. Anything else (playlists, concatenation lists, network
    // formats) is refused, so that a file can never make the reader open other files or URLs.
    static const char* const kFormatWhitelist;
    // Only local files are read.
    static const char* const kProtocolWhitelist;

    // Opens a user's media file under the whitelists above; false (format null) when refused or
    // unreadable, with why set when the file opened but is refused for what it claims (a WAV chunk
    // or a sample table larger than the file). The caller closes it with avformat_close_input.
    static bool openUserMedia(const std::string& path, AVFormatContext** format, std::string* why = nullptr);
    // How a video stream's frames are shown, from its display matrix (as stored when it has none).
    static PictureOrientation orientationOf(const AVStream* video);
    // The decoder for a video stream's frames: libvpx's for VP8 and VP9 that carry alpha (FFmpeg's
    // own drop it), else FFmpeg's usual one; null when FFmpeg has none. path names the file in
    // the line said when the alpha cannot be read. findByName finds a decoder by its name (null:
    // FFmpeg's lookup; a test gives one that knows no libvpx).
    static const AVCodec* decoderFor(const AVStream* video, const std::string& path,
                                     const AVCodec* (*findByName)(const char*) = nullptr);

    explicit VideoSourceProviderPrivate(const std::string& path);
    ~VideoSourceProviderPrivate();
    VideoSourceProviderPrivate(const VideoSourceProviderPrivate&) = delete;
    VideoSourceProviderPrivate& operator=(const VideoSourceProviderPrivate&) = delete;

    // Opens the file and finds its streams; false when FFmpeg cannot read it.
    bool open();

    // Starts (or restarts) decoding at the key frame at or before startTicks.
    bool startReader(int64_t startTicks);
    // Decodes the next video frame into frame; false at the end of the stream, on a failure that
    // ends reading, or when the thread's decoding is asked to stop (see DecodeStop): then checked
    // before every packet, the reader is given up (stopped set, frames dropped, decoder closed)
    // and the next read starts it again.
    bool decodeFrame(AVFrame* frame, int64_t& pts);
    // At the end of the stream: says once, naming the file, when the last frame lies well before
    // the length the stream states (its last frame then stands for the rest of a clip).
    void noteStreamEnd();
    // The next frame of a forward read: from the decode-ahead worker once aheadFrames is above 0
    // and the reader has stepped forward a few frames in a row, else decoded here.
    bool nextFrame(AVFrame* frame, int64_t& pts);
    // Drops both held frames.
    void dropFrames();
    // The decoding threads a decoder opened now gets (see aheadFrames).
    int wantedDecoderThreads() const;
    // The current frame (or the rectangle crop of it) as packed B, G, R, A rows of width x height
    // (scaled on the way when that is not its size), converted once per frame, size and crop; a
    // frame the worker decoded ahead comes converted as the reader asked last.
    std::shared_ptr<KyPixelData> currentPixels(int width, int height, const BaseVideoSourceProvider::Crop& crop = {});
    // The rectangle crop of the current frame at width x height for a second reader (see
    // VideoSourceProvider::updateCutTexture), on a converter of its own: the two readers' sizes
    // alternate each frame, and one converter would set up its scaler anew at every change.
    // Converted here, never ahead: the worker keeps converting the first reader's pictures (a
    // second picture ahead held 10 MiB more at the export's peak for no time gained).
    std::shared_ptr<KyPixelData> cutPixels(int width, int height, const BaseVideoSourceProvider::Crop& crop);
    // The reader moves to target (ticks): the worker converts ahead only the frames that steps
    // like the reader's last one forward will show.
    void readerMoved(int64_t target);

    double ticksToSeconds(int64_t ticks) const;
    int64_t secondsToTicks(double seconds) const;

    bool readable = true;  // cleared when there is no video track or reading failed
    std::string filePath;
    AVFormatContext* format = nullptr;
    AVStream* videoTrack = nullptr;  // the first video stream that is not a cover picture
    AVStream* audioTrack = nullptr;  // the first audio stream

    AVCodecContext* decoder = nullptr;
    int decoderThreads = 1;  // what the decoder was opened with
    AVPacket* packet = nullptr;
    bool demuxerDone = false;  // the end of the file was met and the decoder is being drained
    bool decoderDone = false;  // the decoder gave its last frame
    bool stopped = false;      // the last decoding was given up when asked to stop (see decodeFrame)
    int64_t lastPts = 0;
    int64_t readerStartTicks = 0;    // where the reader last started
    bool decodedSinceStart = false;  // a frame was decoded since
    int64_t ticksPerFrame = 1;
    // The file's time 0 on the video's timestamps (see mediaStartTime): reads, lengths and the
    // stamps handed out count from it, so a clip whose timestamps start late starts at once.
    int64_t originTicks = 0;

    AVFrame* current = nullptr;
    AVFrame* next = nullptr;
    bool hasCurrent = false;
    bool hasNext = false;  // false with a current frame: the current one is the file's last
    int64_t currentPts = 0;
    int64_t nextPts = 0;

    std::unique_ptr<VideoFrameConverter> converter;  // the reader's
    std::shared_ptr<KyPixelData> pixels;             // the current frame converted, null until asked for
    BaseVideoSourceProvider::Crop pixelsCrop;        // the rectangle pixels shows
    bool sizeWarned = false;
    // A stream that ends before the length it states (a file cut short) is said once.
    std::atomic<bool> earlyEndSaid{false};
    int drawnWidth = 0;  // the size the consumer asked frames for; 0: the stream's
    int drawnHeight = 0;
    BaseVideoSourceProvider::Crop crop;  // the rectangle the texture shows (see setCrop)

    GLTexture texture;     // the provider's own texture
    GLTexture cutTexture;  // and the second reader's (see cutPixels)
    int readerStarts = 0;

    int aheadFrames = 0;      // frames decoded ahead on a worker; 0: none, all decoding on the reader's thread
    int sequentialSteps = 0;  // forward steps since the reader last started
    std::unique_ptr<VideoDecodeAhead> ahead;
    // The worker was stopped while it had decoded past the frames held: the next step forward
    // starts the reader again.
    bool readerLost = false;
    std::atomic<int> convertedAhead{0};  // pictures the worker converted
    int aheadTaken = 0;                  // of those, taken by the reader as they came

private:
    // What the reader converted and where it read last, for the worker's conversions ahead.
    struct AheadWish {
        int width = 0;  // 0: convert nothing ahead
        int height = 0;
        BaseVideoSourceProvider::Crop crop;
        int64_t target = 0;  // ticks
        int64_t step = 0;    // ticks; 0: unknown
    };
    // On the worker: converts a frame it decoded the way the reader asked last, when the reader's
    // steps show it, and attaches the picture to the frame.
    void convertAhead(AVFrame* frame, int64_t pts);
    // The current frame converted by with, as asked.
    std::shared_ptr<KyPixelData> convertCurrent(int width, int height, const BaseVideoSourceProvider::Crop& crop,
                                                VideoFrameConverter& with);

    std::mutex wishMutex;
    AheadWish wish;
    int64_t lastTarget = 0;  // the reader's, ticks
    bool moved = false;
    std::unique_ptr<VideoFrameConverter> aheadConverter;  // the worker's
    std::unique_ptr<VideoFrameConverter> cutConverter;    // the second reader's, made when first asked
};

}  // namespace Orrin::Core
