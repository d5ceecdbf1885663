/*
 * Stores the settings of an edit session in a private record and reads them back. The numeric
 * setters go through clampSetting, so ranges are settled on writing and the getters need no
 * checks. The preview scale is not worked into the stored size but applied on reading, so setSize
 * and setPreviewScale may be called in either order.
 */
#include "edit/public/KyWYOptions.h"

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"

namespace KyEdit {

// These defaults are what a new object has until a setter runs; the two-argument constructor, for
// instance, leaves fps at 30.
struct KyOptionsData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 30;
    bool audioEnabled = true;
    std::string defaultFontFile;
    int32_t previewScale = 100;
    bool sourceManagerEnabled = false;
    int32_t sourceManagerCacheSize = 300;
    std::string basePath;
};

namespace {

// Expects low <= high, as std::clamp requires. A rate of 1200 is kept as 1000 and one of -5 as 0,
// each with a warning; a value in range logs nothing.
int32_t clampSetting(const char* name, int32_t value, int32_t low, int32_t high) {
    const int32_t kept = std::clamp(value, low, high);
    if (kept != value) WYLogWarn("KyWYOptions: %s %d out of range, using %d", name, value, kept);
    return kept;
}

int32_t scaledLength(int32_t length, int32_t scale) {
    // Besides saving work, this keeps full size exact: a float cannot hold every integer above
    // 16777216.
    if (scale == 100) return length;
    // The product in 64 bits: a large edit size times the percentage must not wrap.
    const int64_t product = static_cast<int64_t>(length) * scale;
    const float ratio = static_cast<float>(product) / 100.0f;
    // 1080 at 75 gives 81000, then 810; 1279 at 50 gives 63950, then 639.5, floored to 639. The
    // scale is below 100 here, so the result fits 32 bits.
    return static_cast<int32_t>(std::floor(static_cast<double>(ratio) + 0.001));
}

}  // namespace

KyWYOptions::KyWYOptions(int32_t width, int32_t height) : mData(std::make_unique<KyOptionsData>()) {
    setSize(width, height);
}

KyWYOptions::KyWYOptions(int32_t width, int32_t height, int32_t fps) : KyWYOptions(width, height) { setFps(fps); }

// Relies on mData never being null. The declared copy operations suppress implicit moves, so even
// std::move copies and leaves the source its record.
KyWYOptions::KyWYOptions(const KyWYOptions& other) : mData(std::make_unique<KyOptionsData>(*other.mData)) {}

KyWYOptions& KyWYOptions::operator=(const KyWYOptions& other) {
    // The new record is complete before the old one goes.
    if (this != &other) mData = std::make_unique<KyOptionsData>(*other.mData);
    return *this;
}

KyWYOptions::~KyWYOptions() = default;

int32_t KyWYOptions::fps() const { return mData->fps; }
int32_t KyWYOptions::width(bool scaled) const {
    return scaled ? scaledLength(mData->width, mData->previewScale) : mData->width;
}
int32_t KyWYOptions::height(bool scaled) const {
    return scaled ? scaledLength(mData->height, mData->previewScale) : mData->height;
}
int32_t KyWYOptions::previewScale() const { return mData->previewScale; }
std::string KyWYOptions::defaultFont() const { return mData->defaultFontFile; }
bool KyWYOptions::audioManagerEnabled() const { return mData->audioEnabled; }
bool KyWYOptions::sourceManagerEnabled() const { return mData->sourceManagerEnabled; }
int32_t KyWYOptions::sourceManagerCacheSize() const { return mData->sourceManagerCacheSize; }
int64_t KyWYOptions::sourceManagerCacheBytes() const {
    // A megabyte is 2^20 bytes here, so the default 300 gives 314572800.
    return static_cast<int64_t>(mData->sourceManagerCacheSize) * (int64_t{1} << 20);
}

std::string KyWYOptions::basePath() const { return mData->basePath; }

void KyWYOptions::setFps(int32_t fps) { mData->fps = clampSetting("fps", fps, 0, kMaxFps); }

void KyWYOptions::setSize(int32_t width, int32_t height) {
    mData->width = clampSetting("width", width, 0, INT32_MAX);
    mData->height = clampSetting("height", height, 0, INT32_MAX);
}

void KyWYOptions::setPreviewScale(KyWYPreviewScale scale) {
    // The enum has a fixed underlying type, so a cast value such as 60 is valid and kept, while 0
    // becomes 1.
    mData->previewScale = clampSetting("preview scale", scale, kMinPreviewScale, kMaxPreviewScale);
}

void KyWYOptions::setDefaultFontFile(const std::string& path) { mData->defaultFontFile = path; }
void KyWYOptions::setEnableAudio(bool enabled) { mData->audioEnabled = enabled; }
void KyWYOptions::setEnableSourceManager(bool enabled) { mData->sourceManagerEnabled = enabled; }

void KyWYOptions::setBasePath(const std::string& folder) { mData->basePath = folder; }

void KyWYOptions::setSourceManagerCacheSize(int32_t megabytes) {
    mData->sourceManagerCacheSize = clampSetting("cache size", megabytes, 0, INT32_MAX);
}

}  // namespace KyEdit
