#pragma once
// The edit session: one per edit document. It is the document's root composite, owns the engine
// objects that render the document (a generated Config and a WyEditRender), the document's other
// composites, the context-safe task queue (work that must run on the GL thread), the seek
// predictor, the audio manager and, while a project is saved or loaded, the resource registry.
//
// Threading: construction, destruction, draw, project loads and resetEditSize run on the GL thread
// with the session's context current. setCurrentFrame, setCurrentTime, currentFrame and
// addContextSafeTask may be called from any thread. The composites map, the options and the
// registry are not locked: the GL thread, or the edit thread with drawing excluded. The document
// lock is the draw lock: draw holds it while it runs the deferred tasks and while it draws.

#include <rapidjson/document.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // Bounds of a loaded project, far beyond any real one: a document past them is refused, so
    // that it cannot start an export that never ends or fill the memory with tracks.
    static constexpr double kMaxProjectSeconds = 24.0 * 3600.0;
    static constexpr size_t kMaxTracks = 10000;
    static constexpr size_t kMaxComposites = 1000;
    // Unusable resources named one by one in the log; the rest are counted in one line.
    static constexpr size_t kUnusableLogLines = 10;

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
    // 0 until a length is given: the one frame the engine's composition holds before is a
    // placeholder, not a length.
    int64_t frames() override;
    // True once the root's length was given (setDuration, setDurationInFrame or a loaded
    // document): a new session's root has a placeholder length of one frame, no length of the
    // host's.
    bool lengthSet() const { return mLengthSet.load(); }

    void addContextSafeTask(const ContextSafeTask& task);
    // Runs the queued tasks in order; tasks they queue wait for the next run. draw runs them under
    // the document lock: a deletion deferred to the GL thread is a document change like the host's.
    void forceClearContextSafeTasks();
    // Publishes the document's sound (the audio tracks changed since the last time) to the mixer
    // its puller reads. The caller holds the document lock, or is the GL thread with the host's
    // calls excluded.
    void publishSound();
    // The document's version: a new one when a document call ends (the host's calls come and go
    // under the document lock) and when a document is loaded or laid out anew. A composite's
    // picture kept for its time is drawn again once it moved on (CompositeComp::contentVersion),
    // whatever the depth of the change. Read by the draw on the GL thread.
    uint64_t documentVersion() const { return mDocumentVersion.load(std::memory_order_acquire); }
    void documentChanged() { mDocumentVersion.fetch_add(1, std::memory_order_acq_rel); }

    KyCompositeImpl* createComposite(int width, int height, int64_t frames, KyWY_ERROR_CODE* error);
    KyCompositeImpl* createComposite(int64_t frames, KyWY_ERROR_CODE* error);
    KyCompositeImpl* createCompositeFromJson(const rapidjson::Value& json, KyWY_ERROR_CODE* error);
    KyCompositeImpl* composite(const std::string& id);
    void deleteComposite(const std::string& id);
    // Gives nested the audio window of the first media track, the root's tracks first, then the
    // composites' in id order, each composite's in id order, that plays it with its sound enabled;
    // with none, nested is silent. A function of the document, whatever order the session made
    // and changed the tracks in.
    void updateNestedWindow(KyCompositeImpl* nested);
    // nested was made longer or shorter: every media track that plays it takes the new length,
    // which bounds its time map, as a load of the document gives it.
    void followNestedLength(KyCompositeImpl* nested);
    bool resetEditSize(int width, int height, bool force);
    bool exportVideo(const std::string& path, float quality);
    void setExportVideoCallback(ExportVideoCallback callback) { mExportVideoCallback = std::move(callback); }

    std::string toJson();
    void toJson(KyJsonWriter& writer) override;
    // A text that does not parse, and a document refused before loading (composite ids given
    // twice, more tracks or composites than the bounds, longer than kMaxProjectSeconds), leave the
    // session as it was; a document refused while loading (a composite that would contain itself)
    // leaves an empty project. False then, with the reason in loadError().
    bool loadFromJson(const std::string& text);
    void loadFromJson(const rapidjson::Value& json) override;
    // Registers a resource of the document being written; returns its link id.
    std::string addResource(const KyWYResource* resource);
    // The registry entry of the document being loaded, or null. An entry is read (and its file
    // probed) when a track or an effect first asks for it: entries nothing uses cost nothing.
    KyWYResource* getResource(const std::string& linkId);
    // Why the last document was refused (empty when it loaded); it then left an empty project.
    const std::string& loadError() const { return mLoadError; }
    // The resources the last document's tracks and effects name that cannot be used.
    const std::vector<KyWYUnusableResource>& unusableResources() const { return mUnusable; }
    // While a document loads: refuses it as a whole (the first reason stays, with an error line);
    // nothing of it is kept. Outside a load it does nothing.
    void refuseLoad(const std::string& why);
    // The sound of a media file as an audio resource. While a document loads each file is probed
    // once, however many tracks show it.
    KyWYResource audioResource(const std::string& path);
    // While a document loads: notes a resource that cannot be used, with the reason (true); outside
    // a load it does nothing (false).
    bool noteUnusableResource(int32_t type, const std::string& path, const std::string& reason);
    KyJsonLoadAttr& jsonLoadAttr() { return mJsonLoadAttr; }
    // A track of a document as messages name it: its place in where (a composite), and its id.
    static std::string trackLabel(const rapidjson::Value& track, size_t index, const std::string& where);
    // While a document loads: the track whose members are read, which a refusal names (empty
    // between tracks).
    void setLoadingTrack(const std::string& label) { mLoadingTrack = label; }
    bool setEditorCurrentFrame(int64_t frame);
    void clean();

