// Font files through the process-wide font registry, which reads every face of a file or collection.
#include "FuzzUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.ttf", data, size);
    RenderSettings::loadFontFile(path);
    return 0;
}
