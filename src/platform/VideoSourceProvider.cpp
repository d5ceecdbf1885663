#include "platform/VideoSourceProvider.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "foundation/CoreLog.h"
#include "platform/VideoSourceProviderPrivate.h"

namespace Orrin::Core {

VideoSourceProvider::VideoSourceProvider(const std::string& path, void* platformContext)
    : d(new VideoSourceProviderPrivate(path)), mContext(platformContext) {
    if (!d->open()) {
        d->readable = false;
        return;
    }
    readMetadata();
}

VideoSourceProvider::~VideoSourceProvider() { delete d; }

const std::string& VideoSourceProvider::getFilePath() { return d->filePath; }

void VideoSourceProvider::readMetadata() {
    mMetadata.hasVideo = d->videoTrack != nullptr;
    mMetadata.hasAudio = d->audioTrack != nullptr;
    mMetadata.colorFormat = outputColorFormat();
    if (!d->videoTrack) {
        d->readable = false;
        WYLogError("no video track: %s", d->filePath.c_str());
        return;
    }
    const AVStream* video = d->videoTrack;
    const AVCodecParameters* codec = video->codecpar;
    mMetadata.width = codec->width;
    mMetadata.height = codec->height;
    mMetadata.bitRate = codec->bit_rate;

    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) mMetadata.frameRate = av_q2d(rate);

    // The display matrix holds the track's transform (a, b, u; c, d, v; x, y, w) in 16.16 fixed
    // point; the angle that turns a frame upright is atan2(b, a).
    size_t sideSize = 0;
    const uint8_t* side = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
    if (side && sideSize >= 9 * sizeof(int32_t)) {
        const int32_t* matrix = reinterpret_cast<const int32_t*>(side);
        const float angle = std::atan2(static_cast<float>(matrix[1]), static_cast<float>(matrix[0]));
        mMetadata.rotation = static_cast<double>(angle * 57.29578f);
    }

    // The video track's own length, so that frame count, rate and duration agree; the
    // container's length only when the track does not state one.
    int64_t value = 0;
    int64_t timescale = 0;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0 && video->time_base.num > 0 &&
        video->time_base.den > 0) {
        value = video->duration * video->time_base.num;
        timescale = video->time_base.den;
    } else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0) {
        value = d->format->duration;
        timescale = AV_TIME_BASE;
    }
    if (timescale > 0) {
        mMetadata.duration = static_cast<double>(value) / static_cast<double>(timescale);
        mMetadata.durationTime = TimeUnit(value, static_cast<double>(timescale));
    }
}

}  // namespace Orrin::Core
