#pragma once
// A template a host opens and prepares for playing or exporting: from a template folder, a live
// camera, a video file, or a camera with a given size and rate. It holds the template's Config
// (built here for the three generated kinds), lets the host fill the replaceable slots, read
// sizes, rate, duration and version and choose render settings, and is handed to a template
// player or renderer, which becomes its delegate and binds the render context it builds.
//
// Threading: no lock of its own. The host calls it on its own thread; setRenderContext and
// clearRenderContext (and the text callback) run on the owner's thread. Slot and setting changes
// reach a running context only when the owner rebuilds it after commit(). The layer, segment and
// dynamic-slot methods reach the running context on the owner's thread through the owner
// (KyTemplateDelegate::performWithRenderContext); like the owner's own host operations they are
// not called from the owner's drawing thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kysdk/api/KyColor.h>
#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/template/KyAudioItem.h>
#include <kysdk/api/template/KyCamera.h>
#include <kysdk/api/template/KyCameraTemplate.h>
#include <kysdk/api/template/KyDynamicSlot.h>
#include <kysdk/api/template/KyStickerManager.h>
#include <kysdk/api/template/KyTemplateHandle.h>

namespace Orrin::Core {
class CameraSourceProvider;
class Config;
class RenderContext;
}  // namespace Orrin::Core
namespace Orrin::Audio {
class AudioTrackManager;
}
class TemplateLayerAccess;

// The owner of a template (a template player or renderer).
class KY_API KyTemplateDelegate {
public:
    virtual ~KyTemplateDelegate() = default;
    // The owner (re)builds its render context.
    virtual void commit() {}
    // The loop-audio file, or "" for none.
    virtual std::string getLoopAudioPath() { return {}; }
    virtual void setCameraTemplate() {}
    virtual void updateContentScale() {}
    // Runs work on the thread that owns the bound render context, between frames, and returns
    // once it ran; false when it could not run there (work did not run). The default runs it on
    // the calling thread, for owners that draw on the host's thread.
    virtual bool performWithRenderContext(const std::function<void()>& work) {
        work();
        return true;
    }
};

// Lets the host draw replaceable texts itself.
class KY_API KyTemplateDrawDelegate {
public:
    virtual ~KyTemplateDrawDelegate() = default;
    // slotJson: the text slot's description as compact JSON. The path of an image the host drew,
    // or nothing to let the engine draw the text.
    virtual std::optional<std::string> drawReplaceTextWithJson(const std::string& slotJson) {
        (void)slotJson;
        return std::nullopt;
    }
};

class KyFilter;

class KY_API KyTemplate : public std::enable_shared_from_this<KyTemplate>, public KyCameraTemplateDelegate {
public:
    enum Source : uint32_t { SourceFolder = 0, SourceCamera = 1, SourceVideo = 2, SourceSizedCamera = 3 };
    enum Type : uint32_t { TypePreview = 0, TypeExport = 1 };
    // The frame count of camera templates, which have no end of their own.
    static constexpr int32_t kCameraFrames = 1000000;
    static constexpr int64_t kDefaultPrepareCacheSize = 314572800;  // 300 MiB

    static std::string getCoreVersion();
    static void setDefaultFontPath(const std::string& path);
    static void setFontFolder(const std::string& folder);

    // A template folder (config.json, assets/, datas/).
    static std::shared_ptr<KyTemplate> create(const std::string& folder, uint32_t type);
    // Null camera: logs "camera is null" and makes a 480 × 640, 15 fps template. Camera templates
    // are for preview; one made for export (type 1) is accepted by a template renderer, which
    // reports that a camera can not be rendered.
    static std::shared_ptr<KyTemplate> createWithCamera(std::shared_ptr<KyCamera> camera, uint32_t type = TypePreview);
    static std::shared_ptr<KyTemplate> createWithVideo(const std::string& videoPath, uint32_t type);
    static std::shared_ptr<KyTemplate> createWithSize(double width, double height, int32_t frameRate,
                                                      std::shared_ptr<KyCamera> camera, uint32_t type = TypePreview);
    ~KyTemplate();
    KyTemplate(const KyTemplate&) = delete;
    KyTemplate& operator=(const KyTemplate&) = delete;

    int32_t mainCompWidth() const;
    int32_t mainCompHeight() const;
    float frameRate() const;
    int64_t getOutputWidth();
    int64_t getOutputHeight();
    // Frames.
    int32_t videoDuration();
    int32_t realDuration() { return videoDuration(); }

