#pragma once
// The edit session: one per edit document. It is the document's root composite, owns the engine
// objects that render the document (a generated Config and a WyEditRender), the document's other
// composites, the context-safe task queue (work that must run on the GL thread), the seek
// predictor, the audio manager and, while a project is saved or loaded, the resource registry.
//
// Threading: construction, destruction, draw, project loads and resetEditSize run on the GL thread
// with the session's context current. setCurrentFrame, setCurrentTime, currentFrame and
// addContextSafeTask may be called from any thread. The composites map, the options and the
// registry are not locked: the GL thread, or the edit thread with drawing excluded.

#include <rapidjson/document.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "edit/KyCompositeImpl.h"
#include "edit/public/KyWYOptions.h"
#include "edit/public/KyWYResource.h"
#include "foundation/Semaphore.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {
class Config;
}

namespace KyEdit {

class KyAudioManagerImpl;
class KyTimeSeekPredictor;
class KyWYEditManager;
class WyEditRender;

enum KyWYExportVideoState : int32_t {
    KyWYExportVideoStateProgress = 0,
    KyWYExportVideoStateFinished = 1,
    KyWYExportVideoStateFailed = 2,
};

class KyEditManagerInternal : public KyCompositeImpl {
public:
    // The project being loaded: its saved edit size, read by loaders that rescale positions.
    struct KyJsonLoadAttr {
        int32_t savedWidth = 0;
        int32_t savedHeight = 0;
        bool keepIds = false;
        // current / saved along each side; 1 when the document saved no size.
        double scaleX(int32_t currentWidth) const;
        double scaleY(int32_t currentHeight) const;
    };
    using ContextSafeTask = std::function<void()>;
    using ExportVideoCallback = std::function<bool(float, KyWYExportVideoState)>;

    static constexpr const char* kRootId = "ky_edit_manager_2021";

    KyEditManagerInternal(const KyWYOptions& options, bool outputFlip, unsigned customOutputTexture,
                          int customOutputFramebuffer);
    KyEditManagerInternal(const KyWYOptions& options, const std::string& json, bool outputFlip,
                          unsigned customOutputTexture, int customOutputFramebuffer);
    ~KyEditManagerInternal() override;

    void initEdit();
    KyWYOptions& options() { return mOptions; }
    WyEditRender* render() const { return mRender.get(); }
    KyAudioManagerImpl* audioManager();
    // The manager when one was made, without making it.
    KyAudioManagerImpl* existingAudioManager() const { return mAudioManager.get(); }
    void setBackgroundColor(const Orrin::Core::Color& color);
    Orrin::Core::Color backgroundColor() const { return mBackgroundColor; }
    void setGLContext(void* context);
    void* getGLContext() const;
    void setOutputTexture(unsigned texture);
    void setDrawToTextureFirst(bool first);
    Orrin::Core::Semaphore* drawLock();
    void beginReadContent();
    void endReadContent();
    KyWYEditManager* publicManager() const { return mPublicManager; }
    void setPublicManager(KyWYEditManager* manager) { mPublicManager = manager; }

    void draw() override;
    bool setCurrentFrame(int64_t frame) override;
    bool setCurrentTime(double seconds) override;
    int64_t currentFrame() override { return mCurrentFrame.load(); }
    bool stepForward() override;
    void setDurationInFrame(int64_t frames) override;

    void addContextSafeTask(const ContextSafeTask& task);
    // Runs the queued tasks in order; tasks they queue wait for the next run.
    void forceClearContextSafeTasks();

    KyCompositeImpl* createComposite(int width, int height, int64_t frames, KyWY_ERROR_CODE* error);
    KyCompositeImpl* createComposite(int64_t frames, KyWY_ERROR_CODE* error);
    KyCompositeImpl* createCompositeFromJson(const rapidjson::Value& json, KyWY_ERROR_CODE* error);
    KyCompositeImpl* composite(const std::string& id);
    void deleteComposite(const std::string& id);
    bool resetEditSize(int width, int height, bool force);
    bool exportVideo(const std::string& path, float quality);
    void setExportVideoCallback(ExportVideoCallback callback) { mExportVideoCallback = std::move(callback); }

    std::string toJson();
    void toJson(KyJsonWriter& writer) override;
    bool loadFromJson(const std::string& text);
    void loadFromJson(const rapidjson::Value& json) override;
    // Registers a resource of the document being written; returns its link id.
    std::string addResource(const KyWYResource* resource);
    // The registry entry of the document being loaded, or null.
    KyWYResource* getResource(const std::string& linkId);
    KyJsonLoadAttr& jsonLoadAttr() { return mJsonLoadAttr; }
    bool setEditorCurrentFrame(int64_t frame);
    void clean();

private:
    // Enters a composite in the map under its id.
    KyCompositeImpl* enterComposite(std::unique_ptr<KyCompositeImpl> composite);

    KyJsonLoadAttr mJsonLoadAttr;
    KyWYEditManager* mPublicManager = nullptr;  // the facade that owns this session
    std::unique_ptr<Orrin::Core::Config> mConfig;
    std::unique_ptr<WyEditRender> mRender;
    void* mGlContext = nullptr;
    Orrin::Core::Color mBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mOutputFlip;
    unsigned mCustomOutputTexture;
    int mCustomOutputFramebuffer;
    std::map<std::string, std::unique_ptr<KyCompositeImpl>> mComposites;
    KyWYOptions mOptions;
    std::atomic<int64_t> mCurrentFrame{0};
    ExportVideoCallback mExportVideoCallback;
    std::unique_ptr<KyAudioManagerImpl> mAudioManager;
    std::unique_ptr<KyTimeSeekPredictor> mSeekPredictor;
    std::mutex mTaskMutex;
    std::list<ContextSafeTask> mContextSafeTasks;
    // Link id -> resource. Borrowed while saving, owned (mOwnedResources) while loading.
    std::map<std::string, const KyWYResource*> mResources;
    std::map<std::string, std::unique_ptr<KyWYResource>> mOwnedResources;
};

}  // namespace KyEdit
