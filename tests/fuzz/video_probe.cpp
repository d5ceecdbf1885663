// Media files through the video probe the analyser and sources use; what it reports is consistent.
#include <cmath>

#include "FuzzUtil.h"
#include "platform/VideoSourceProvider.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.mp4", data, size);
    VideoSourceProvider provider(path, nullptr);
    const double seconds = provider.getMetadata().getDurationInSeconds();
    FUZZ_CHECK(!(seconds < 0));
    return 0;
}
