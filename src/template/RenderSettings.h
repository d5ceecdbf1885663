#pragma once
// Per-template render options (audio, source cache, asset looping, output resolution ratio with
// the conversions every drawing part applies, a cache of probed media metadata) and, in static
// members, the process-wide font registry.
//
// Threading: no lock. The per-template part belongs to its Config's user. Fonts are registered
// before any thread draws; drawing threads only look them up.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "template/ResolutionRatio.h"
#include "template/VideoSourceMetadata.h"

namespace Orrin::Core {

class RenderSettings {
public:
    static constexpr int64_t kDefaultSourceCacheSize = 300LL * 1024 * 1024;

    RenderSettings() = default;
    RenderSettings(const RenderSettings&) = default;
    RenderSettings& operator=(const RenderSettings&) = default;
    ~RenderSettings() = default;

    void setAudioEnable(bool enable) { mAudioEnabled = enable; }
    bool isAudioEnabled() const { return mAudioEnabled; }
    void enableSourceCache(bool enable) { mSourceCacheEnabled = enable; }
    bool isSourceCacheEnabled() const { return mSourceCacheEnabled; }
    void setSourceCacheSize(int64_t bytes) { mSourceCacheSize = bytes; }
    int64_t getSourceCacheSize() const { return mSourceCacheSize; }
    void setLoopAsset(bool loop) { mLoopAsset = loop; }
    bool isLoopAsset() const { return mLoopAsset; }
    // Frames a video file's reader decodes ahead on a worker thread while it plays forward (an
    // export); 0: decoded on the drawing thread.
    void setDecodeAheadFrames(int frames) { mDecodeAheadFrames = frames; }
    int decodeAheadFrames() const { return mDecodeAheadFrames; }
    void setResolutionRatio(Orrin::Public::ResolutionRatio ratio) { mResolutionRatio = ratio; }
    Orrin::Public::ResolutionRatio resolutionRatio() const { return mResolutionRatio; }
    bool isNeedInterpolate() const { return mNeedInterpolate; }
    // A further power-of-two fraction every conversion below applies while one layer's effect
    // chain draws smaller than the output (a layer shown far smaller than its grown canvas, see
    // EffectChainScale): its effects size their targets and pixel parameters by it as they do by
    // the ratio. 1 otherwise.
    void setDrawingScale(float scale) { mDrawingScale = scale; }
    float drawingScale() const { return mDrawingScale; }
    // A job that draws frames (an export) may be stopped while a frame draws: running, while
    // set, is false once it is. The frame's effect chains then pass the rest of their effects
    // through (the frame is not used). Null: never stopped.
    void setRunningFlag(const std::atomic<bool>* running) { mRunning = running; }
    bool stopped() const { return mRunning != nullptr && !mRunning->load(std::memory_order_relaxed); }

    // Sizes and positions authored at template size, scaled to the output resolution.
    // int: rounded when within 0.001 of an integer, else floored (1081 at 50 % gives 540).
    int convertByResolutionRatio(int value) const;
    float convertByResolutionRatio(float value) const;
    Vec2 convertByResolutionRatio(const Vec2& value) const;
    Vec2i convertByResolutionRatio(const Vec2i& value) const;
    // Scales the translation only.
    Affine convertByResolutionRatio(const Affine& value) const;
    // translationOnly: scales elements 12..14; otherwise scales the translation in composition
    // pixels of a width x height frame and converts back for the scaled frame.
    Mat4 convertByResolutionRatio(const Mat4& value, float width, float height, bool translationOnly) const;

    // Metadata cache, keyed by file path. Pointers stay valid until their entry is removed or the
    // cache is cleared.
    void addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata);
    void removeVideoSourceMetadata(const std::string& path);
    VideoSourceMetadata* findMetadataByName(const std::string& path);
    // The cached entry, probing the file through the registered media probe on a miss.
    VideoSourceMetadata* findVideoMetaData(const std::string& path);
    VideoSourceMetadata* findGifMetaData(const std::string& path);
    void clearVideoSourceMetadata() { mMetadata.clear(); }

    void loadSystemFont() {}

    // Font registry, shared by the whole process.
    // Registers every valid face of a font file or collection; true when the file added a name
    // that was not registered yet (only then is the path added).
    static bool loadFontFile(const std::string& path);
    static void loadFontFiles(const std::vector<std::string>& paths);
    static void loadFontFromFolder(const std::string& folder);
    // Registers the file and makes it the default when it holds a valid face, also when an
    // earlier registration (a font folder) already added it.
    static void setDefaultFont(const std::string& path);
    // Empties the registry; the default font path is kept.
    static void clearFonts();
    static std::string findFontByFileName(const std::string& fileName);
    // The PostScript name wins when known; else the family's style, else the family's first style
    // in byte order. An empty family finds nothing.
    static std::string findFontByFontName(const std::string& family, const std::string& style,
                                          const std::string& postScriptName);
    // The default font the host set, else the system's sans-serif face (fontconfig), the same for
    // every host whatever fonts it registered; without either the first registered font; empty
    // when there is none.
    static std::string getDefaultFont();
    static size_t getFontLength() { return mFontFilePaths.size(); }

private:
    // Registers the file's faces; validFace tells whether any face was a usable font.
    static bool registerFontFile(const std::string& path, bool& validFace);

    bool mNeedInterpolate = false;
    bool mAudioEnabled = true;
    bool mSourceCacheEnabled = false;
    int64_t mSourceCacheSize = kDefaultSourceCacheSize;
    bool mLoopAsset = false;
    int mDecodeAheadFrames = 0;
    Orrin::Public::ResolutionRatio mResolutionRatio = 100;
    float mDrawingScale = 1.0f;
    const std::atomic<bool>* mRunning = nullptr;
    std::map<std::string, VideoSourceMetadata> mMetadata;

    static std::map<std::string, int> mFontFilePostScriptMap;
    static std::map<std::string, std::map<std::string, int>> mFontFileFamilyMap;
    static std::vector<std::string> mFontFilePaths;
    static std::string mDefaultFont;
};

}  // namespace Orrin::Core
