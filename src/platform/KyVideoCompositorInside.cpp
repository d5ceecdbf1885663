#include "platform/KyVideoCompositorInside.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>

#include "audio/MediaStartTime.h"
#include "foundation/CoreLog.h"
#include "foundation/Semaphore.h"
#include "foundation/TempFolder.h"
#include "platform/AudioClipMixer.h"
#include "platform/CompositorFrameSource.h"
#include "platform/FileMover.h"
#include "platform/Mp4Writer.h"
#include "platform/SoundFileDecoder.h"
#include "platform/VideoSourceProviderPrivate.h"
#include "source/ImageLoader.h"

namespace Orrin::Core {

namespace {

constexpr double kEpsilon = 1e-9;
// Sound frames mixed and handed to the writer at a time.
constexpr int kSoundBlock = 1024;

void removeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// A watermark ready to lay over frames: its pixels at the size it is drawn and where.
struct PreparedWatermark {
    std::vector<uint8_t> bgra;
    int x = 0, y = 0, width = 0, height = 0;
    CompositorRange range;
};

bool scalePicture(const uint8_t* bgra, int width, int height, int toWidth, int toHeight, std::vector<uint8_t>& out) {
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, toWidth, toHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr);
    if (!scaler) return false;
    // swscale may store a little past the last row of a packed picture.
    out.assign(static_cast<size_t>(toWidth) * toHeight * 4 + 256, 0);
    const uint8_t* source[4] = {bgra, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {width * 4, 0, 0, 0};
    uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {toWidth * 4, 0, 0, 0};
    const int rows = sws_scale(scaler, source, sourceStride, 0, height, target, targetStride);
    sws_freeContext(scaler);
    out.resize(static_cast<size_t>(toWidth) * toHeight * 4);
    return rows == toHeight;
}

bool prepareWatermark(const CompositorWatermark& mark, int width, int height, PreparedWatermark& out) {
    std::vector<uint8_t> pixels;
    int w = mark.width, h = mark.height;
    if (!mark.path.empty()) {
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* data = ImageLoader::instance()->load(mark.path, w, h, format, bottomUp);
        if (!data) return false;
        const size_t row = static_cast<size_t>(w) * 4;
        pixels.resize(row * h);
        for (int y = 0; y < h; ++y) {
            std::memcpy(pixels.data() + row * y, data + row * (bottomUp ? h - 1 - y : y), row);
        }
        std::free(data);
    } else {
        pixels = mark.bgra;
    }
    if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h * 4) return false;
    out.range = mark.range;
    if (mark.placed) {
        out.bgra = std::move(pixels);
        out.x = static_cast<int>(std::lround(mark.x));
        out.y = static_cast<int>(std::lround(mark.y));
        out.width = w;
        out.height = h;
        return true;
    }
    // A watermark without a place covers the whole frame, stretched.
    out.width = width;
    out.height = height;
    if (w == width && h == height) {
        out.bgra = std::move(pixels);
        return true;
    }
    return scalePicture(pixels.data(), w, h, width, height, out.bgra);
}

// Draws the input picture through the transform into the output picture; what the transform
// leaves uncovered is black.
void drawTransformed(const uint8_t* in, int inWidth, int inHeight, const CompositorTransform& t,
                     std::vector<uint8_t>& out, int width, int height) {
    if (t.isIdentity() && inWidth == width && inHeight == height) {
        std::memcpy(out.data(), in, out.size());
        return;
    }
    if (t.isIdentity() && inWidth > 0 && inHeight > 0 && width <= std::max(inWidth, 2) &&
        height <= std::max(inHeight, 2)) {
        // The picture as it is, cut to the frame's even size or widened to the encoder's least
        // size (2 x 2) by repeating its last column and row: a 1-pixel picture keeps its colour
        // instead of being averaged with black in the chroma.
        for (int y = 0; y < height; ++y) {
            const uint8_t* source = in + static_cast<size_t>(std::min(y, inHeight - 1)) * inWidth * 4;
            uint8_t* row = out.data() + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                std::memcpy(row + static_cast<size_t>(x) * 4,
                            source + static_cast<size_t>(std::min(x, inWidth - 1)) * 4, 4);
            }
        }
        return;
    }
    const double det = t.a * t.d - t.b * t.c;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
            if (std::fabs(det) < kEpsilon) continue;
            // The centre of the output pixel, taken back into the input picture.
            const double X = x + 0.5 - t.tx, Y = y + 0.5 - t.ty;
            const double sx = (t.d * X - t.c * Y) / det;
            const double sy = (-t.b * X + t.a * Y) / det;
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            if (ix < 0 || iy < 0 || ix >= inWidth || iy >= inHeight) continue;
            std::memcpy(p, in + (static_cast<size_t>(iy) * inWidth + ix) * 4, 4);
        }
    }
}

