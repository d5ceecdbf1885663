// Picture files through the image loader, from memory and from a file, each through the size
// query and the decoding: a decoded picture has the size its header reports, whichever way it came.
#include <cstdlib>

#include "FuzzUtil.h"
#include "source/ImageLoader.h"

using namespace Orrin::Core;

namespace {

// The size query and the decoding of one form (memory or file); both sizes when each succeeds.
template <typename Info, typename Load>
void readBoth(Info info, Load load) {
    int infoWidth = 0;
    int infoHeight = 0;
    const bool known = info(infoWidth, infoHeight);
    int width = 0;
    int height = 0;
    ColorFormat format{};
    bool bottomUp = false;
    unsigned char* pixels = load(width, height, format, bottomUp);
    if (pixels != nullptr) {
        FUZZ_CHECK(width > 0 && height > 0);
        if (known) FUZZ_CHECK(width == infoWidth && height == infoHeight);
        std::free(pixels);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    ImageLoader* loader = ImageLoader::instance();
    const auto length = static_cast<unsigned int>(size);
    readBoth([&](int& w, int& h) { return loader->getImageInfo(data, length, w, h); },
             [&](int& w, int& h, ColorFormat& f, bool& b) { return loader->load(data, length, w, h, f, b); });
    // A file whose content is not recognised is read by its extension: a JPEG's, as a user's
    // photo named .jpg would be.
    const std::string path = kyfuzz::writeInput("input.jpg", data, size);
    loader->getImageType(path);
    readBoth([&](int& w, int& h) { return loader->getImageInfo(path, w, h); },
             [&](int& w, int& h, ColorFormat& f, bool& b) { return loader->load(path, w, h, f, b); });
    return 0;
}