    void setNeedSourcePrepare(bool need);
    void setPrepareCacheSize(int64_t bytes);
    // Percent of the template size; ignored while a render context is bound.
    void setResolutionRatio(uint32_t percent);
    void setDefaultAssetLoop(bool loop);
    int64_t cacheSize() const { return mCacheSize; }
    void setCacheSize(int64_t bytes) { mCacheSize = bytes; }
    std::pair<double, double> contextSize() const { return mContextSize; }
    void setContextSize(std::pair<double, double> size) { mContextSize = size; }
    int32_t contextFrameRate() const { return mContextFrameRate; }
    void setContextFrameRate(int32_t rate) { mContextFrameRate = rate; }

    bool isVaild() const { return mIsVaild; }
    const std::string& version() const { return mVersion; }
    // 1 when the template's major.minor is newer than the engine's, -1 older, 0 equal.
    int compareWithCurrentVersion() const;

    // ---- the user's files and texts in the replaceable slots ----
    // The slots are the assets of config.json that carry a "ui" object, in document order
    // (KyConfigUtils::getReplaceableAsset lists them with their sizes and UI keys).

    // Puts path i into slot i (an empty path keeps the template's own file; a text slot takes a
    // path too). A normal template uses each file at its own pixel size, not fitted to its slot:
    // to fit, use setReplaceableJson. A dynamic template lays the files out and fits them by its
    // own fill modes (isAdaptVideo: videos too).
    void setReplaceableFilePaths(const std::vector<std::string>& paths, bool isAdaptVideo = false);
    // The replace document: a JSON array whose entry i fills slot i of a normal template (an
    // empty object {} leaves the slot as the template has it). A photo or video:
    //   {"type": 1, "main_file": "/path/photo.jpg", "attr": {"adapt_type": 1}}
    // "adapt_type" fits the file to the slot's size ("size" [w, h] in "attr" gives another):
    //   0 (or none given): the file at its own pixel size, not fitted;
    //   1 cover: scaled evenly until it fills the slot, centred, what overflows cut off (what
    //     kyhost does by default, and what a host usually wants);
    //   2 contain: scaled evenly until all of it shows, centred;
    //   3 stretch: each side scaled to the slot's;
    //   4 placed by "transform", the affine [a, c, tx, b, d, ty] in slot pixels.
    // "attr" also takes "loop", "volume", "clip_start" and "clip_end". A text:
    //   {"type": 3, "power_text": {"text": "Summer Days"}}
    // In a dynamic template each entry with a "main_file" is one user file, laid out in order.
    // A document that is not a JSON array is refused with a log line and changes nothing.
    void setReplaceableJson(const std::string& json, bool isAdaptVideo = false);
    // The asset of a UI key as JSON text (an object); "" when there is none or it does not parse.
    std::string getAssetDataForUIKey(const std::string& uiKey) const;
    // Puts the file into the slot of that UI key at the file's own pixel size, not fitted to the
    // slot (a 2000x1500 photo in a 540x960 slot is drawn 2000x1500, spilling past the slot); false
    // without such a slot. To fit a file to its slot, use setReplaceableJson with "adapt_type".
    bool setFile(const std::string& filePath, const std::string& uiKey);
    std::string getExtraDataForUIKey(const std::string& uiKey) const;
    const std::vector<std::string>& replaceFilePaths() const { return mReplaceFilePaths; }

    // Asks the owner to rebuild its render context; false when the template is not valid.
    bool commit();

    // Applies the template's replace document to the bound context (texts drawn through the draw
    // delegate when it draws them); nothing without a bound context. Run when a context is bound.
    void replaceSource();
    // The text callback the owner's context draws replaceable texts through (slotJson: the text
    // slot's description as compact JSON): the image path and whether the host drew it
    // (otherwise the engine draws into that path, a new file in the SDK's temporary folder).
    std::pair<std::string, bool> drawReplaceText(const std::string& slotJson);

    // ---- the template's sound ----
    // It is mixed by the bound render context's mixer, which the owner pulls for preview or
    // export. Binding a context builds the mix (manageAudio); the calls below change it in place.
    // They take no lock (the mixer has its own); the host makes them while the owner is not
    // binding or clearing a context.

