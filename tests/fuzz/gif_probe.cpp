// GIF files through the probe the sources read metadata with; what it reports is consistent.
#include "FuzzUtil.h"
#include "source/GifSourceProvider.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.gif", data, size);
    GifSourceProvider provider(path, false);
    if (provider.isValid()) {
        FUZZ_CHECK(provider.getTotalMs() >= 0);
        auto& metadata = provider.getMetadata();
        FUZZ_CHECK(metadata.width >= 0 && metadata.height >= 0);
    }
    return 0;
}
