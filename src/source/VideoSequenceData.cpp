/*
 * Completes a clip list's missing size and frame rate from its first clip, and adds up the clips'
 * lengths.
 */
#include "source/VideoSequenceData.h"

#include "foundation/FileManager.h"
#include "source/BaseVideoSourceProvider.h"

namespace Orrin::Core {

bool VideoSequenceData::isVideoValid() {
    if (list.empty()) return false;
    if (width > 0 && height > 0 && fps > 0) return true;
    if (!FileManager::exist(list.front().path)) return false;
    VideoSourceMetadata probe = BaseVideoSourceProvider::probeVideoFile(list.front().path);
    if (!probe.hasVideo) return false;
    if (width <= 0) width = probe.width;
    if (height <= 0) height = probe.height;
    if (fps <= 0) fps = probe.getFrameRate();
    // The probe replaces rotation and mirroring whatever they held, while a positive size stays:
    // 1280x0 over a 1920x1080 clip gives 1280x1080.
    rotate = static_cast<int32_t>(probe.rotation);
    mirrored = probe.mirrored;
    return true;
}

double VideoSequenceData::duration() const {
    double total = 0;
    for (const VideoData& clip : list) total += clip.duration;
    return total;
}

}  // namespace Orrin::Core
