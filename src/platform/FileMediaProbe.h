#pragma once
// The media probe of this platform: videos through the registered video-file provider (FFmpeg),
// GIFs through the GIF provider reading timing only. Registered when the library is loaded.
//
// Threading: stateless; any thread.

#include "template/MediaProbe.h"

namespace Orrin::Core {

class FileMediaProbe : public MediaProbe {
public:
    VideoSourceMetadata probeVideo(const std::string& path) override;
    VideoSourceMetadata probeGif(const std::string& path) override;
};

}  // namespace Orrin::Core