private:
    std::atomic<bool> mLengthSet{false};
    std::atomic<uint64_t> mDocumentVersion{1};
    // Enters a composite in the map under its id; null (the composite is dropped, the one there
    // stays untouched) when the id is taken.
    KyCompositeImpl* enterComposite(std::unique_ptr<KyCompositeImpl> composite);
    // Why a document must be refused before anything of it is made (composite ids given twice,
    // too many tracks or composites, too long); empty when it may load.
    std::string checkDocument(const rapidjson::Value& json);
    // Why the document's tracks cannot be made in this session: the session has no size or rate of
    // its own and the document's "options" give none (named, with what they hold); empty otherwise.
    std::string optionsProblem(const rapidjson::Value& json);
    // Why the numbers of the document's options, base and composites break their rules (empty when
    // none do; their rates are the rate reader's to check).
    std::string documentMemberProblem(const rapidjson::Value& json);
    // Why the members of a track of the kind break their rules, naming label (empty when none do);
    // the members its writer always writes and the track leaves out are named in a warning.
    static std::string trackMemberProblem(const rapidjson::Value& track, int kind, const std::string& label);
    // Why holder's "pack" (member, as a message names it) is no link id of a resource; empty when it is one.
    static std::string resourceLinkProblem(const rapidjson::Value& holder, const std::string& member, const char* kind,
                                           const std::string& label);
    // The members of a track's effects and keyframes (inside its "base"), by the same rules.
    static std::string effectMemberProblem(const rapidjson::Value& base, const std::string& label);
    static std::string keyframeMemberProblem(const rapidjson::Value& base, const std::string& label);
    void loadDocument(const rapidjson::Value& json);
    // The rate the document's options give (0 without one): a whole number (30 or 30.0), or a
    // fractional one rounded to the nearest whole rate, with a warning when say is set.
    static int savedFps(const rapidjson::Value& json, bool say);
    // Parses a project text (without recursion, depth-bounded); false with mLoadError set.
    bool parseDocument(const std::string& text, rapidjson::Document& doc);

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
    // While loading: the document's resource entries by link id, read on first use.
    std::map<std::string, const rapidjson::Value*> mResourceEntries;
    bool mLoading = false;
    std::string mLoadingTrack;
    std::string mLoadError;
    std::vector<KyWYUnusableResource> mUnusable;
    std::map<std::string, KyWYResource> mAudioProbes;  // while loading
};

}  // namespace KyEdit
