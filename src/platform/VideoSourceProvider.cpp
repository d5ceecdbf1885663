#include "platform/VideoSourceProvider.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "foundation/CoreLog.h"
#include "foundation/WyTime.h"
#include "gl/CommonGl.h"
#include "platform/VideoDecodeAhead.h"
#include "platform/VideoSourceProviderPrivate.h"

namespace Orrin::Core {

namespace {

BaseVideoSourceProvider* makeVideoSourceProvider(const std::string& path, void* context) {
    return new VideoSourceProvider(path, context);
}

// Registers the FFmpeg provider with the engine when the library is loaded. The object file
// holding it is part of the shared library, whose static initialisers all run at load.
const bool kRegistered = [] {
    BaseVideoSourceProvider::setVideoFileProviderMaker(&makeVideoSourceProvider);
    return true;
}();

// Seek attempts before a reader started at time zero is the last resort.
constexpr int kMaxSeekAttempts = 6;

}  // namespace

VideoSourceProvider::VideoSourceProvider(const std::string& path, void* platformContext)
    : d(new VideoSourceProviderPrivate(path)), mContext(platformContext) {
    (void)kRegistered;
    if (!d->open()) {
        d->readable = false;
        return;
    }
    readMetadata();
}

VideoSourceProvider::~VideoSourceProvider() { delete d; }

const std::string& VideoSourceProvider::getFilePath() { return d->filePath; }

int VideoSourceProvider::readerStarts() const { return d->readerStarts; }

int VideoSourceProvider::picturesConvertedAhead() const { return d->convertedAhead.load(); }

int VideoSourceProvider::aheadPicturesTaken() const { return d->aheadTaken; }

bool VideoSourceProvider::decodingAhead() const { return d->ahead != nullptr; }

void VideoSourceProvider::readMetadata() {
    mMetadata.hasVideo = d->videoTrack != nullptr;
    mMetadata.hasAudio = d->audioTrack != nullptr;
    mMetadata.colorFormat = outputColorFormat();
    if (!d->videoTrack) {
        d->readable = false;
        WYLogError("no video track: %s", d->filePath.c_str());
        return;
    }
    const AVStream* video = d->videoTrack;
    const AVCodecParameters* codec = video->codecpar;
    mMetadata.width = codec->width;
    mMetadata.height = codec->height;
    mMetadata.bitRate = codec->bit_rate;
    if (codec->width <= 0 || codec->height <= 0 || video->time_base.num <= 0 || video->time_base.den <= 0) {
        d->readable = false;
        WYLogError("VideoSourceProvider: no picture size in %s", d->filePath.c_str());
        return;
    }

    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) mMetadata.frameRate = av_q2d(rate);

    // The display matrix turns the frames upright and may mirror them (a front camera's).
    const PictureOrientation orientation = VideoSourceProviderPrivate::orientationOf(video);
    mMetadata.rotation = orientation.degrees();
    mMetadata.mirrored = orientation.mirrored();

    // The video track's own length, so that frame count, rate and duration agree; the
    // container's length only when the track does not state one.
    int64_t value = 0;
    int64_t timescale = 0;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
        // Counted from the file's time 0: a picture that starts after the sound ends that much later.
        const int64_t lead = video->start_time != AV_NOPTS_VALUE ? video->start_time - d->originTicks : 0;
        value = (video->duration + std::max<int64_t>(lead, 0)) * video->time_base.num;
        timescale = video->time_base.den;
    } else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0) {
        value = d->format->duration;
        timescale = AV_TIME_BASE;
    }
    if (timescale > 0) {
        mMetadata.duration = static_cast<double>(value) / static_cast<double>(timescale);
        mMetadata.durationTime = TimeUnit(value, static_cast<double>(timescale));
    }
    const double fps = mMetadata.frameRate > 0 ? mMetadata.frameRate : 25.0;
    d->ticksPerFrame = std::max<int64_t>(1, d->secondsToTicks(1.0 / fps));
}

bool VideoSourceProvider::readNextFrame(RenderRoot*) {
    if (!d->readable) return false;
    if (!d->decoder) {
        if (!d->startReader(d->originTicks)) {
            d->readable = false;
            return false;
        }
    }
    if (!d->hasCurrent) {
        // The first pair; a file of a single frame has a current frame and no next one.
        if (!d->nextFrame(d->current, d->currentPts)) return false;
        d->hasCurrent = true;
        d->hasNext = d->nextFrame(d->next, d->nextPts);
        d->pixels.reset();
        return true;
    }
    if (!d->hasNext) return false;  // the last frame is current already
    if (d->readerLost) return seek(d->nextPts);
    std::swap(d->current, d->next);
    d->currentPts = d->nextPts;
    d->pixels.reset();
    d->hasNext = d->nextFrame(d->next, d->nextPts);
    return true;
}

