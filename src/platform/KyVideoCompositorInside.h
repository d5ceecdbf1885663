#pragma once
// The video compositor: one finished video or animated GIF written again as an MP4 file, with its
// frame rate lowered, its size and transform changed, cut to a range, a description tag, RGBA
// watermark pictures laid over chosen ranges (fading in over the frame before a range and out
// over the frame after it) and music clips placed, cut or looped under the picture, mixed with
// the input's own sound at their volumes.
//
// The export decodes the input, draws each frame through the transform at the output size,
// lays the watermarks over it in the order added and encodes it with the sound mix (44,100 Hz
// stereo) through Mp4Writer; the passthrough preset copies the input's streams instead. A video
// at its own rate keeps its frames' own times, each picture written once. With the rate lowered,
// and for a GIF, a frame is written when the picture changes (a new input frame or a watermark's
// opacity) and at the output's last frame time, on the grid of the output frame rate (a GIF's is
// 100 per second, its delays being centiseconds), so a GIF keeps its own frame times. A watermark
// placed wholly outside the frame is said once (a warning) and left out.
//
// The file is written into the SDK's private temporary folder under a name of its own and moved
// over the output path only when complete: a failed export leaves whatever was at the output.
//
// Threading: settings and registrations on one thread before finish(); finish() returns at once
// and runs the export on a thread of the object's own, where the progress and the completion are
// called (the completion once per finish). The destructor waits for a running export.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Orrin::Core {

class CompositorFrameSource;
class SoundFileDecoder;

struct CompositorRange {
    double start = 0;     // seconds
    double duration = 0;  // seconds
};

// (x, y) of the input picture goes to (a x + c y + tx, b x + d y + ty) of the output picture,
// both with the origin at the top left.
struct CompositorTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

struct CompositorWatermark {
    std::string path;           // a picture file, or empty for pixels given
    std::vector<uint8_t> bgra;  // given pixels, B, G, R, A rows top first
    int width = 0, height = 0;  // of the given pixels
    bool placed = false;        // at (x, y) at its own size; otherwise stretched over the frame
    double x = 0, y = 0;
    CompositorRange range;
};

struct CompositorMusicClip {
    std::string path;
    CompositorRange range;  // of the music file
    double start = 0;       // output time
    float volume = 1.0f;
    // A loop's next round: it plays on from the clip before it without a seam.
    bool continues = false;
};

class KyVideoCompositorInside {
public:
    enum Preset { PresetLow = 0, PresetMedium = 1, PresetHighest = 2, PresetPassthrough = 3 };
    using Completion = std::function<void(bool ok)>;
    using Progress = std::function<void(double fraction)>;
    // Test seam: asked before each frame of an attempt (0 the first, 1 the retry); false fails
    // the attempt as a broken writer would.
    using FrameCheck = std::function<bool(int attempt, int64_t frame)>;

    // Clips of 0.1 s or less are never registered.
    static constexpr double kMinClip = 0.1;
    // A file above this many bytes is said to be large (it is read all the same).
    static constexpr int64_t kLargeGifBytes = 20000000;
    // The frame grid of a GIF input.
    static constexpr int kGifFrameRate = 100;

    // Null (logged) when the input is neither a video with a video track nor a readable GIF.
    static std::unique_ptr<KyVideoCompositorInside> create(const std::string& input, const std::string& output);
    ~KyVideoCompositorInside();
    KyVideoCompositorInside(const KyVideoCompositorInside&) = delete;
    KyVideoCompositorInside& operator=(const KyVideoCompositorInside&) = delete;

    // "gif", "tiff", "webp", "png", "jpeg" or empty, from the first bytes of a file.
    static std::string contentTypeWithImageData(const uint8_t* data, size_t size);
    static bool isGifWithImageData(const uint8_t* data, size_t size);

    // Only lowers the rate (a value above 0 and below the current one). A video whose rate is not
    // lowered keeps its own frame times, every picture written once.
    void setOutputFrameRate(int rate);
    void setOutputSize(int width, int height);
    void setOutputTransform(const CompositorTransform& transform);
    void setOutputMetaString(const std::string& text);
    // Scales the whole sound mix (the input's own sound and the music).
    void setOutputVolume(float volume);
    // A range running past the input's end is cut there.
    void setOutputRange(const CompositorRange& range);
    void setSourceVolume(float volume);
    void setNeedRetryWhenSomeError(bool retry) { mRetry = retry; }

    // Watermark ranges are output times; without one a watermark covers the whole output (from
    // 0, also when the input was cut to a range starting later).
    void addWatermark(const std::string& path, const CompositorRange& range);
    void addWatermark(const std::string& path);
    // The picture at its own size with its top left corner at (x, y) of the output.
    void addWatermarkAt(const std::string& path, double x, double y, const CompositorRange& range);
    // Pixels drawn by the host (what a view watermark is), stretched over the frame.
    void addPictureWatermark(std::vector<uint8_t> bgra, int width, int height, const CompositorRange& range);

