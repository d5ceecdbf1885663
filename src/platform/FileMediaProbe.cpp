#include "platform/FileMediaProbe.h"

#include "source/BaseVideoSourceProvider.h"
#include "source/GifSourceProvider.h"

namespace Orrin::Core {

namespace {

// Registers the probe when the library is loaded; the object lives as long as the library.
FileMediaProbe gProbe;
const bool kRegistered = [] {
    MediaProbe::setInstance(&gProbe);
    return true;
}();

}  // namespace

VideoSourceMetadata FileMediaProbe::probeVideo(const std::string& path) {
    return BaseVideoSourceProvider::probeVideoFile(path);
}

VideoSourceMetadata FileMediaProbe::probeGif(const std::string& path) {
    // Timing only: no pixel of the GIF is decoded for its metadata.
    GifSourceProvider provider(path, GifDecoder::ReadTiming);
    return provider.getMetadata();
}

}  // namespace Orrin::Core