void overlay(const PreparedWatermark& mark, double opacity, std::vector<uint8_t>& frame, int width, int height) {
    const int x0 = std::max(mark.x, 0), y0 = std::max(mark.y, 0);
    const int x1 = std::min(mark.x + mark.width, width), y1 = std::min(mark.y + mark.height, height);
    const int alphaScale = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = mark.bgra.data() + (static_cast<size_t>(y - mark.y) * mark.width + (x0 - mark.x)) * 4;
        uint8_t* d = frame.data() + (static_cast<size_t>(y) * width + x0) * 4;
        for (int x = x0; x < x1; ++x, s += 4, d += 4) {
            const int a = s[3] * alphaScale;  // 0 .. 255 × 256
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 * 256 - a)) / (255 * 256));
        }
    }
}

}  // namespace

std::unique_ptr<KyVideoCompositorInside> KyVideoCompositorInside::create(const std::string& input,
                                                                         const std::string& output) {
    std::unique_ptr<KyVideoCompositorInside> compositor(new KyVideoCompositorInside());
    // The output path is left alone until an export has completed a file for it.
    compositor->mOutput = output;
    uint8_t head[12] = {};
    size_t headSize = 0;
    if (std::FILE* file = std::fopen(input.c_str(), "rb")) {
        headSize = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    // Pictures go no further than the sniffing; only a file that is not one reaches FFmpeg.
    const std::string type = contentTypeWithImageData(head, headSize);
    if (type.empty() && compositor->initWithVideo(input)) return compositor;
    WYLogInfo("file has no video track");
    if (!compositor->initWithGif(input)) return nullptr;
    return compositor;
}

KyVideoCompositorInside::~KyVideoCompositorInside() {
    // A completion that lets go of its compositor is running on the export's own thread.
    if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id()) mThread.detach();
    wait();
}

std::string KyVideoCompositorInside::contentTypeWithImageData(const uint8_t* data, size_t size) {
    if (!data || size == 0) return "";
    switch (data[0]) {
        case 0x47:
            return "gif";
        case 0x49:
        case 0x4D:
            return "tiff";
        case 0x52:
            if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
                return "webp";
            }
            return "";
        case 0x89:
            return "png";
        case 0xFF:
            return "jpeg";
        default:
            return "";
    }
}

bool KyVideoCompositorInside::isGifWithImageData(const uint8_t* data, size_t size) {
    return contentTypeWithImageData(data, size) == "gif";
}

bool KyVideoCompositorInside::initWithVideo(const std::string& path) {
    mOutputVolume = 1.0f;
    mInput = path;
    std::unique_ptr<CompositorFrameSource> source = CompositorFrameSource::openVideo(path);
    if (!source) return false;
    const CompositorFrameSource::Info& info = source->info();
    mHasAudio = info.hasAudio;
    mSourceVolumes.assign(mHasAudio ? 1 : 0, 1.0f);
    const bool turned = info.orientation.swapsSides();
    if (mRenderWidth == mGifWidth && mRenderHeight == mGifHeight) {
        // A picture shown turned by a quarter is as wide as the stored one is high.
        mRenderWidth = turned ? info.height : info.width;
        mRenderHeight = turned ? info.width : info.height;
    }
    mFrameRate = static_cast<int>(std::ceil(info.frameRate - kEpsilon));
    if (mTransform.isIdentity()) {
        // The display matrix's turn and mirror, moved so that the shown picture starts at (0, 0).
        int a = 1, b = 0, c = 0, d = 1;
        info.orientation.matrix(a, b, c, d);
        const double w = info.width, h = info.height;
        const double tx = (a < 0 ? w : 0) + (c < 0 ? h : 0), ty = (b < 0 ? w : 0) + (d < 0 ? h : 0);
        mTransform = {
            static_cast<double>(a), static_cast<double>(b), static_cast<double>(c), static_cast<double>(d), tx, ty};
    }
    mTimeRange = {0, info.duration};
    return true;
}

bool KyVideoCompositorInside::initWithGif(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_size > kLargeGifBytes) WYLogWarn("gif is too large");
    uint8_t head[12] = {};
    size_t headSize = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        headSize = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    if (!isGifWithImageData(head, headSize)) {
        WYLogWarn("file type error");
        return false;
    }
    // The decoder refuses a GIF beyond its size limits before any pixel is decoded.
    CompositorFrameSource::GifTiming timing;
    if (!CompositorFrameSource::gifTiming(path, timing)) {
        WYLogWarn("KyVideoCompositor: %s cannot be read as a GIF", path.c_str());
        return false;
    }
    mInput = path;
    mGifWidth = mRenderWidth = timing.width;
    mGifHeight = mRenderHeight = timing.height;
    mTimeRange = {0, std::trunc(timing.duration * 1000000.0) / 1000000.0};
    mIsGif = true;
    return true;
}

void KyVideoCompositorInside::setOutputFrameRate(int rate) {
    if (rate > 0 && rate < mFrameRate) {
        mFrameRate = rate;
        mRateLowered = true;
    }
}

void KyVideoCompositorInside::setOutputSize(int width, int height) {
    mRenderWidth = width;
    mRenderHeight = height;
}

void KyVideoCompositorInside::setOutputTransform(const CompositorTransform& transform) { mTransform = transform; }

void KyVideoCompositorInside::setOutputMetaString(const std::string& text) {
    mMetaString = text;
    mHasMeta = true;
}

void KyVideoCompositorInside::setOutputVolume(float volume) { mOutputVolume = volume; }

