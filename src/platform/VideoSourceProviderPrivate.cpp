#include "platform/VideoSourceProviderPrivate.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "foundation/CoreLog.h"

namespace Orrin::Core {

VideoSourceProviderPrivate::VideoSourceProviderPrivate(const std::string& path) : filePath(path) {}

VideoSourceProviderPrivate::~VideoSourceProviderPrivate() {
    if (format) avformat_close_input(&format);
}

bool VideoSourceProviderPrivate::open() {
    if (avformat_open_input(&format, filePath.c_str(), nullptr, nullptr) < 0) {
        format = nullptr;
        WYLogError("VideoSourceProvider: cannot open %s", filePath.c_str());
        return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        WYLogError("VideoSourceProvider: no stream information in %s", filePath.c_str());
        avformat_close_input(&format);
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !videoTrack && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoTrack = stream;
        } else if (type == AVMEDIA_TYPE_AUDIO && !audioTrack) {
            audioTrack = stream;
        }
    }
    return true;
}

}  // namespace Orrin::Core
