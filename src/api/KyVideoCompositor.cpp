/*
 * Adapts the public value types to KyVideoCompositorInside, which holds the settings and the job.
 * Ranges, sizes and transforms are unpacked on the way in and rebuilt on the way out; a picture
 * watermark also has its channels reordered. Nothing is cached here, so getters such as outputSize
 * and outputRange report what the inner object holds at the time of the call.
 */
#include "api/KyVideoCompositor.h"

#include "platform/KyVideoCompositorInside.h"

// The public constant is a second copy of the internal one; changing only one of them stops the
// build here.
static_assert(KyVideoCompositor::kMinMusicClip == Orrin::Core::KyVideoCompositorInside::kMinClip);

using Orrin::Core::CompositorRange;
using Orrin::Core::KyVideoCompositorInside;

namespace {

// The second number stays a length, not an end: start 2 with duration 3 covers seconds 2 to 5.
CompositorRange toRange(const KyTimeRange& range) { return {range.start, range.duration}; }

}  // namespace

std::unique_ptr<KyVideoCompositor> KyVideoCompositor::create(const std::string& input, const std::string& output) {
    std::unique_ptr<KyVideoCompositorInside> inside = KyVideoCompositorInside::create(input, output);
    // A refusal by the inner factory is passed on as null, so an existing compositor starts out
    // with a valid mInside, which the methods use unchecked.
    if (!inside) return nullptr;
    return std::unique_ptr<KyVideoCompositor>(new KyVideoCompositor(std::move(inside)));
}

KyVideoCompositor::KyVideoCompositor(std::unique_ptr<KyVideoCompositorInside> inside) : mInside(std::move(inside)) {}

KyVideoCompositor::~KyVideoCompositor() = default;

std::string KyVideoCompositor::contentTypeWithImageData(const std::vector<uint8_t>& data) {
    // An empty vector arrives as size 0 with a pointer that may be null, so the size has to be
    // tested before a byte is read.
    return KyVideoCompositorInside::contentTypeWithImageData(data.data(), data.size());
}

bool KyVideoCompositor::isGifWithImageData(const std::vector<uint8_t>& data) {
    return KyVideoCompositorInside::isGifWithImageData(data.data(), data.size());
}

void KyVideoCompositor::setOutputFrameRate(int rate) { mInside->setOutputFrameRate(rate); }

void KyVideoCompositor::setOutputSize(const KySize& size) {
    // The casts cut off fractions instead of rounding: a width of 719.9 becomes 719.
    mInside->setOutputSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

void KyVideoCompositor::setOutputTransform(const KyAffineTransform& t) {
    // The six numbers are matched by position, so their order must stay that of the inner
    // transform's fields.
    mInside->setOutputTransform({t.a, t.b, t.c, t.d, t.tx, t.ty});
}

void KyVideoCompositor::setOutputMetaString(const std::string& text) { mInside->setOutputMetaString(text); }

void KyVideoCompositor::setOutputVolume(float volume) { mInside->setOutputVolume(volume); }

void KyVideoCompositor::setOutputRange(const KyTimeRange& range) { mInside->setOutputRange(toRange(range)); }

void KyVideoCompositor::setSourceVolume(float volume) { mInside->setSourceVolume(volume); }

void KyVideoCompositor::setNeedRetryWhenSomeError(bool retry) { mInside->setNeedRetryWhenSomeError(retry); }

void KyVideoCompositor::addWatermark(const std::string& path, const KyTimeRange& range) {
    mInside->addWatermark(path, toRange(range));
}

void KyVideoCompositor::addWatermark(const std::string& path) { mInside->addWatermark(path); }

void KyVideoCompositor::addWatermarkAt(const std::string& path, const KyPoint& at, const KyTimeRange& range) {
    mInside->addWatermarkAt(path, at.x, at.y, toRange(range));
}

void KyVideoCompositor::addViewWatermark(const KyImage& picture, const KyTimeRange& range) {
    // The inner compositor takes this picture as B, G, R, A while KyImage holds R, G, B, A, so red
    // and blue trade places: 10, 20, 30, 255 becomes 30, 20, 10, 255. The copy also leaves the
    // caller's picture unchanged.
    std::vector<uint8_t> bgra(picture.rgba.size());
    // Testing i + 3 keeps the loop within the buffer when its size is not a multiple of 4;
    // leftover bytes stay 0.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        bgra[i] = picture.rgba[i + 2];
        bgra[i + 1] = picture.rgba[i + 1];
        bgra[i + 2] = picture.rgba[i];
        bgra[i + 3] = picture.rgba[i + 3];
    }
    mInside->addPictureWatermark(std::move(bgra), picture.width, picture.height, toRange(range));
}

