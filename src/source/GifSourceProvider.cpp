#include "source/GifSourceProvider.h"

#include <cstdlib>

namespace Orrin::Core {

GifSourceProvider::GifSourceProvider(const std::string& path, bool decodeAll)
    : decoder(new GifDecoder(path.c_str(), decodeAll)) {
    if (!decoder->getGif()) {
        mMetadata.hasVideo = false;
        mMetadata.hasAudio = false;
        return;
    }
    filePath = path;
    mMetadata.width = decoder->getWidth();
    mMetadata.height = decoder->getHeight();
    mMetadata.colorFormat = ColorFormatRGBA;
    mMetadata.hasVideo = true;
    if (!decodeAll) return;

    const int frames = decoder->getFrameCount();
    // A loop count of 0 (endless for GIF players) and a missing count both give one pass.
    loops = static_cast<uint32_t>(decoder->getDefaultLoopCount()) + 1;
    int64_t pass = 0;
    if (frames == 1) {
        timeMap[0] = 0;
        pass = kDefaultFrameDelayMs;
    } else {
        const int32_t* delays = decoder->getFrameDelayMs();
        for (int i = 0; i < frames; ++i) {
            timeMap[static_cast<uint64_t>(pass)] = i;
            pass += delays[i] > 0 ? delays[i] : kDefaultFrameDelayMs;
        }
    }
    totalMs = pass * loops;
    mMetadata.frameCount = static_cast<int64_t>(frames) * loops;
    mMetadata.duration = static_cast<double>(pass) / 1000.0 * loops;
    // A GIF without images has no length; its rate stays 0 rather than 0 / 0.
    if (mMetadata.duration > 0) mMetadata.frameRate = static_cast<double>(mMetadata.frameCount) / mMetadata.duration;
}

GifSourceProvider::~GifSourceProvider() {
    std::free(canvas);
    delete decoder;
}

}  // namespace Orrin::Core