    // A music file from which no sound can be read is not placed, and the export fails naming it
    // (rather than succeed without the sound asked for).
    void addMusic(const std::string& path, double start, const CompositorRange& range, float volume);
    void addMusic(const std::string& path);
    void addRepeatMusic(const std::string& path, float volume);
    void addRepeatMusic(const std::string& path, const CompositorRange& musicRange, float volume);
    void addRepeatMusic(const std::string& path, const CompositorRange& videoRange, const CompositorRange& musicRange,
                        float volume);
    // A range of the music over a range of the output, looped or once; a duration of 0 or less
    // runs to the end.
    void addMusicOver(const std::string& path, const CompositorRange& videoRange, const CompositorRange& musicRange,
                      float volume, bool loop);

    void setProgressHandler(Progress progress) { mProgress = std::move(progress); }
    void setFrameCheck(FrameCheck check) { mFrameCheck = std::move(check); }
    // Starts the export; false (the completion not called) while one runs.
    bool finish(int presetKind, Completion completion);
    // Stops a running export before its next frame: the completion gets false, failure() says
    // "cancelled" and nothing is written at the output. Any thread.
    void cancel();
    // Waits for the running export, if any.
    void wait();
    // Why the last export failed, as a sentence; empty while none has failed since the last start.
    std::string failure() const;

    bool isGif() const { return mIsGif; }
    int gifWidth() const { return mGifWidth; }
    int gifHeight() const { return mGifHeight; }
    int frameRate() const { return mFrameRate; }
    int renderWidth() const { return mRenderWidth; }
    int renderHeight() const { return mRenderHeight; }
    const CompositorTransform& renderTransform() const { return mTransform; }
    const CompositorRange& timeRange() const { return mTimeRange; }
    CompositorRange wholeOutput() const { return {0, mTimeRange.duration}; }
    float outputVolume() const { return mOutputVolume; }
    const std::vector<float>& sourceVolumes() const { return mSourceVolumes; }
    const std::vector<CompositorMusicClip>& musicClips() const { return mMusic; }
    const std::vector<CompositorWatermark>& watermarks() const { return mWatermarks; }
    bool retry() const { return mRetry; }

    // The encoder's preset and constant rate factor of a preset kind (other kinds are medium).
    static const char* x264Preset(int presetKind);
    static int crf(int presetKind);
    // Opacity of a watermark over range at output time t: 0 before the frame before the range,
    // rising to 1 at its start, 1 through it, 0 one frame after it; 1 throughout when the range
    // is the whole output.
    static double watermarkOpacity(const CompositorRange& range, double outputDuration, int frameRate, double t);
    // Its key times as fractions of the output duration (values 0, 1, 1, 0).
    static std::array<double, 4> watermarkKeyTimes(const CompositorRange& range, double outputDuration, int frameRate);

private:
    KyVideoCompositorInside() = default;
    bool initWithVideo(const std::string& path);
    bool initWithGif(const std::string& path);
    // Seconds of sound in a music file (looked at once per path), or -1 (logged, and the export
    // fails naming it) when none can be read.
    double musicLength(const std::string& path);
    // Whether a clip of the music lasts longer than kMinClip; a warning names the file when not.
    static bool takesClip(const std::string& path, double duration);
    // Rounds of a range of the music back to back from output time `at` over `span` seconds.
    void placeLoop(const std::string& path, double at, double span, const CompositorRange& round, float volume);
    // One export, retried once where asked; whether it succeeded.
    bool run(int presetKind);
    // One export into a new private file, moved over the output on success.
    bool exportOnce(int presetKind, int attempt, bool& canRetry);
    bool encode(int presetKind, int attempt, const std::string& path, bool& canRetry);
    bool copyStreams(const std::string& path);
    // False (the failure said) when a music file added cannot be read now.
    bool musicReadable();
    // Logs why the export fails and keeps the first reason; false.
    bool fail(const std::string& why);
    void report(double fraction);

    std::string mInput;
    std::string mOutput;
    bool mIsGif = false;
    int mGifWidth = 0;
    int mGifHeight = 0;
    bool mHasAudio = false;
    bool mRetry = false;
    bool mRateLowered = false;
    std::atomic<bool> mCancelled{false};
    std::set<size_t> mOutsideWarned;  // watermarks said to lie outside the frame
    float mOutputVolume = 1.0f;
    int mFrameRate = 0;
    int mRenderWidth = 0;
    int mRenderHeight = 0;
    CompositorTransform mTransform;
    CompositorRange mTimeRange;
    std::string mMetaString;
    bool mHasMeta = false;
    std::vector<float> mSourceVolumes;
    std::vector<CompositorWatermark> mWatermarks;
    std::vector<CompositorMusicClip> mMusic;
    std::map<std::string, double> mMusicLengths;
    // The music files opened to measure them, each handed to the first clip of its file, so that
    // the export reads the file on the same open.
    std::map<std::string, std::shared_ptr<SoundFileDecoder>> mMusicDecoders;
    std::string mMusicProblem;
    mutable std::mutex mFailureMutex;
    std::string mFailure;
    Progress mProgress;
    FrameCheck mFrameCheck;
    // Held by the export's thread too, which clears it after the completion (which may have
    // destroyed the compositor).
    std::shared_ptr<std::atomic<bool>> mRunning = std::make_shared<std::atomic<bool>>(false);
    std::thread mThread;
};

}  // namespace Orrin::Core
