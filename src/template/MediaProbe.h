#pragma once
// How the template layer learns the facts of a media file (video, GIF) without decoding it
// itself: a platform part implements the probe and registers it when the library is loaded. With
// nothing registered every probe reports an empty record (no media).
//
// Threading: registration happens at load, before any other thread runs; probes may run on any
// thread at once, so an implementation keeps no state between calls.

#include <string>

#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

class MediaProbe {
public:
    virtual ~MediaProbe() = default;

    // The facts of a video (or audio) file; an empty record when it cannot be read.
    virtual VideoSourceMetadata probeVideo(const std::string& path) = 0;
    // The facts of a GIF, timing only; an empty record when it cannot be read.
    virtual VideoSourceMetadata probeGif(const std::string& path) = 0;

    // Installs the process-wide probe (not owned; it lives as long as the library). Null removes it.
    static void setInstance(MediaProbe* probe);
    static VideoSourceMetadata video(const std::string& path);
    static VideoSourceMetadata gif(const std::string& path);
};

}  // namespace Orrin::Core
