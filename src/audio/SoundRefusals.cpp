#include "audio/SoundRefusals.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace Orrin::Audio {

void SoundRefusals::reset() { *this = SoundRefusals(); }

void SoundRefusals::refused(int64_t at) {
    if (mFirstAt < 0) mFirstAt = at;
    ++mCount;
    ++mRun;
}

void SoundRefusals::delivered(int64_t end) {
    mRun = 0;
    mLastEnd = end;
}

void SoundRefusals::readFailed(AVFormatContext* format) {
    // Less than a page or a packet's header left is a file cut short, not sound the demuxer refuses.
    constexpr int64_t kSlack = 4096;
    if (format == nullptr || format->pb == nullptr) return;
    const int64_t size = avio_size(format->pb);
    const int64_t at = avio_tell(format->pb);
    if (size > 0 && at >= 0 && size - at > kSlack) mUnreadable = true;
}

}  // namespace Orrin::Audio
