#include "source/BaseVideoSourceProvider.h"

#include <algorithm>
#include <atomic>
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
    if (width <= 0 || height <= 0) return Vec2i(streamWidth, streamHeight);
    return Vec2i(std::clamp(width, 1, std::max(streamWidth, 1)), std::clamp(height, 1, std::max(streamHeight, 1)));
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
