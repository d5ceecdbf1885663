#pragma once
// The frame provider of a media source: whatever turns a time into a decoded frame (video file,
// GIF, camera, text). Every provider fills its metadata in its constructor.
//
// Threading: a provider is used by one thread at a time; its owner serialises the calls.

#include <string>

#include "source/VideoSourceMetadata.h"

namespace Orrin::Core {

class BaseVideoSourceProvider {
public:
    BaseVideoSourceProvider() = default;
    BaseVideoSourceProvider(const BaseVideoSourceProvider&) = delete;
    BaseVideoSourceProvider& operator=(const BaseVideoSourceProvider&) = delete;
    virtual ~BaseVideoSourceProvider() = default;

    // The media opened and can be read.
    virtual bool isValid() = 0;
    // The path read.
    virtual const std::string& getFilePath() = 0;

    // Owned by the provider, valid while it lives; an empty record when the file failed to open.
    VideoSourceMetadata& getMetadata() { return mMetadata; }

protected:
    VideoSourceMetadata mMetadata;
};

}  // namespace Orrin::Core
