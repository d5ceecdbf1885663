#pragma once
// Told by a video-sequence provider which clip files are in use, so that an application can
// fetch or release them. All calls come from the render thread.

#include <string>

namespace Orrin::Core {

class VideoSequenceDelegate {
public:
    virtual ~VideoSequenceDelegate() = default;
    // A clip is about to be read from seconds (its own time); false keeps it closed.
    virtual bool fileUsed(const std::string& path, double seconds) = 0;
    virtual void fileUnused(const std::string& path) = 0;
    // The sequence is gone: no clip is used any more.
    virtual void unusedAll() = 0;
};

}  // namespace Orrin::Core