void KyVideoCompositorInside::setOutputRange(const CompositorRange& range) {
    CompositorRange cut = range;
    if (cut.start + cut.duration > mTimeRange.duration + kEpsilon) cut.duration = mTimeRange.duration - cut.start;
    mTimeRange = cut;
}

void KyVideoCompositorInside::setSourceVolume(float volume) {
    std::fill(mSourceVolumes.begin(), mSourceVolumes.end(), volume);
}

void KyVideoCompositorInside::addWatermark(const std::string& path, const CompositorRange& range) {
    CompositorWatermark mark;
    mark.path = path;
    mark.range = range;
    mWatermarks.push_back(std::move(mark));
}

void KyVideoCompositorInside::addWatermark(const std::string& path) { addWatermark(path, wholeOutput()); }

void KyVideoCompositorInside::addWatermarkAt(const std::string& path, double x, double y,
                                             const CompositorRange& range) {
    addWatermark(path, range);
    mWatermarks.back().placed = true;
    mWatermarks.back().x = x;
    mWatermarks.back().y = y;
}

void KyVideoCompositorInside::addPictureWatermark(std::vector<uint8_t> bgra, int width, int height,
                                                  const CompositorRange& range) {
    CompositorWatermark mark;
    mark.bgra = std::move(bgra);
    mark.width = width;
    mark.height = height;
    mark.range = range;
    mWatermarks.push_back(std::move(mark));
}

double KyVideoCompositorInside::musicLength(const std::string& path) {
    if (const auto known = mMusicLengths.find(path); known != mMusicLengths.end()) return known->second;
    // Measured as the mix decodes it, so that a loop's rounds are the sound's exact length.
    auto decoder = std::make_shared<SoundFileDecoder>(path, Orrin::Audio::SoundPlacement::File);
    const double length = decoder->valid() ? static_cast<double>(decoder->length()) / decoder->sampleRate() : -1;
    mMusicLengths[path] = length;
    if (length > 0) mMusicDecoders[path] = std::move(decoder);
    if (length <= 0) {
        // The export fails rather than leave out sound the host asked for.
        WYLogError("KyVideoCompositor: no sound can be read from the music %s", path.c_str());
        if (mMusicProblem.empty()) mMusicProblem = "no sound can be read from the music " + path;
    }
    return length;
}

bool KyVideoCompositorInside::takesClip(const std::string& path, double duration) {
    if (duration > kMinClip + kEpsilon) return true;
    // Not taken, as such short clips never are; said, so that a short music is not lost unnoticed.
    WYLogWarn("KyVideoCompositor: the music %s is not taken: its clip of %.3f s is not longer than %.1f s",
              path.c_str(), duration, kMinClip);
    return false;
}

void KyVideoCompositorInside::addMusic(const std::string& path, double start, const CompositorRange& range,
                                       float volume) {
    if (!takesClip(path, range.duration) || musicLength(path) <= 0) return;
    mMusic.push_back({path, range, start, volume});
}

void KyVideoCompositorInside::addMusic(const std::string& path) { addMusic(path, 0, mTimeRange, 1.0f); }

void KyVideoCompositorInside::placeLoop(const std::string& path, double at, double span, const CompositorRange& round,
                                        float volume) {
    const size_t first = mMusic.size();
    addMusic(path, at, {round.start, std::min(round.duration, span)}, volume);
    if (mMusic.size() == first) return;
    // The rounds after the first play on from it, the last one cut where the span ends, however
    // short: the music lasts exactly as long as the span.
    for (double t = round.duration; t < span - 1e-6; t += round.duration) {
        CompositorMusicClip next{path, {round.start, std::min(round.duration, span - t)}, at + t, volume};
        next.continues = true;
        mMusic.push_back(std::move(next));
    }
}

void KyVideoCompositorInside::addRepeatMusic(const std::string& path, float volume) {
    const double length = musicLength(path);
    if (length <= 0) return;
    addRepeatMusic(path, CompositorRange{0, length}, volume);
}

void KyVideoCompositorInside::addRepeatMusic(const std::string& path, const CompositorRange& musicRange, float volume) {
    if (!takesClip(path, musicRange.duration) || musicLength(path) <= 0) return;
    const double total = mTimeRange.duration;
    if (musicRange.duration < total - kEpsilon) {
        placeLoop(path, 0, total, musicRange, volume);
    } else {
        addMusic(path, 0, musicRange, volume);
    }
}

void KyVideoCompositorInside::addRepeatMusic(const std::string& path, const CompositorRange& videoRange,
                                             const CompositorRange& musicRange, float volume) {
    if (takesClip(path, musicRange.duration)) addMusicOver(path, videoRange, musicRange, volume, true);
}

