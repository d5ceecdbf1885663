/*
 * Turns the host's plain settings into the edit layer's option record, narrowing the wide numbers
 * on the way.
 */
#include "api/edit/KyEditOptions.h"

#include <algorithm>
#include <limits>

#include "edit/public/KyWYOptions.h"

KyEdit::KyWYOptions KyEditOptions::getOptions() const {
    KyEdit::KyWYOptions options(width, height);
    options.setFps(fps);
    // Capped before the signed cast, so a scale above 2147483647 cannot turn negative.
    const int64_t percent = std::min<uint64_t>(scale, std::numeric_limits<int32_t>::max());
    options.setPreviewScale(static_cast<KyEdit::KyWYPreviewScale>(percent));
    options.setDefaultFontFile(fontFile);
    options.setEnableSourceManager(enableSourceManager);
    options.setEnableAudio(enableAudioManager);
    options.setBasePath(basePath);
    // Bytes to whole MiB, rounded up, in 64 bits; the record's 32-bit count never wraps.
    constexpr int64_t kMiB = int64_t{1} << 20;
    const int64_t bytes = std::max<int64_t>(cacheSize, 0);
    // 300 MiB (314572800 bytes) gives 300, one byte more gives 301; a negative size was already
    // raised to 0.
    const int64_t megabytes = bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
    options.setSourceManagerCacheSize(
        static_cast<int32_t>(std::min<int64_t>(megabytes, std::numeric_limits<int32_t>::max())));
    return options;
}
