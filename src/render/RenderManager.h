#pragma once
// The root composition of one render: owner of the frame-buffer stack every pass of the render
// draws through, of a copy of the template's render settings, of the placeholder textures and of
// the older replace binder. It ends the upward walk of RenderLayer::manager and
// RenderLayer::frameBufferManager.
//
// It is also the registry of every source and composition made for the render: it owns them and
// deletes them when it is destroyed (compositions before sources). Creating a source or a
// registered composition with this manager is registering it; the creators below only choose the
// kind.
//
// A manager is valid when its Config loaded and gives a main composition with a size and a frame
// rate. An invalid manager draws nothing, never ends, steps nowhere and creates nothing: every
// mutation and creation returns false, null or an empty key; lookups and accessors still work.
//
// Threading: created, drawn and destroyed on the thread that owns its GL context; the creators,
// duplicators and asset loading make GL objects and run there too. The registries may be read and
// changed from any thread (one mutex each, never held together). Any thread that changes layers,
// sources, masks or effects while the manager may draw holds drawLock(), which every frame draw
// holds for its whole duration; it is not re-entrant.

#include <rapidjson/fwd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comp/RenderComp.h"
#include "comp/RenderRoot.h"
#include "foundation/Semaphore.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "gl/GLTexture.h"
#include "source/VideoSequenceData.h"
#include "template/ColorFormat.h"
#include "template/RenderSettings.h"

namespace Orrin::Audio {
class AudioTrackManager;
}

namespace Orrin::Core {

class AVSource;
class BaseVideoSourceProvider;
class Config;
class DynamicConstructResult;
class GLFrameBufferManager;
class ReplaceSourceManager;
class SourceManager;
class TextSourceProvider;
class VideoSequenceDelegate;

class RenderManager : public RenderComp, public RenderRoot {
public:
    // Draws one text replace entry into a picture: the picture's path and whether it was drawn.
    using TextDrawCallback = std::function<std::pair<std::string, bool>(const rapidjson::Value&)>;

    // The root composition of config's main composition. forceFlip, customOutputTexture (0 for
    // none) and customOutputFramebuffer (negative for none) go to the output pass. config must
    // outlive the manager; a null config gives an invalid manager with default settings.
    RenderManager(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                  int customOutputFramebuffer);
    RenderManager(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer);
    ~RenderManager() override;

    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // The manager behind a root that layers, sources and effects hold; null for null or for a root
    // of another kind.
    static RenderManager* from(RenderRoot* root) { return dynamic_cast<RenderManager*>(root); }

    // scaled: the template's output size; otherwise the composition's own size.
    int width(bool scaled) const override;
    int height(bool scaled) const override;
    GLFrameBufferManager* frameBufferManager() override { return mFrameBufferManager; }
    RenderManager* manager() override { return this; }
    RenderComp* rootComp() override { return this; }
    double frameRate() const override { return RenderComp::frameRate(); }

    bool isValid() const { return mValid; }
    Config* config() const override { return mConfig; }
    void* glContext() const override { return mGlContext; }
    void setGLContext(void* context) { mGlContext = context; }
    // Never null.
    RenderSettings* getRenderSettings() override { return &mRenderSettings; }
    // Off: composite passes sample textures plainly whatever resampling a layer asks for.
    bool enableAdvanceResample() const override { return mAdvanceResample; }
    void setEnableAdvanceResample(bool enable) { mAdvanceResample = enable; }

    Semaphore* drawLock() override { return &mDrawLock; }
    // 10x10 transparent black, drawn for sources without a frame; id 0 until the first frame draw.
    GLTexture transparentTexture() const override { return mTransparentTexture; }
    // The colour-bar picture shown for media whose file is missing; id 0 until the first frame draw.
    GLTexture fileNotExistTexture() const override { return mFileNotExistTexture; }
    // The older replace binder, made with the manager; never null.
    ReplaceSourceManager* replaceSourceManager() const { return mReplaceSourceManager; }

    // The frame cache, or null when caching is off.
    SourceManager* sourceManager() const override { return mSourceManager; }
    // Makes the frame cache when the settings ask for one (owned, deleted after the sources) and
    // binds it to this manager; called before any source is made. Every frame draw then tells
    // the cache the next frame.
    void createSourceManager();
    // Called once after a template has been loaded; nothing to do today.
    void startSourceManager() {}