void VideoSourceProvider::setDecodeAhead(int frames) {
    frames = std::max(frames, 0);
    if (frames == d->aheadFrames) return;
    d->aheadFrames = frames;
    if (d->decoder && d->decoderThreads < d->wantedDecoderThreads()) {
        // The reader starts again at its next step, with a decoder of more threads.
        d->ahead.reset();
        d->readerLost = true;
        return;
    }
    if (!d->ahead) return;
    // The decoder ran ahead of the frames taken. The frames held stay; the reader starts again
    // only when it next has to step forward (a source that is not read again costs nothing).
    d->ahead.reset();
    d->readerLost = true;
}

bool VideoSourceProvider::readFrame(RenderRoot* manager, const TimeUnit& time) {
    if (!d->readable) return false;
    // A stream of unknown length is limited by its last frame only.
    const double duration = mMetadata.duration > 0 ? mMetadata.duration : 1e12;
    const double s = WySecondsClamp(time.seconds(), 0.0, duration);
    const int64_t target = d->originTicks + d->secondsToTicks(s);
    d->readerMoved(target);
    const int64_t end = d->hasNext ? d->nextPts : INT64_MAX;
    if (d->hasCurrent && d->currentPts <= target && target < end) return false;
    if (d->readerLost) return seek(target);
    if (d->hasCurrent && d->hasNext) {
        const double ahead = d->ticksToSeconds(target) - d->ticksToSeconds(d->nextPts);
        if (WySecondsGEqualThan(ahead, 0.0, true) && ahead < 1.0) {
            while (d->hasNext && target >= d->nextPts) {
                if (!readNextFrame(manager)) break;
            }
            return d->hasCurrent;
        }
    }
    return seek(target);
}

bool VideoSourceProvider::seek(int64_t target) {
    // Start a little before the target (two frames, then further back on every attempt whose
    // first frame lies after the target), and at the file's time zero at the last.
    const int64_t origin = d->originTicks;
    int64_t backOff = 2 * d->ticksPerFrame;
    for (int attempt = 0; d->readable; ++attempt) {
        const int64_t start = attempt + 1 >= kMaxSeekAttempts ? origin : std::max<int64_t>(target - backOff, origin);
        if (!d->startReader(start)) {
            d->readable = false;
            break;
        }
        const bool got = readNextFrame(nullptr);
        if (!got && d->stopped) return false;
        if (got && (d->currentPts <= target || start == origin)) break;
        if (!got && start == origin) {
            WYLogError("VideoSourceProvider: no frame in %s", d->filePath.c_str());
            d->readable = false;
            break;
        }
        backOff *= 4;
    }
    if (!d->readable) return false;
    while (d->hasNext && target >= d->nextPts) {
        if (!readNextFrame(nullptr)) break;
    }
    return d->hasCurrent;
}

void VideoSourceProvider::setDrawnSize(int width, int height) {
    d->drawnWidth = width;
    d->drawnHeight = height;
}

bool VideoSourceProvider::setCrop(const Crop& crop) {
    d->crop = crop.inside(mMetadata.width, mMetadata.height);
    return true;
}

Vec2i VideoSourceProvider::frameSize() const {
    if (!d->crop.whole()) {
        if (d->drawnWidth <= 0 || d->drawnHeight <= 0) return Vec2i(d->crop.width, d->crop.height);
        return Vec2i(d->drawnWidth, d->drawnHeight);
    }
    return frameSizeFor(mMetadata.width, mMetadata.height, d->drawnWidth, d->drawnHeight);
}

bool VideoSourceProvider::updateTextureWithCurrentFrameData(RenderRoot*, GLTexture* texture) {
    if (!texture) return false;
    const Vec2i size = frameSize();
    std::shared_ptr<KyPixelData> pixels = d->currentPixels(size.x, size.y, d->crop);
    if (!pixels) return false;
    if (!UpdatePixelDataTexture(&d->texture, pixels, AVFileTypeVideo)) return false;
    *texture = d->texture;
    return true;
}

bool VideoSourceProvider::updateCutTexture(const Crop& crop, int width, int height, GLTexture* texture) {
    if (!texture) return false;
    std::shared_ptr<KyPixelData> pixels = d->cutPixels(width, height, crop);
    if (!pixels || !UpdatePixelDataTexture(&d->cutTexture, pixels, AVFileTypeVideo)) return false;
    *texture = d->cutTexture;
    return true;
}

unsigned char* VideoSourceProvider::getCurrentFrameData() {
    std::shared_ptr<KyPixelData> pixels = d->currentPixels(mMetadata.width, mMetadata.height);
    if (!pixels || pixels->data == nullptr) return nullptr;
    const size_t bytes = static_cast<size_t>(mMetadata.width) * static_cast<size_t>(mMetadata.height) * 4;
    if (pixels->size < static_cast<int64_t>(bytes)) return nullptr;
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, pixels->data, bytes);
    return copy;
}

TimeUnit VideoSourceProvider::getCurrentTimeStamp() {
    if (!d->videoTrack || !d->hasCurrent) return TimeUnit();
    const AVRational base = d->videoTrack->time_base;
    return TimeUnit((d->currentPts - d->originTicks) * base.num, static_cast<double>(base.den));
}

}  // namespace Orrin::Core