void KyVideoCompositorInside::addMusicOver(const std::string& path, const CompositorRange& videoRange,
                                           const CompositorRange& musicRange, float volume, bool loop) {
    const double length = musicLength(path);
    if (length <= 0) return;
    CompositorRange music = musicRange;
    // Lengths are kept to the sample: a loop's rounds follow each other with nothing lost between.
    double a = length - music.start;
    if (music.duration > 0) a = std::min(a, music.duration);
    double b = mTimeRange.duration - videoRange.start;
    if (videoRange.duration > 0) b = std::min(b, videoRange.duration);
    if (a < b) {
        if (loop) {
            placeLoop(path, videoRange.start, b, {music.start, a}, volume);
        } else {
            addMusic(path, videoRange.start, {music.start, a}, volume);
        }
    } else {
        music.duration = b;
        addMusic(path, videoRange.start, music, volume);
    }
}

const char* KyVideoCompositorInside::x264Preset(int presetKind) {
    switch (presetKind) {
        case PresetLow:
            return "veryfast";
        case PresetHighest:
        case PresetPassthrough:
            return "medium";
        default:
            return "fast";
    }
}

int KyVideoCompositorInside::crf(int presetKind) {
    switch (presetKind) {
        case PresetLow:
            return 28;
        case PresetHighest:
        case PresetPassthrough:
            return 18;
        default:
            return 23;
    }
}

std::array<double, 4> KyVideoCompositorInside::watermarkKeyTimes(const CompositorRange& range, double outputDuration,
                                                                 int frameRate) {
    double duration = range.duration;
    if (range.start + duration > outputDuration) duration = outputDuration - range.start;
    const double frame = 1.0 / static_cast<double>(static_cast<float>(frameRate));
    const double s = range.start, e = range.start + duration;
    return {(s - frame) / outputDuration, s / outputDuration, e / outputDuration, (e + frame) / outputDuration};
}

double KyVideoCompositorInside::watermarkOpacity(const CompositorRange& range, double outputDuration, int frameRate,
                                                 double t) {
    if (std::fabs(range.start) < kEpsilon && std::fabs(range.duration - outputDuration) < kEpsilon) return 1.0;
    if (outputDuration <= 0 || frameRate <= 0) return 0.0;
    const std::array<double, 4> keys = watermarkKeyTimes(range, outputDuration, frameRate);
    const double f = t / outputDuration;
    if (f <= keys[0] || f >= keys[3]) return 0.0;
    if (f < keys[1]) return (f - keys[0]) / (keys[1] - keys[0]);
    if (f <= keys[2]) return 1.0;
    return (keys[3] - f) / (keys[3] - keys[2]);
}

bool KyVideoCompositorInside::finish(int presetKind, Completion completion) {
    if (mRunning->exchange(true)) return false;
    mCancelled = false;
    if (mThread.joinable()) mThread.join();
    // The thread starts its work once mThread holds it: a completion that destroys the compositor
    // reads mThread (to let its own thread go), which must not race with this assignment.
    std::promise<void> held;
    mThread = std::thread(
        [this, presetKind, running = mRunning, completion = std::move(completion), holding = held.get_future()] {
            holding.wait();
            const bool ok = run(presetKind);
            // The completion may let go of the compositor: nothing of it is touched after it returns
            // (the running flag is shared with this thread).
            if (completion) completion(ok);
            *running = false;
        });
    held.set_value();
    return true;
}

void KyVideoCompositorInside::cancel() { mCancelled = true; }

