#pragma once
// The frame provider of video files, over FFmpeg. Construction opens the file and probes it into
// the provider's metadata; a provider made without a GL context can probe and read pixels.
//
// Threading: one thread at a time; its owner serialises the calls.

#include <string>

#include "source/BaseVideoSourceProvider.h"

namespace Orrin::Core {

class VideoSourceProviderPrivate;

class VideoSourceProvider : public BaseVideoSourceProvider {
public:
    // platformContext: the drawing thread's GL context, or null for probing and pixel copies.
    VideoSourceProvider(const std::string& path, void* platformContext);
    ~VideoSourceProvider() override;

    bool isValid() override { return mMetadata.hasVideo; }
    const std::string& getFilePath() override;
    // 2 (RGBA) while the file has a video track, else 0.
    ColorFormat outputColorFormat() { return isValid() ? ColorFormatRGBA : ColorFormatUnknown; }

private:
    void readMetadata();

    VideoSourceProviderPrivate* d = nullptr;
    void* mContext = nullptr;
};

}  // namespace Orrin::Core