    // ---- drawing and position ----

    // The frame at the current time into target: makes the placeholder textures first (even on an
    // invalid manager, which then stops) and draws under the draw lock.
    virtual void draw(GLTexture target);
    // The frame at time, which becomes the current time; holds the draw lock throughout.
    void draw(GLTexture target, const TimeUnit& time) override;
    // True when the frame after the current one lies at or past the end, or when invalid.
    bool isComeToEnd();
    // One frame on or back; false at either end (the time then stays at that end) or when invalid.
    bool stepForward();
    bool stepBackward();

    // The index-th file record of a dynamic template build; none here.
    virtual DynamicConstructResult* dynamicConstructResult(size_t index);
    // Binds the Config's replace document to the registered sources (all of them, in key order).
    // An empty drawText lets the engine draw text pictures into its private temporary folder.
    virtual void handleConfigReplaceJson(const TextDrawCallback& drawText);

    // ---- creators ----
    // Each source creator makes and registers one source under key and returns key, whatever the
    // media (a missing file gives a registered source that reports itself invalid); an empty
    // string and nothing made on an invalid manager. A key already registered keeps its first
    // source and nothing is built. json is the configuration text stored on the source.

    std::string createAVFileSource(const std::string& path, const std::string& key, double frameRate,
                                   const std::string& json) override;
    std::string createImageSequenceSource(const std::vector<std::string>& files, const std::string& key,
                                          double frameRate, const std::string& json);
    std::string createTextureSource(GLTexture texture, ColorFormat format, int width, int height,
                                    const std::string& key);
    std::string createSolidSource(const Color& color, int width, int height, const std::string& key,
                                  const std::string& json);
    // A text source over a description file; its provider is made on first use.
    std::string createTextSource(const std::string& descriptionPath, bool textAnimation, const std::string& key,
                                 const std::string& json);
    // A text source over a ready provider (not owned).
    std::string createTextSource(TextSourceProvider* provider, const std::string& key, const std::string& json);
    // Several clips played as one; the description is taken over.
    std::string createVideoSequenceSource(VideoSequenceData data, const std::string& key,
                                          VideoSequenceDelegate* delegate);
    std::string createCustomVideoProviderSource(BaseVideoSourceProvider* provider, const std::string& key,
                                                double frameRate);
    std::string createImageSourceFromMemory(const unsigned char* bytes, size_t length, const std::string& key,
                                            const std::string& json);
    std::string createCompSource(RenderComp* comp, const std::string& key, const std::string& json) override;

    // An empty composition registered under name; returns name (a taken name keeps its
    // composition and builds nothing).
    std::string createPreComp(int width, int height, size_t frames, double frameRate, const std::string& name);

    // A copy of the source of key under a fresh unique key; empty when key is not registered.
    std::string duplicateSource(const std::string& key) override;
    // Deletes every source no layer shows; with alsoComps the composition of an idle composition
    // source goes too, and so, in turn, do the sources only it showed.
    void clearUnusedSource(bool alsoComps);
    // Frees the source's GPU texture and provider; it loads again at its next use.
    void unloadSource(AVSource* source);

    // Makes a source for every asset of config, in asset order, and returns the keys made.
    static std::vector<std::string> loadTemplateAsset(RenderManager* manager, Config* config);

    // Appends the registered compositions whose UI key equals uiKey (name order); an empty key
    // appends nothing.
    void getCompForUIKey(const std::string& uiKey, std::vector<RenderComp*>& out);

    // ---- registries ----

    // Source registry, keyed by AVSource::key. A key already present keeps its first source.
    // Mutations do nothing on an invalid manager; lookups work on any manager.
    void addSource(AVSource* source) override;
    AVSource* source(const std::string& key) override;
    // The registry itself, read without its mutex (key order).
    const std::map<std::string, AVSource*>& allSources() const { return mSources; }
    void removeSource(const std::string& key, bool deleteIt) override;

    // Composition registry, keyed by RenderComp::name, with the same rules.
    void addComp(RenderComp* comp) override;
    RenderComp* comp(const std::string& name) override;
    // The registry itself, read without its mutex (name order).
    const std::map<std::string, RenderComp*>& allComps() const { return mComps; }
    void removeComp(const std::string& name, bool deleteIt);

