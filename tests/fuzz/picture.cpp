// Picture files through the image loader, from memory and from a file: a decoded picture has the
// size its header reports.
#include <cstdlib>

#include "FuzzUtil.h"
#include "source/ImageLoader.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    ImageLoader* loader = ImageLoader::instance();
    int infoWidth = 0;
    int infoHeight = 0;
    const bool info = loader->getImageInfo(data, static_cast<unsigned int>(size), infoWidth, infoHeight);
    int width = 0;
    int height = 0;
    ColorFormat format{};
    bool bottomUp = false;
    unsigned char* pixels = loader->load(data, static_cast<unsigned int>(size), width, height, format, bottomUp);
    if (pixels != nullptr) {
        FUZZ_CHECK(width > 0 && height > 0);
        if (info) FUZZ_CHECK(width == infoWidth && height == infoHeight);
        std::free(pixels);
    }
    const std::string path = kyfuzz::writeInput("input.img", data, size);
    loader->getImageType(path);
    return 0;
}