void KyVideoCompositor::addViewWatermark(const KyImage& picture) {
    // The range starts at 0 and takes only the length of the current time range: a time range of
    // start 2 and duration 5 gives 0 to 5. The length is read at this call, so this range does not
    // follow a later setOutputRange.
    addViewWatermark(picture, {0, mInside->timeRange().duration});
}

void KyVideoCompositor::addMusic(const std::string& path, double start, const KyTimeRange& range, float volume) {
    mInside->addMusic(path, start, toRange(range), volume);
}

void KyVideoCompositor::addMusic(const std::string& path) { mInside->addMusic(path); }

void KyVideoCompositor::addRepeatMusic(const std::string& path, float volume) { mInside->addRepeatMusic(path, volume); }

void KyVideoCompositor::addRepeatMusicRange(const std::string& path, const KyTimeRange& musicRange, float volume) {
    // The inner addRepeatMusic is overloaded, and a single range is the part of the music to
    // repeat. Passing a video range here would compile just as well, since both have the same
    // type.
    mInside->addRepeatMusic(path, toRange(musicRange), volume);
}

void KyVideoCompositor::addRepeatMusicOver(const std::string& path, const KyTimeRange& videoRange,
                                           const KyTimeRange& musicRange, float volume) {
    // With two ranges the video's comes first and the music's second; swapping them would go
    // unnoticed by the compiler.
    mInside->addRepeatMusic(path, toRange(videoRange), toRange(musicRange), volume);
}

void KyVideoCompositor::addMusicOver(const std::string& path, const KyTimeRange& videoRange,
                                     const KyTimeRange& musicRange, float volume, bool loop) {
    mInside->addMusicOver(path, toRange(videoRange), toRange(musicRange), volume, loop);
}

void KyVideoCompositor::setProgressHandler(std::function<void(double)> progress) {
    mInside->setProgressHandler(std::move(progress));
}

bool KyVideoCompositor::finish(int preset, std::function<void(bool)> handler) {
    // The return value and the handler are two separate results: the bool comes back from this
    // call, the handler is handed to the inner object.
    return mInside->finish(preset, std::move(handler));
}

void KyVideoCompositor::cancel() { mInside->cancel(); }

void KyVideoCompositor::wait() { mInside->wait(); }

std::string KyVideoCompositor::failure() const { return mInside->failure(); }

bool KyVideoCompositor::isGif() const { return mInside->isGif(); }

KySize KyVideoCompositor::gifSize() const {
    return {static_cast<double>(mInside->gifWidth()), static_cast<double>(mInside->gifHeight())};
}

KySize KyVideoCompositor::outputSize() const {
    // Reads the inner render size instead of echoing the argument of setOutputSize, so the two
    // need not be equal.
    return {static_cast<double>(mInside->renderWidth()), static_cast<double>(mInside->renderHeight())};
}

int KyVideoCompositor::frameRate() const { return mInside->frameRate(); }

KyTimeRange KyVideoCompositor::outputRange() const {
    return {mInside->timeRange().start, mInside->timeRange().duration};
}
