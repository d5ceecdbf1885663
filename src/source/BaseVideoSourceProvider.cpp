#include "source/BaseVideoSourceProvider.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Orrin::Core {

namespace {

std::atomic<BaseVideoSourceProvider::VideoFileProviderMaker>& videoFileMaker() {
    // Function-local, so that a maker registered by another object's static initialiser never
    // meets an uninitialised slot.
    static std::atomic<BaseVideoSourceProvider::VideoFileProviderMaker> maker{nullptr};
    return maker;
}

}  // namespace

bool BaseVideoSourceProvider::readFrame(RenderRoot*, const TimeUnit&) { return false; }

bool BaseVideoSourceProvider::ownTexture() { return false; }

TimeUnit BaseVideoSourceProvider::getCurrentTimeStamp() { return TimeUnit(static_cast<int64_t>(0), 30.0); }

Vec2i BaseVideoSourceProvider::frameSizeFor(int streamWidth, int streamHeight, int width, int height) {
    const Vec2i stream(streamWidth, streamHeight);
    if (width <= 0 || height <= 0) return stream;
    Vec2i size(std::clamp(width, 1, std::max(streamWidth, 1)), std::clamp(height, 1, std::max(streamHeight, 1)));
    // Rows of an odd width put swscale off its vector code (several times slower).
    if (size.x % 2 != 0 && size.x < streamWidth) size.x += 1;
    // Converting at the stream's own size takes swscale's direct path (about 1 ms for a 1080p
    // frame), uploading the whole frame costs less than a millisecond more, and swscale's scaling
    // filters take 1.6 ms for a quarter of it and 3 ms for 1280 x 720: scaling pays only once it
    // leaves at most a quarter of the pixels, which is also where the draw's plain bilinear
    // shrinking would start to alias.
    if (static_cast<int64_t>(size.x) * size.y * 4 > static_cast<int64_t>(streamWidth) * streamHeight) return stream;
    return size;
}

BaseVideoSourceProvider::Crop BaseVideoSourceProvider::Crop::inside(int frameWidth, int frameHeight) const {
    if (whole() || frameWidth <= 0 || frameHeight <= 0) return Crop();
    const auto even = [](int64_t value) { return static_cast<int>(value & ~int64_t{1}); };
    const int left = std::clamp(even(x), 0, frameWidth);
    const int top = std::clamp(even(y), 0, frameHeight);
    // The far sides round to even too, unless that is the frame's own (odd) edge.
    const auto farSide = [&](int64_t end, int side) {
        const int64_t clamped = std::min<int64_t>(end, side);
        return clamped == side ? side : std::max(even(clamped), 0);
    };
    const int right = farSide(int64_t{x} + width, frameWidth);
    const int bottom = farSide(int64_t{y} + height, frameHeight);
    Crop crop;
    crop.x = left;
    crop.y = top;
    crop.width = right - left;
    crop.height = bottom - top;
    if (crop.whole() || (crop.width == frameWidth && crop.height == frameHeight)) return Crop();
    return crop;
}

void BaseVideoSourceProvider::setVideoFileProviderMaker(VideoFileProviderMaker maker) { videoFileMaker() = maker; }

BaseVideoSourceProvider* BaseVideoSourceProvider::createVideoFileProvider(const std::string& path, void* context) {
    VideoFileProviderMaker maker = videoFileMaker();
    return maker != nullptr ? maker(path, context) : nullptr;
}

VideoSourceMetadata BaseVideoSourceProvider::probeVideoFile(const std::string& path) {
    std::unique_ptr<BaseVideoSourceProvider> provider(createVideoFileProvider(path, nullptr));
    return provider ? provider->getMetadata() : VideoSourceMetadata();
}

}  // namespace Orrin::Core
