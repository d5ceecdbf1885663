#include "template/MediaProbe.h"

#include <atomic>

namespace Orrin::Core {

namespace {

std::atomic<MediaProbe*>& installed() {
    // Function-local, so that a probe registered by another object's static initialiser never
    // meets an uninitialised slot.
    static std::atomic<MediaProbe*> probe{nullptr};
    return probe;
}

}  // namespace

void MediaProbe::setInstance(MediaProbe* probe) { installed() = probe; }

VideoSourceMetadata MediaProbe::video(const std::string& path) {
    MediaProbe* probe = installed();
    return probe != nullptr ? probe->probeVideo(path) : VideoSourceMetadata();
}

VideoSourceMetadata MediaProbe::gif(const std::string& path) {
    MediaProbe* probe = installed();
    return probe != nullptr ? probe->probeGif(path) : VideoSourceMetadata();
}

}  // namespace Orrin::Core
