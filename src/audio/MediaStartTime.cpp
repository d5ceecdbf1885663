/*
 * Works from the stream fields of an AVFormatContext and reads no packets. The start time comes
 * back in microseconds on a scale shared by the streams, while the stated length stays in its own
 * stream's time base, so the two need rescaling before they are combined.
 */
#include "audio/MediaStartTime.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace Orrin::Audio {

int64_t mediaStartTime(const AVFormatContext* format, SoundPlacement placement) {
    if (format == nullptr) return 0;
    const AVRational micros{1, AV_TIME_BASE};
    bool found = false;
    int64_t earliest = 0;
    bool hasVideo = false;
    int64_t video = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        // FFmpeg lists cover art as a video stream, which would otherwise pass for the file's
        // picture.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (stream->start_time == AV_NOPTS_VALUE || stream->time_base.num <= 0 || stream->time_base.den <= 0) continue;
        const int64_t start = av_rescale_q(stream->start_time, stream->time_base, micros);
        // With video at 1.5 s and audio at 1.4 s, Picture gives 1500000 and File gives 1400000.
        earliest = found ? std::min(earliest, start) : start;
        found = true;
        if (type == AVMEDIA_TYPE_VIDEO && !hasVideo) {
            hasVideo = true;
            video = start;
        }
    }
    if (!found) return 0;
    return placement == SoundPlacement::Picture && hasVideo ? video : earliest;
}

int64_t statedStreamLength(const AVFormatContext* format, const AVStream* stream) {
    if (format == nullptr || stream == nullptr || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return 0;
    // A demuxer's name can be a comma-separated list of formats, hence a substring search.
    const bool ownLength = format->iformat != nullptr && std::strstr(format->iformat->name, "mp4") != nullptr;
    if (ownLength) return stream->duration;
    // Here the duration is an end position: 1000 with a start of 100 leaves 900. An unset or
    // negative start counts as 0.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(stream->start_time, 0) : 0;
    return stream->duration - start;
}

}  // namespace Orrin::Audio
