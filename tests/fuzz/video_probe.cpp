// Media files through the probe that reads a video's metadata for the analyser and the sources
// (RenderSettings::findVideoMetaData, which opens a VideoSourceProvider); what it reports is
// consistent.
#include "FuzzUtil.h"
#include "template/RenderSettings.h"
#include "template/VideoSourceMetadata.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.mp4", data, size);
    RenderSettings settings;
    VideoSourceMetadata* metadata = settings.findVideoMetaData(path);
    FUZZ_CHECK(metadata != nullptr);
    FUZZ_CHECK(!(metadata->getDurationInSeconds() < 0));
    FUZZ_CHECK(metadata->width >= 0 && metadata->height >= 0);
    return 0;
}