void KyVideoCompositorInside::wait() {
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void KyVideoCompositorInside::report(double fraction) {
    if (mProgress) mProgress(std::clamp(fraction, 0.0, 1.0));
}

bool KyVideoCompositorInside::run(int presetKind) {
    {
        std::lock_guard<std::mutex> lock(mFailureMutex);
        mFailure.clear();
    }
    bool canRetry = false;
    bool ok = exportOnce(presetKind, 0, canRetry);
    if (!ok && canRetry && mRetry) {
        mRetry = false;
        WYLogInfo(
            "KyVideoCompositor: the export failed; retrying once with the watermarks, the sound and the "
            "description kept");
        ok = exportOnce(presetKind, 1, canRetry);
    }
    if (ok) report(1.0);
    if (!ok) {
        // A cause logged along the way (a read or write error) names itself there.
        std::lock_guard<std::mutex> lock(mFailureMutex);
        if (mFailure.empty()) mFailure = "the export of " + mInput + " failed";
    }
    return ok;
}

bool KyVideoCompositorInside::exportOnce(int presetKind, int attempt, bool& canRetry) {
    canRetry = false;
    // Beside the output, so that it becomes the output by a rename on its own disk.
    std::string temporary = TempFolder::createFileBeside(mOutput);
    if (temporary.empty()) temporary = TempFolder::createFile(".mp4");
    if (temporary.empty()) return false;
    const bool ok = presetKind == PresetPassthrough && !mIsGif ? copyStreams(temporary)
                                                               : encode(presetKind, attempt, temporary, canRetry);
    if (!ok) {
        removeQuietly(temporary);
        return false;
    }
    std::string why;
    if (!FileMover::moveFile(temporary, mOutput, &why)) {
        WYLogError("KyVideoCompositor: cannot write %s: %s", mOutput.c_str(), why.c_str());
        removeQuietly(temporary);
        return false;
    }
    return true;
}

bool KyVideoCompositorInside::musicReadable() {
    if (!mMusicProblem.empty()) return fail(mMusicProblem);
    // Opened again before any work when a file has changed since it was added (or its open was
    // handed to an export before).
    std::vector<std::string> opened;
    for (const CompositorMusicClip& music : mMusic) {
        if (std::find(opened.begin(), opened.end(), music.path) != opened.end()) continue;
        opened.push_back(music.path);
        std::shared_ptr<SoundFileDecoder>& decoder = mMusicDecoders[music.path];
        if (!decoder || !decoder->valid() || !decoder->fileUnchanged()) {
            decoder = std::make_shared<SoundFileDecoder>(music.path, Orrin::Audio::SoundPlacement::File);
            if (!decoder->valid()) return fail("no sound can be read from the music " + music.path);
        }
        // Known from its count: the decoder refuses the music from some point to its end.
        if (decoder->lostSound()) return fail(decoder->lostText());
    }
    return true;
}

bool KyVideoCompositorInside::fail(const std::string& why) {
    WYLogError("KyVideoCompositor: %s", why.c_str());
    std::lock_guard<std::mutex> lock(mFailureMutex);
    if (mFailure.empty()) mFailure = why;
    return false;
}

std::string KyVideoCompositorInside::failure() const {
    std::lock_guard<std::mutex> lock(mFailureMutex);
    return mFailure;
}

bool KyVideoCompositorInside::encode(int presetKind, int attempt, const std::string& path, bool& canRetry) {
    if (!musicReadable()) return false;
    const int rate = mIsGif ? kGifFrameRate : mFrameRate > 0 ? mFrameRate : 30;
    const double total = mTimeRange.duration;
    // The encoder takes even sizes only: an odd size loses its last column or row, and a picture
    // one pixel wide or high is widened to two by repeating it (a 1x1 GIF is a valid picture).
    const int width = std::max(2, mRenderWidth & ~1), height = std::max(2, mRenderHeight & ~1);
    if (total <= 0 || mRenderWidth < 1 || mRenderHeight < 1) {
        WYLogError("KyVideoCompositor: nothing to export (%.3f s at %dx%d)", total, mRenderWidth, mRenderHeight);
        return false;
    }
    std::unique_ptr<CompositorFrameSource> source =
        mIsGif ? CompositorFrameSource::openGif(mInput) : CompositorFrameSource::openVideo(mInput);
    if (!source || !source->seek(mTimeRange.start)) {
        WYLogError("KyVideoCompositor: read error %s", mInput.c_str());
        return false;
    }
    const int inWidth = source->info().width, inHeight = source->info().height;

    std::vector<PreparedWatermark> marks;
    for (const CompositorWatermark& mark : mWatermarks) {
        PreparedWatermark prepared;
        // A picture that cannot be read leaves its watermark invisible.
        if (!prepareWatermark(mark, width, height, prepared)) continue;
        if (prepared.x >= width || prepared.y >= height || prepared.x + prepared.width <= 0 ||
            prepared.y + prepared.height <= 0) {
            // Nothing of it can be seen: most likely a place meant for another size of video.
            const size_t index = static_cast<size_t>(&mark - mWatermarks.data());
            if (mOutsideWarned.insert(index).second) {
                WYLogWarn("KyVideoCompositor: the watermark %s at (%d, %d), %dx%d, lies wholly outside the %dx%d frame",
                          mark.path.empty() ? "picture" : mark.path.c_str(), prepared.x, prepared.y, prepared.width,
                          prepared.height, width, height);
            }
            continue;
        }
        marks.push_back(std::move(prepared));
    }

    std::vector<AudioClip> clips;
    if (mHasAudio && !mIsGif && !mSourceVolumes.empty() && mSourceVolumes[0] > 0) {
        clips.push_back({mInput, mTimeRange.start, total, 0, mSourceVolumes[0]});
    }
    bool looping = false;  // the last clip placed is a loop the next round may join
    for (const CompositorMusicClip& music : mMusic) {
        double duration = music.range.duration;
        if (music.start + duration > total) duration = total - music.start;
        if (duration <= 0) {
            looping = false;
            continue;
        }
        if (music.continues && looping) {
            // One voice plays the whole loop: its rounds meet at the sample.
            AudioClip& loop = clips.back();
            loop.loopFor = music.start + duration - loop.outputStart;
            continue;
        }
        clips.push_back({music.path, music.range.start, duration, music.start, music.volume});
        // Music is a sound of its own: a video file used as music keeps what lies before its picture.
        clips.back().placement = Orrin::Audio::SoundPlacement::File;
        // The first clip of a file reads it on the open that measured it.
        if (const auto kept = mMusicDecoders.find(music.path); kept != mMusicDecoders.end()) {
            clips.back().decoder = std::move(kept->second);
            mMusicDecoders.erase(kept);
        }
        if (music.continues || (&music != &mMusic.back() && (&music + 1)->continues)) {
            clips.back().loopFor = duration;
            looping = true;
        } else {
            looping = false;
        }
    }

    // A video at its own rate keeps its own frame times; a rate lowered (and a GIF's centisecond
    // delays) puts the frames on that rate's grid.
    const bool sourceTiming = !mIsGif && !mRateLowered && source->info().timeBase > 0;
    Mp4WriterSettings settings;
    settings.exporter = Mp4Exporter::VideoCompositor;
    settings.path = path;
    settings.width = width;
    settings.height = height;
    settings.frameRate = sourceTiming && source->info().frameRate > 0 ? source->info().frameRate : rate;
    if (sourceTiming) settings.timeBase = source->info().timeBase;
    settings.x264Preset = x264Preset(presetKind);
    settings.crf = crf(presetKind);
    if (mHasMeta) settings.description = mMetaString;
    settings.audioChannels = clips.empty() ? 0 : AudioClipMixer::kChannels;
    settings.audioSampleRate = AudioClipMixer::kSampleRate;
    // A queued frame is a copy: frames of many megapixels (a 4096x4096 GIF's are 64 MiB) keep fewer
    // of them waiting; they wait for the encoder, not for the copies.
    constexpr size_t kQueueBytes = size_t(64) << 20;
    settings.queueCapacity =
        std::clamp<size_t>(kQueueBytes / (static_cast<size_t>(width) * height * 4), 1, settings.queueCapacity);
    // Pictures lent to the writer from the source's own memory, each given back (a signal) once
    // the writer has converted it; the count lives on this thread. Made before the writer, which
    // gives back what it still holds when it goes.
    Semaphore givenBack(0);
    int lent = 0;
    const auto waitForLent = [&] {
        for (; lent > 0; --lent) givenBack.wait();
    };
    Mp4Writer writer(settings);
    if (!writer.setUp()) return false;
    AudioClipMixer mixer(std::move(clips), mOutputVolume);

    std::vector<float> sound(static_cast<size_t>(kSoundBlock) * AudioClipMixer::kChannels);
    int64_t soundPosition = 0;
    const auto soundUntil = [&](int64_t end) {
        while (settings.audioChannels > 0 && soundPosition < end) {
            const int frames = static_cast<int>(std::min<int64_t>(kSoundBlock, end - soundPosition));
            mixer.mix(soundPosition, frames, sound.data());
            if (!writer.appendAudio(sound.data(), frames, soundPosition)) return false;
            soundPosition += frames;
        }
        return true;
    };

    const int64_t slots = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(total * rate - 1e-6)));
    const double tolerance = 0.25 / rate;
    // A video shown as it is keeps its decoded planes: frames with no watermark over them go to the
    // writer untouched, the others are drawn in RGB. An odd side loses its last column or row on
    // the planes' even grid, the chroma cut with the luma rather than resampled through RGB.
    const bool keepPlanes = !mIsGif && mTransform.isIdentity() && mRenderWidth == inWidth &&
                            mRenderHeight == inHeight && width == source->planeWidth() &&
                            height == source->planeHeight();
    const int pictureWidth = keepPlanes ? width : inWidth, pictureHeight = keepPlanes ? height : inHeight;
    // A GIF's pictures are read in place, on the source's canvas: the next one is not read ahead
    // (only its time, known beforehand) and none is copied, so a GIF of many megapixels holds its
    // canvas alone. The canvas lent to the writer is given back before the next frame is composed
    // over it.
    const bool inPlace = !keepPlanes && source->readsInPlace();
    const auto read = [&](std::vector<uint8_t>& into, double& seconds) {
        if (inPlace) return source->nextTime(seconds);
        return keepPlanes ? source->nextI420(into, seconds) : source->next(into, seconds);
    };
    // A picture shown as it is with nothing over it, of the output's size or cut to it (an odd
    // side's last column or row), goes to the writer as it was read: the rows it keeps are those
    // drawTransformed would copy. `frame` is made only for frames drawn.
    const bool asRead = !keepPlanes && mTransform.isIdentity() && pictureWidth >= width && pictureHeight >= height;
    std::vector<uint8_t> current, ahead, frame, unpacked;
    const uint8_t* picture = nullptr;  // the current picture's 4-byte pixels: `current`'s or the source's
    double aheadTime = 0, currentTime = 0;
    bool haveAhead = read(ahead, aheadTime);
    bool haveCurrent = false;
    int64_t shown = 0, written = -1;
    std::vector<double> opacities(marks.size()), writtenOpacities;
    // Makes the input picture `current` the output frame `k` (at pts in the writer's clock); false
    // when the export ends there (the reason logged).
    const auto emit = [&](int64_t k, int64_t pts, bool& stop) {
        stop = false;
        if (mCancelled) {
            WYLogInfo("KyVideoCompositor: the export of %s was cancelled", mInput.c_str());
            std::lock_guard<std::mutex> lock(mFailureMutex);
            if (mFailure.empty()) mFailure = "cancelled";
            return false;
        }
        if (mFrameCheck && !mFrameCheck(attempt, k)) {
            WYLogError("KyVideoCompositor: writer error at frame %lld", static_cast<long long>(k));
            canRetry = true;
            return false;
        }
        const bool drawn = std::any_of(opacities.begin(), opacities.end(), [](double o) { return o > 0; });
        bool appended = false;
        if (keepPlanes && !drawn) {
            appended = writer.appendFrame(current.data(), width, Mp4PixelFormat::I420, false, pts);
        } else if (asRead && !drawn && inPlace) {
            ++lent;
            appended = writer.appendFrameBorrowed(picture, pictureWidth * 4, Mp4PixelFormat::BGRA, false, pts,
                                                  [&givenBack] { givenBack.signal(); });
        } else if (asRead && !drawn) {
            appended = writer.appendFrame(picture, pictureWidth * 4, Mp4PixelFormat::BGRA, false, pts);
        } else {
            frame.resize(static_cast<size_t>(width) * height * 4);
            if (keepPlanes && !source->i420ToBgra(current, unpacked)) {
                WYLogError("KyVideoCompositor: read error at frame %lld of %s", static_cast<long long>(k),
                           mInput.c_str());
                return false;
            }
            drawTransformed(keepPlanes ? unpacked.data() : picture, pictureWidth, pictureHeight, mTransform, frame,
                            width, height);
            for (size_t i = 0; i < marks.size(); ++i) {
                if (opacities[i] > 0) overlay(marks[i], opacities[i], frame, width, height);
            }
            appended = writer.appendFrame(frame.data(), width * 4, Mp4PixelFormat::BGRA, false, pts);
        }
        // A writer that refuses a frame ends the export; its finish says why.
        stop = !appended;
        written = shown;
        writtenOpacities = opacities;
        return true;
    };
    const auto opacitiesAt = [&](double t) {
        for (size_t i = 0; i < marks.size(); ++i) opacities[i] = watermarkOpacity(marks[i].range, total, rate, t);
    };
    // The read-ahead picture becomes the current one and the next is read ahead (read in place:
    // the next picture is composed and the time of the one after it looked up).
    const auto advance = [&] {
        if (inPlace) {
            waitForLent();
            const uint8_t* composed = source->nextInPlace(aheadTime);
            // A picture that cannot be composed ends the input (the source says it failed).
            haveAhead = composed != nullptr;
            if (!haveAhead) return;
            picture = composed;
        } else {
            std::swap(current, ahead);
            picture = current.data();
        }
        std::swap(currentTime, aheadTime);
        haveCurrent = true;
        ++shown;
        haveAhead = read(ahead, aheadTime);
    };
    // Makes current the last input picture that starts by `until` (the first one before any starts);
    // false, logged, when the input has none.
    const auto showUntil = [&](double until) {
        while (haveAhead && (!haveCurrent || aheadTime <= until)) advance();
        if (!haveCurrent) WYLogError("KyVideoCompositor: read error no frame in %s", mInput.c_str());
        return haveCurrent;
    };
    if (sourceTiming) {
        // Every input picture of the range at its own time (the last one starting by the range's
        // start shown from 0): no picture is dropped or repeated, a phone's uneven clock is kept.
        const int timeBase = settings.timeBase;
        int64_t lastPts = -1;
        for (int64_t k = 0;; ++k) {
            if (!showUntil(mTimeRange.start + 1e-6)) {
                writer.cancel();
                return false;
            }
            const double t = k == 0 ? 0.0 : currentTime - mTimeRange.start;
            if (k > 0 && t >= total - 1e-6) break;
            int64_t pts = std::llround(t * timeBase);
            if (pts <= lastPts) pts = lastPts + 1;
            lastPts = pts;
            opacitiesAt(t);
            if (!soundUntil(static_cast<int64_t>(std::llround(t * AudioClipMixer::kSampleRate)))) break;
            bool stop = false;
            if (!emit(k, pts, stop)) {
                writer.cancel();
                return false;
            }
            if (stop) break;
            report(std::min(t / total, 1.0) * 0.99);
            if (!haveAhead) break;
            // The next picture: the one after the current.
            advance();
        }
    } else {
        for (int64_t k = 0; k < slots; ++k) {
            const double t = static_cast<double>(k) / rate;
            // The input picture shown at t.
            if (!showUntil(mTimeRange.start + t + tolerance)) {
                writer.cancel();
                return false;
            }
            opacitiesAt(t);
            if (!soundUntil(static_cast<int64_t>(std::llround(t * AudioClipMixer::kSampleRate)))) break;
            const bool changed = k == 0 || shown != written || opacities != writtenOpacities || k == slots - 1;
            if (!changed) continue;
            bool stop = false;
            if (!emit(k, k, stop)) {
                writer.cancel();
                return false;
            }
            if (stop) break;
            report(static_cast<double>(k + 1) / static_cast<double>(slots) * 0.99);
        }
    }
    if (source->failed()) {
        // A damaged frame is not papered over with the one before it.
        writer.cancel();
        return fail("the input " + mInput + " is damaged");
    }
    soundUntil(static_cast<int64_t>(std::llround(total * AudioClipMixer::kSampleRate)));
    if (const std::string lost = mixer.lostSound(); !lost.empty()) {
        // Sound lost past a damaged packet is not a success with a log line.
        writer.cancel();
        return fail(lost);
    }
    // Nothing more is read or drawn: the pictures go before the encoder drains its frames (its
    // peak), the source's canvas once the writer has given it back.
    waitForLent();
    source.reset();
    for (std::vector<uint8_t>* buffer : {&current, &ahead, &frame, &unpacked}) std::vector<uint8_t>().swap(*buffer);
    if (!writer.finish()) {
        canRetry = true;
        return false;
    }
    return true;
}

