#pragma once
// The media tools "watermark and music overlay" and "GIF to video": one finished video or
// animated GIF written again as an MP4 file with its frame rate lowered, its size and transform
// changed, cut to a range, a description tag, watermark pictures over chosen ranges and music
// placed, cut or looped under it.
//
// The output file appears only when an export completes (it is written privately first): a
// failed export leaves whatever was at the output path. With the retry asked for, an export that
// fails while running is made once more from the start, keeping the watermarks, the sound and
// the description.
//
// Threading: set up and register on one thread, then finish(); the progress and the completion
// arrive on the compositor's own thread, never on the SDK's main queue. The destructor waits for
// a running export.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/KyImage.h>
#include <kysdk/api/KyMediaComposition.h>

namespace Orrin::Core {
class KyVideoCompositorInside;
}

class KY_API KyVideoCompositor {
public:
    // Preset kinds of finish: the quality of the encoding, or a copy of the input's streams.
    enum Preset { PresetLow = 0, PresetMedium = 1, PresetHighest = 2, PresetPassthrough = 3 };

    // Null when the input is neither a video with a picture track nor a readable GIF (a picture
    // file logs "file type error").
    static std::unique_ptr<KyVideoCompositor> create(const std::string& input, const std::string& output);
    ~KyVideoCompositor();
    KyVideoCompositor(const KyVideoCompositor&) = delete;
    KyVideoCompositor& operator=(const KyVideoCompositor&) = delete;

    // "gif", "tiff", "webp", "png", "jpeg" or empty, from a file's first bytes.
    static std::string contentTypeWithImageData(const std::vector<uint8_t>& data);
    static bool isGifWithImageData(const std::vector<uint8_t>& data);

    // Lowers the frame rate only; other values change nothing.
    void setOutputFrameRate(int rate);
    // Pixels; odd sides are made one smaller for the encoder.
    void setOutputSize(const KySize& size);
    void setOutputTransform(const KyAffineTransform& transform);
    // Written as the file's "description" tag.
    void setOutputMetaString(const std::string& text);
    // Scales the whole sound of the output.
    void setOutputVolume(float volume);
    // Seconds of the input; a range past the input's end is cut there.
    void setOutputRange(const KyTimeRange& range);
    // The input's own sound; 0 or less leaves it out.
    void setSourceVolume(float volume);
    void setNeedRetryWhenSomeError(bool retry);

    // A picture file stretched over the frame for the range (output seconds, 0 being the first
    // frame of the output), or the whole output.
    void addWatermark(const std::string& path, const KyTimeRange& range);
    void addWatermark(const std::string& path);
    // A picture file at its own pixel size, its top left corner at the point.
    void addWatermarkAt(const std::string& path, const KyPoint& at, const KyTimeRange& range);
    // A picture the host drew (what a view watermark shows), stretched over the frame.
    void addViewWatermark(const KyImage& picture, const KyTimeRange& range);
    void addViewWatermark(const KyImage& picture);

    // Music files are read when added: one from which no sound can be read is not placed, and the
    // export then fails with the reason in failure() instead of succeeding without that sound.
    //
    // A range of the music placed at an output time; clips of kMinMusicClip or less are not taken
    // (a warning in the log names the file).
    static constexpr double kMinMusicClip = 0.1;
    void addMusic(const std::string& path, double start, const KyTimeRange& range, float volume);
    void addMusic(const std::string& path);
    // The whole music (or a range of it) repeated over the output.
    void addRepeatMusic(const std::string& path, float volume);
    void addRepeatMusicRange(const std::string& path, const KyTimeRange& musicRange, float volume);
    void addRepeatMusicOver(const std::string& path, const KyTimeRange& videoRange, const KyTimeRange& musicRange,
                            float volume);
    // A range of the music over a range of the output, looped or once; a duration of 0 or less
    // runs to the end.
    void addMusicOver(const std::string& path, const KyTimeRange& videoRange, const KyTimeRange& musicRange,
                      float volume, bool loop);

    // Fractions from 0 to 1 while an export runs.
    void setProgressHandler(std::function<void(double)> progress);
    // Starts the export; the handler gets true once the output file is complete. False (the
    // handler not called) while an export runs.
    bool finish(int preset, std::function<void(bool)> handler);
    // Stops a running export before its next frame, from any thread: the handler gets false,
    // failure() says "cancelled" and nothing is written at the output.
    void cancel();
    // Waits for a running export.
    void wait();
    // Why the last export failed ("no sound can be read from the music m.wav"); empty while none
    // has failed.
    std::string failure() const;

    bool isGif() const;
    KySize gifSize() const;
    KySize outputSize() const;
    int frameRate() const;
    KyTimeRange outputRange() const;

private:
    explicit KyVideoCompositor(std::unique_ptr<Orrin::Core::KyVideoCompositorInside> inside);
    std::unique_ptr<Orrin::Core::KyVideoCompositorInside> mInside;
};
