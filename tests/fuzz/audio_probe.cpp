// Audio files (named as music files are) through the media probe, the reader of a template's music
// and of a user's sound files that exists today.
#include "FuzzUtil.h"
#include "platform/VideoSourceProvider.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* names[] = {"input.mp3", "input.aac", "input.wav"};
    const std::string path = kyfuzz::writeInput(names[size % 3], data, size);
    VideoSourceProvider provider(path, nullptr);
    FUZZ_CHECK(!(provider.getMetadata().getDurationInSeconds() < 0));
    return 0;
}