    // The host's audio items, in the order added; they survive rebinding.
    // Records the item once (the same item again changes nothing) and, with a bound context,
    // mixes it at once.
    void addAudioTrack(const std::shared_ptr<KyAudioItem>& item);
    // Forgets the item and, with a mixer, removes its tracks (its id list is left as it is).
    void deleteAudioTrack(const std::shared_ptr<KyAudioItem>& item);
    // Puts one item into the bound context's mixer; its audio ids become those of its tracks.
    void addAudioTrackToManager(const std::shared_ptr<KyAudioItem>& item);
    const std::vector<std::shared_ptr<KyAudioItem>>& audioTrackArray() const { return mAudioTrackArray; }
    void setAudioTrackArray(std::vector<std::shared_ptr<KyAudioItem>> items) { mAudioTrackArray = std::move(items); }
    const std::string& loopAudioId() const { return mLoopAudioId; }
    void setLoopAudioId(const std::string& id) { mLoopAudioId = id; }
    // Rebuilds the whole mix: the template's own music (a video template's: its video's sound),
    // the owner's loop audio, the sound of the template's videos when kept, then the host's items.
    void manageAudio();
    // Replaces the owner's loop-audio track with the owner's current loop-audio file.
    void addLoopAudio();
    // Keeps (true) or drops the sound of the videos the template shows; false at creation.
    void setIsKeepAssetVoice(bool keep);
    bool isKeepAssetVoice() const { return mIsKeepAssetVoice; }

    // ---- layers, segments and dynamic slots of the running template ----
    // They work on the render context the owner has bound, on the owner's drawing thread between
    // frames (the call waits; during an export that is the export's end, when no context is bound
    // any more): without one they answer nothing, null, zero or false. A handle is checked against
    // the context bound now; one kept across a commit, or whose object has gone, counts as null.

    // The registered compositions whose UI key equals uiKey, in name order.
    std::vector<KyTemplateHandle> getCompsForUIKey(const std::string& uiKey);
    // The first layer of comp itself (not of its nested compositions) with the UI key.
    KyTemplateHandle getLayerForUIKey(const std::string& uiKey, const KyTemplateHandle& comp);
    // The layer's "ui_extra" ("" when unset); nothing for a null handle.
    std::optional<std::string> getLayerExtraData(const KyTemplateHandle& layer);
    bool isLayerEnable(const KyTemplateHandle& layer);
    // False (and nothing changed) for a null handle.
    bool setLayerIsEnabled(const KyTemplateHandle& layer, bool enabled);
    // The layer's own size (its parent's when it has none), without the resolution ratio.
    KySize getLayerSize(const KyTemplateHandle& layer);
    // The JSON that configured the source of an audio-visual layer; nothing for other layers.
    std::optional<std::string> getLayerAssetJson(const KyTemplateHandle& layer);
    // An audio-visual layer that shows a source shows the media file at path instead; false when
    // the layer can not take it or the file can not be read (the layer then keeps its picture).
    bool setLayerAVSource(const KyTemplateHandle& layer, const std::string& path);
    // The first segment of a dynamic template that shows the file.
    KyTemplateHandle segmentThatUsesFile(const std::string& path);
    // The segment's first source composition showing oldPath shows newPath instead (from its
    // start, loop off, volume 1); false when the segment does not use oldPath or can not show
    // newPath.
    bool replaceOldFile(const std::string& oldPath, const std::string& newPath, const KyTemplateHandle& segment);
    // Fill the slots of a dynamic template group by group with pictures (files) or with pictures
    // of texts drawn from each slot's own text description. A group with a file fills the slots
    // prefix + n + "." + k (k from 1) of the index-th use of that file, n being the number of the
    // "dimg" layer showing it; a group without a file fills every layer whose UI key equals the
    // prefix with the first entry. The first group with an empty list ends the call.
    void setDynamicSubFiles(const std::vector<KyDynamicSlot>& slots) { setDynamicText(slots, true); }
    void setDynamicSubTexts(const std::vector<KyDynamicSlot>& slots) { setDynamicText(slots, false); }
    void setDynamicText(const std::vector<KyDynamicSlot>& slots, bool isImage);
    // One audio-visual slot layer shows the picture at content (isImage), or a picture of the text
    // content drawn from the description its source was configured with; false when nothing was
    // shown.
    bool replaceTextLayer(const KyTemplateHandle& layer, const std::string& content, bool isImage);
    // The root composition's first layer with the UI key shows a live camera (the back one, 480 ×
    // 640 at 30 fps: the first V4L2 device, or the test pattern without one) in place of its
    // source, when it is an audio-visual layer with a source; true when it does. The camera
    // captures until the owner's context goes, and is released after it.
    bool setLayerWithCamera(const std::string& uiKey);
    // ---- overlays: background, watermarks, filters, camera template, stickers ----
    // They act on the bound render context (nothing, or no id, without one). The watermark and
    // filter calls take the context's draw lock, so they wait for the frame being drawn and must
    // not be made on the owner's thread; the camera-template calls go through the camera-template
    // manager's own lock. Host thread.