    // ---- Watermarks and template audio ----
    // Watermarks are picture layers over everything (layer group 6) for a stretch of time; callers
    // hold drawLock() around adding and removing them. The mixer is made at the first
    // audioManager() call and lives as long as the manager; its own lock guards its tracks, so the
    // audio operations may run on any thread that does not change the composition tree meanwhile.

    // One picture (or video) file as a watermark: the list form with one file.
    std::string addWatermark(const std::string& file, const Vec2& position, const Vec2& time, const Vec2& scale);
    // Several pictures as one picture sequence. position: composition pixels of the layer's
    // origin; time: (start, duration) in seconds, a duration of 0.001 or less meaning the whole
    // composition from frame 0, a negative start taken as 0; scale 1 is the picture's own size.
    // Returns the watermark's id (the key of its new source); empty, with nothing added, for an
    // empty list or when the source could not be made.
    std::string addWatermark(const std::vector<std::string>& files, const Vec2& position, const Vec2& time,
                             const Vec2& scale);
    // Removes the watermark with that id, its layer and its source. Ids that addWatermark did not
    // return (a template source's key, an empty id) change nothing.
    void removeWatermark(const std::string& id);

    // The render's mixer, made on the first call; null when the render settings switch audio off.
    Orrin::Audio::AudioTrackManager* audioManager();
    // Adds the Config's default music and its audio tracks to the mixer, each logged; a file that
    // cannot be read is skipped with an error line.
    void pushAudioTrackToAudioManager();
    // Adds one mixer track per distinct stretch in which the composition shows a video file with
    // sound (a remapped or stretched layer is silent) and appends the new track ids to ids.
    void addAudiosOfVideo(std::vector<std::string>& ids);

    // ---- replace binding ----

    // replacement takes over old's key and every layer that showed old; old is deleted and the
    // replacement's former key is free. unused is not looked at. Nothing happens on an invalid
    // manager, for a null or unregistered old, a null replacement or old itself.
    void replaceAVSource(AVSource* old, AVSource* replacement, AVSource* unused = nullptr);

    // ---- duplicating compositions with their sources ----

    // A copy of the composition, of its class (a dynamic source, segment or other dynamic
    // composition, or a plain one), registered under a fresh unique name, which is returned. Each
    // distinct source of its layers gets one duplicate, recorded in keyMap (source key ->
    // duplicate key) so that layers that shared a source share the duplicate; a nested
    // composition is copied in turn through the same map. Empty, with nothing made, on an invalid
    // manager or when nothing is registered under name.
    std::string duplicateCompWithReusedSource(const std::string& name, std::map<std::string, std::string>& keyMap);
    std::string duplicateCompWithReusedSource(RenderComp* comp, std::map<std::string, std::string>& keyMap) override;

protected:
    // A composition of this render registered under name; null (nothing made) when the name is
    // taken or the manager is invalid.
    RenderComp* newRegisteredComp(const std::string& name);

private:
    template <typename... Args>
    std::string createSource(const std::string& key, const std::string* json, Args&&... args);
    // Makes the missing-file and transparent textures once each; GL thread.
    void initDefaultTexture();

    RenderSettings mRenderSettings;
    Semaphore mDrawLock{1};
    bool mValid = false;
    Config* mConfig = nullptr;
    void* mGlContext = nullptr;
    GLFrameBufferManager* mFrameBufferManager = nullptr;
    ReplaceSourceManager* mReplaceSourceManager = nullptr;
    SourceManager* mSourceManager = nullptr;
    std::map<std::string, RenderComp*> mComps;
    std::map<std::string, AVSource*> mSources;
    std::mutex mSourcesMutex;
    std::mutex mCompsMutex;
    bool mAdvanceResample = true;
    GLTexture mFileNotExistTexture;
    GLTexture mTransparentTexture;

    // Watermarks and template audio
    std::set<std::string> mWatermarkIds;  // changed under the draw lock
    std::mutex mAudioManagerMutex;
    std::unique_ptr<Orrin::Audio::AudioTrackManager> mAudioManager;
};

}  // namespace Orrin::Core
