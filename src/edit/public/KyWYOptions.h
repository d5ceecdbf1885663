#pragma once
// The configuration of an edit session: edit size and frame rate, preview scale, default font
// and the audio and frame-cache switches. A deep-copied value: two options never share a record.
// Setters keep every value in its range (clamping with a warning), so a session never sees a
// negative size, a frame rate it cannot turn into a frame duration, or a scale outside 1..100 %.
//
// Threading: a plain value; no synchronisation.

#include <cstdint>
#include <memory>
#include <string>

namespace KyEdit {

// Preview scale in percent of the edit size; the options store any percentage in 1..100.
enum KyWYPreviewScale : int32_t {
    KyWYPreviewScale25 = 25,
    KyWYPreviewScale50 = 50,
    KyWYPreviewScale75 = 75,
    KyWYPreviewScale100 = 100,
};

struct KyOptionsData;

class KyWYOptions {
public:
    // 0 is kept: a session loading a project takes the document's size or rate in its place.
    static constexpr int32_t kMaxFps = 1000;
    static constexpr int32_t kMinPreviewScale = 1;
    static constexpr int32_t kMaxPreviewScale = 100;

    KyWYOptions(int32_t width, int32_t height);
    KyWYOptions(int32_t width, int32_t height, int32_t fps);
    KyWYOptions(const KyWYOptions& other);
    KyWYOptions& operator=(const KyWYOptions& other);
    ~KyWYOptions();

    int32_t fps() const;
    // Scaled (and a scale other than 100): floor(v * scale / 100 + 0.001), the division in single
    // precision; otherwise the stored size.
    int32_t width(bool scaled) const;
    int32_t height(bool scaled) const;
    int32_t previewScale() const;
    std::string defaultFont() const;
    bool audioManagerEnabled() const;
    bool sourceManagerEnabled() const;
    // Megabytes.
    int32_t sourceManagerCacheSize() const;
    // The cache size in bytes, formed in 64 bits (sizes of 2 GB and more fit).
    int64_t sourceManagerCacheBytes() const;
    // The folder relative file paths of a loaded project are taken from; empty: the working
    // directory.
    std::string basePath() const;

    // Negative values become 0; a rate above kMaxFps becomes kMaxFps.
    void setFps(int32_t fps);
    void setSize(int32_t width, int32_t height);
    // Kept within kMinPreviewScale..kMaxPreviewScale.
    void setPreviewScale(KyWYPreviewScale scale);
    void setDefaultFontFile(const std::string& path);
    void setEnableAudio(bool enabled);
    void setEnableSourceManager(bool enabled);
    // Negative sizes become 0 (the frame cache then runs at its own minimum).
    void setSourceManagerCacheSize(int32_t megabytes);
    void setBasePath(const std::string& folder);

private:
    std::unique_ptr<KyOptionsData> mData;
};

}  // namespace KyEdit