    // The colour behind the template's pictures, for the next render context built.
    void setBackgroundColor(const KyColor& colour);
    // An image watermark at position (composition pixels) and scale (1: the image's size) from
    // startTime for duration seconds (0: the whole template); its id.
    std::optional<std::string> addWaterMark(const std::string& imagePath, KyPoint position, KyPoint scale,
                                            double startTime, double duration);
    // The images as a picture sequence.
    std::optional<std::string> addWaterMarks(const std::vector<std::string>& imagePaths, KyPoint position,
                                             KyPoint scale, double startTime, double duration);
    void removeWaterMark(const std::string& id);

    // Swipe directions: 0 left (horizontal, -1), 1 right (horizontal, +1), 2 up (vertical, -1),
    // 3 down (vertical, +1); 0 and 1, 2 and 3 are each other's opposites.
    // Applies the filter over the whole template in place of the current one (null: none).
    void setFilter(const std::shared_ptr<KyFilter>& filter);
    void setFilterAlpha(float alpha);
    // Prepares a hidden filter that a swipe in direction brings in.
    void preloadFilter(const std::shared_ptr<KyFilter>& filter, uint32_t direction);
    // Moves the applied filter out and the one preloaded for direction in by progress (0 to 1 of
    // the width or height); progress 1 or more completes the swipe, and the former filter becomes
    // the one preloaded for the opposite direction.
    void transitToFilter(uint32_t direction, float progress);
    std::shared_ptr<KyFilter> getCurrentFilter() const;
    const std::string& filterId() const { return mFilterId; }
    void setFilterId(const std::string& id) { mFilterId = id; }
    const std::map<uint32_t, std::string>& directionDic() const { return mDirectionDic; }
    void setDirectionDic(std::map<uint32_t, std::string> dic) { mDirectionDic = std::move(dic); }
    const std::map<std::string, std::shared_ptr<KyFilter>>& filterDic() const { return mFilterDic; }
    void setFilterDic(std::map<std::string, std::shared_ptr<KyFilter>> dic) { mFilterDic = std::move(dic); }

    // Attaches a camera template (null: none) to the camera the template shows; this template
    // becomes its delegate and hands its settings to the engine.
    void setCameraTemplate(const std::shared_ptr<KyCameraTemplate>& cameraTemplate);
    std::shared_ptr<KyCameraTemplate> cameraTemplate() const { return mCameraTemplate; }
    // KyCameraTemplateDelegate.
    void updateBeauty() override;
    void updateFaceReshape() override;
    void setEnableChromaKey(bool enable) override;
    void updateChromaSimilarity(float value) override;
    void updateChromaSmoothness(float value) override;
    void updateChromaSpillReduce(float value) override;
    void updateChromaColor(const KyColor& colour) override;

    // The stickers of the bound context; null without one.
    std::shared_ptr<KyStickerManager> stickerManager() const { return mStickerManager; }

    uint32_t type() const { return mType; }
    uint32_t source() const { return mSource; }
    std::shared_ptr<KyCamera> camera() const { return mCamera; }
    const std::string& videoPath() const { return mVideoPath; }
    // The colour behind the template's pictures.
    KyColor backgroundColor() const;

    std::weak_ptr<KyTemplateDelegate> delegate() const { return mDelegate; }
    void setDelegate(std::weak_ptr<KyTemplateDelegate> delegate) { mDelegate = std::move(delegate); }
    std::weak_ptr<KyTemplateDrawDelegate> drawDelegate() const { return mDrawDelegate; }
    void setDrawDelegate(std::weak_ptr<KyTemplateDrawDelegate> delegate) { mDrawDelegate = std::move(delegate); }

private:
    // The owners bind the engine objects below; EngineAccess lends them to the SDK's own programs.
    friend class EngineAccess;
    friend class KyTemplatePlayer;
    friend class KyTemplateRender;