bool KyVideoCompositorInside::copyStreams(const std::string& path) {
    if (!mWatermarks.empty() || !mMusic.empty() || mOutputVolume != 1.0f || !mTransform.isIdentity() ||
        std::any_of(mSourceVolumes.begin(), mSourceVolumes.end(), [](float v) { return v != 1.0f; })) {
        WYLogWarn(
            "KyVideoCompositor: passthrough copies the input's streams; its watermarks, music, volumes, "
            "size, transform and frame rate are not applied");
    }
    AVFormatContext* in = nullptr;
    if (!VideoSourceProviderPrivate::openUserMedia(mInput, &in)) return false;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    // The failing write's status, for its reason in the error line.
    int written = 0;
    std::vector<int> streams;
    int video = -1;
    const double end = mTimeRange.start + mTimeRange.duration;
    double cut = 0;
    // The range counts from the file's start, for every stream alike (see mediaStartTime).
    int64_t origin = 0;
    if (avformat_find_stream_info(in, nullptr) < 0 || !packet ||
        avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0 || !out) {
        goto done;
    }
    origin = Orrin::Audio::mediaStartTime(in);
    streams.assign(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* stream = in->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        const bool picture = type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (!picture && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* copy = avformat_new_stream(out, nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, stream->codecpar) < 0) goto done;
        copy->codecpar->codec_tag = 0;
        copy->time_base = stream->time_base;
        size_t sideSize = 0;
        if (const uint8_t* side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize)) {
            if (uint8_t* target = av_stream_new_side_data(copy, AV_PKT_DATA_DISPLAYMATRIX, sideSize)) {
                std::memcpy(target, side, sideSize);
            }
        }
        streams[i] = copy->index;
        if (picture && video < 0) video = static_cast<int>(i);
    }
    if (video < 0) goto done;
    if (mHasMeta) av_dict_set(&out->metadata, "description", mMetaString.c_str(), 0);
    // Copied pictures can only start at a key frame: the cut is the key frame at or before the
    // range's start. Every stream is shifted by the range's start, so the pictures between the key
    // frame and the start come before 0 and the file's edit list hides them.
    if (mTimeRange.start > 0) {
        av_seek_frame(in, -1, origin + static_cast<int64_t>(mTimeRange.start * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
        while (av_read_frame(in, packet) >= 0) {
            const bool found = packet->stream_index == video;
            if (found) {
                const AVStream* stream = in->streams[video];
                const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                const int64_t start = av_rescale_q(origin, AVRational{1, AV_TIME_BASE}, stream->time_base);
                cut = static_cast<double>(ts - start) * av_q2d(stream->time_base);
            }
            av_packet_unref(packet);
            if (found) break;
        }
        av_seek_frame(in, -1, origin + static_cast<int64_t>(mTimeRange.start * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    }
    if ((written = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) goto done;
    if ((written = avformat_write_header(out, nullptr)) < 0) goto done;
    while (av_read_frame(in, packet) >= 0) {
        const int target = streams[static_cast<size_t>(packet->stream_index)];
        const AVStream* stream = in->streams[packet->stream_index];
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const int64_t start = av_rescale_q(origin, AVRational{1, AV_TIME_BASE}, stream->time_base);
        const double seconds = static_cast<double>(ts - start) * av_q2d(stream->time_base);
        const bool picture = packet->stream_index == video;
        // A picture decoded before the end is kept (later pictures of the range may refer to it).
        const int64_t decoded = packet->dts != AV_NOPTS_VALUE && picture ? packet->dts : ts;
        const double decodedSeconds = static_cast<double>(decoded - start) * av_q2d(stream->time_base);
        if (target < 0 || ts == AV_NOPTS_VALUE || seconds < (picture ? cut : mTimeRange.start) - kEpsilon ||
            decodedSeconds >= end - kEpsilon) {
            av_packet_unref(packet);
            continue;
        }
        const int64_t shift = start + static_cast<int64_t>(std::llround(mTimeRange.start / av_q2d(stream->time_base)));
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
        av_packet_rescale_ts(packet, stream->time_base, out->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        if ((written = av_interleaved_write_frame(out, packet)) < 0) goto done;
        if (mTimeRange.duration > 0) report((seconds - mTimeRange.start) / mTimeRange.duration * 0.99);
    }
    ok = (written = av_write_trailer(out)) == 0;
done:
    // The last buffered bytes are written at the close: its failure is the file's too.
    if (out && out->pb) {
        if (const int closed = avio_closep(&out->pb); ok && closed < 0) {
            ok = false;
            written = closed;
        }
    }
    if (!ok) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        if (written < 0) av_strerror(written, reason, sizeof reason);
        WYLogError("KyVideoCompositor: Export video error: cannot copy the streams of %s to %s%s%s", mInput.c_str(),
                   path.c_str(), written < 0 ? ": " : "", reason);
    }
    if (out) avformat_free_context(out);
    av_packet_free(&packet);
    avformat_close_input(&in);
    return ok;
}

}  // namespace Orrin::Core
