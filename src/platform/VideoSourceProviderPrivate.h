#pragma once
// The FFmpeg side of a VideoSourceProvider: the opened file and its first video and audio streams.
//
// Threading: owned by its provider; one thread at a time.

#include <string>

struct AVFormatContext;
struct AVStream;

namespace Orrin::Core {

class VideoSourceProviderPrivate {
public:
    explicit VideoSourceProviderPrivate(const std::string& path);
    ~VideoSourceProviderPrivate();
    VideoSourceProviderPrivate(const VideoSourceProviderPrivate&) = delete;
    VideoSourceProviderPrivate& operator=(const VideoSourceProviderPrivate&) = delete;

    // Opens the file and finds its streams; false when FFmpeg cannot read it.
    bool open();

    bool readable = true;       // cleared when there is no video track or reading failed
    std::string filePath;
    AVFormatContext* format = nullptr;
    AVStream* videoTrack = nullptr;  // the first video stream that is not a cover picture
    AVStream* audioTrack = nullptr;  // the first audio stream
};

}  // namespace Orrin::Core