    Orrin::Core::Config* getConfigObject() const { return mConfig.get(); }
    void setRenderContext(Orrin::Core::RenderContext* context);
    Orrin::Core::RenderContext* getRenderContext() const { return mRenderContext; }
    void clearRenderContext();
    // Runs work over the bound context on the owner's thread; false (work not run) without a
    // context or when the owner could not run it.
    bool withLayerAccess(const std::function<void(TemplateLayerAccess&)>& work);
    // The bound context's mixer; null without a context or when the render settings switch
    // audio off.
    Orrin::Audio::AudioTrackManager* getAuidoManager() const;
    // How the template's sound goes into a mixer whose mix lasts compositionSeconds:
    // the owner's loop audio sounds from 0 to the end, repeating (its track id; empty when the
    // mixer cannot read the file) ...
    static std::string putLoopAudioIntoMixer(Orrin::Audio::AudioTrackManager& mixer, const std::string& path,
                                             float compositionSeconds);
    // ... and an item sounds from its inPoint for its duration (0: to the end), starting startTime
    // into its file; with an endTime the stretch startTime..endTime repeats (when it loops) as a
    // row of tracks. The item's audio ids are replaced by those of its tracks; an invalid item
    // gets none.
    static void putAudioItemIntoMixer(Orrin::Audio::AudioTrackManager& mixer, KyAudioItem& item,
                                      float compositionSeconds);

    KyTemplate();
    void initCommon();
    // Binding and clearing of the overlays' state (the sticker manager).
    void bindOverlays();
    std::vector<std::unique_ptr<Orrin::Core::Config>> takeStickerConfigs();
    // The cameras setLayerWithCamera made for the bound context, which its sources read until it
    // is deleted: the owner takes them when it unbinds and releases them after the context.
    std::vector<std::unique_ptr<Orrin::Core::CameraSourceProvider>> takeLayerCameras();
    // A watermark under the draw lock; no id without a context or when the engine refuses it.
    template <typename Files>
    std::optional<std::string> addWatermarkFiles(const Files& files, KyPoint position, KyPoint scale, double startTime,
                                                 double duration);
    // The bound context's length in seconds; 0 without one.
    float compositionSeconds() const;
    struct Geometry {
        int32_t width = 0;
        int32_t height = 0;
        float rate = 0;
        int32_t frames = 0;
    };
    // Size, rate and length of a generated kind, before its Config exists.
    Geometry generatedGeometry() const;
    void makeGeneratedConfig(const char* folderName);

    std::unique_ptr<Orrin::Core::Config> mConfig;
    Orrin::Core::RenderContext* mRenderContext = nullptr;
    // Counts bindings and unbindings, so that a handle names the context it came from.
    uint64_t mContextGeneration = 0;
    bool mIsVaild = false;
    int32_t mContextFrameRate = 0;
    KyColor mBackgroundColor;
    uint32_t mType = TypePreview;
    uint32_t mSource = SourceFolder;
    std::shared_ptr<KyCamera> mCamera;
    std::string mVideoPath;
    bool mVideoHasSound = false;
    std::vector<std::string> mReplaceFilePaths;
    std::string mVersion;
    std::weak_ptr<KyTemplateDrawDelegate> mDrawDelegate;
    std::weak_ptr<KyTemplateDelegate> mDelegate;
    int64_t mCacheSize = 0;
    std::vector<std::shared_ptr<KyAudioItem>> mAudioTrackArray;
    std::string mLoopAudioId;
    bool mIsKeepAssetVoice = false;
    // Mixer tracks of the sound of the template's videos.
    std::vector<std::string> mContextAudioIds;
    std::pair<double, double> mContextSize{0, 0};
    // The probed video of a source-2 template.
    int32_t mVideoWidth = 0;
    int32_t mVideoHeight = 0;
    double mVideoRate = 0;
    double mVideoSeconds = 0;
    // Overlays.
    std::string mFilterId;
    std::map<uint32_t, std::string> mDirectionDic;
    std::map<std::string, std::shared_ptr<KyFilter>> mFilterDic;
    std::shared_ptr<KyCameraTemplate> mCameraTemplate;
    std::shared_ptr<KyStickerManager> mStickerManager;
    // Sticker Configs an owner left behind when it cleared its context without taking them.
    std::vector<std::unique_ptr<Orrin::Core::Config>> mLeftStickerConfigs;
    std::vector<std::unique_ptr<Orrin::Core::CameraSourceProvider>> mLayerCameras;
};
