#pragma once
// A composite of the edit document: a timed canvas rendered through its own engine composition
// (the root's is the session's render manager), holding its track groups and tracks (owned), saved
// and loaded as a composite object of the project, and passing its audio time window down.
//
// Threading: mMutex guards the group list (creation, lookup, moves, deletion, content length).
// The track map is not locked: the host edits it on its edit thread with drawing excluded, or on
// the GL thread. Track deletions that may touch GL objects are deferred to the GL thread through
// the session's context-safe tasks.

#include <rapidjson/document.h>

#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comp/RenderComp.h"
#include "comp/SourceTimeProvider.h"
#include "edit/KyUtilTools.h"
#include "edit/public/KyWYComposite.h"

namespace KyEdit {

class KyCompositePasses;
class KyEditManagerInternal;
class KyMediaTrackImpl;
class KyRenderTrackImpl;
class KyTrackGroupImpl;

class KyCompositeImpl : public KyWYComposite, public Orrin::Core::SourceTimeProvider {
public:
    // The composite's audio time window on the session's time line.
    struct KyAudioExtraData {
        double timeOffset = 0;
        double clipStart = 0;
        double clipEnd = DBL_MAX;
        float timeScale = 1.0f;
        bool enabled = true;
        bool differsFrom(const KyAudioExtraData& other) const;
    };

    // Largest composite side read from a document or asked for.
    static constexpr int kMaxSide = 16384;
    // A document's "fps" as a session draws it: whole frames a second, 1 to KyWYOptions::kMaxFps.
    // A fraction (29.97) is rounded to the nearest whole rate; 0 and anything that is no rate
    // (another kind, out of range) give 0. With say, a rounded or refused value is said by name.
    static int wholeRate(const rapidjson::Value& v, bool say);

    KyCompositeImpl(KyEditManagerInternal* session, int width, int height, double fps, int64_t frames);
    // Follows the edit size and rate.
    KyCompositeImpl(KyEditManagerInternal* session, int64_t frames);
    // The root: the session installs its composition.
    explicit KyCompositeImpl(KyEditManagerInternal* session);
    KyCompositeImpl(KyEditManagerInternal* session, const rapidjson::Value& json);
    ~KyCompositeImpl() override;

    KyWYEditManager* editManager() override;
    int width() override;
    int height() override;
    int fps() override;
    int64_t frames() override;
    double duration() override;
    double contentMaxTime(bool excludeAudio) override;
    std::string uuid() override;
    KyWYTrackGroup* addGroupAtIndex(int index) override;
    KyWYTrackGroup* group(const std::string& id) override;
    KyWYTrackGroup* groupAtIndex(int index) override;
    void moveGroupTo(const std::string& id, int index) override;
    void deleteGroup(const std::string& id) override;
    const std::vector<KyWYTrackGroup*>& groups() override { return mGroupView; }
    void setDurationInFrame(int64_t frames) override;
    void setDuration(double seconds) override;
    bool setCurrentTime(double seconds) override;
    bool setCurrentFrame(int64_t frame) override;
    bool isComeToEnd() override;
    bool stepForward() override;
    int64_t currentFrame() override;
    void draw() override;
    unsigned outputTexture() override;
    KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) override;
    KyWYMediaTrack* createMediaTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) override;
    KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, double duration,
                                         KyWY_ERROR_CODE* error) override;
    KyWYTextTrack* createTextTrack(double duration, KyWY_ERROR_CODE* error) override;
    void deleteTrack(const std::string& id) override;
    KyWYTrack* cloneTrack(const std::string& id) override;
    KyWYTrack* cloneTrack(KyWYTrack* track) override;
    KyWYTrack* track(const std::string& id) override;
    const std::map<std::string, KyWYTrack*>& tracks() override { return mTrackView; }
    KyWYTrack* hitTest(float x, float y) override;
    KyWYTrack* hitTest(float x, float y, KyWYTrackType type) override;
    std::vector<KyWYTrack*> hitTestEx(float x, float y) override;
    std::vector<KyWYTrack*> hitTestEx(float x, float y, KyWYTrackType type) override;

    virtual void toJson(KyJsonWriter& writer);
    virtual void loadFromJson(const rapidjson::Value& json);

    KyEditManagerInternal* internalEditManager() const { return mSession; }
    Orrin::Core::RenderComp* renderComp() const { return mRenderComp; }
    bool followEditManager() const { return mFollow; }
    bool isEditManager();
    bool needRescale() { return mFollow || isEditManager(); }
    // Clears the present composition's content first. comp is not owned: the root's belongs to the
    // session, the others to the render manager's registry.
    void setCurrentComp(Orrin::Core::RenderComp* comp);
    const KyAudioExtraData& audioExtraData() const { return mAudioExtraData; }
    void setAudioExtraData(const KyAudioExtraData& data);
    // This composite's media tracks that play nested, in id order.
    std::vector<KyMediaTrackImpl*> playersOf(const KyCompositeImpl* nested);
    KyWYTrack* createTrackFromJson(const rapidjson::Value& json, KyWY_ERROR_CODE* error);
    // False (-201, an error line naming the composite; a load in progress is refused) when the
    // resource is a composite that is this one or shows this one at any depth: this composite
    // would contain itself and be drawn forever. True for every other resource.
    bool acceptsNested(const KyWYResource& resource, KyWY_ERROR_CODE* error);
    // Whether target is this composite or is shown, at any depth, by a media track of it.
    bool shows(const KyCompositeImpl* target);
    // Releases groups, tracks and the composition (unless it is the main one).
    void clear();
    void unprepare();

    // Loading in two steps, so that composites can refer to each other whatever their order in the
    // document: the shell (name, size, length) first, the tracks and groups once every composite
    // exists.
    void loadShellFromJson(const rapidjson::Value& json);
    void loadContentFromJson(const rapidjson::Value& json);

protected:
    // Enters a track made elsewhere (audio manager, clone) in the map.
    KyWYTrack* adoptTrack(std::unique_ptr<KyWYTrack> track);
    // Hands a track to the GL thread for deletion.
    void deleteLater(std::unique_ptr<KyWYTrack> track);
    KyWYTrack* cloneRenderTrack(KyRenderTrackImpl* source);
    // The enabled visual tracks, group by group in group order, that shown(track) accepts; with a
    // time near, only among the tracks whose span lies within kKeepSeconds of it (a first test
    // through the track's interface, so that thousands of tracks out of play are passed over at
    // little cost).
    std::vector<KyRenderTrackImpl*> enabledRenderTracks(const std::function<bool(KyRenderTrackImpl*)>& shown,
                                                        std::optional<double> near = std::nullopt);
    // The same, one list per group.
    std::vector<std::vector<KyRenderTrackImpl*>> enabledRenderTracksByGroup(
        const std::function<bool(KyRenderTrackImpl*)>& shown, std::optional<double> near = std::nullopt);
    // Whether the track's span on the time line lies within kKeepSeconds of seconds.
    static bool nearSpan(KyWYTrack* track, double seconds);

public:
    // The source times of the enabled visual tracks of the groups that are visible at the time.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override;

protected:
    void markTracksDirty();
    void setCompDurationOnly(int64_t frames);

    // A composite sounds only through a media track that plays it (which sets the window); the
    // root, which the session plays, enables its own.
    KyAudioExtraData mAudioExtraData{0, 0, DBL_MAX, 1.0f, false};
    KyEditManagerInternal* mSession;
    Orrin::Core::RenderComp* mRenderComp = nullptr;  // not owned (see setCurrentComp)
    bool mFollow = false;
    std::mutex mMutex;
    std::vector<std::unique_ptr<KyTrackGroupImpl>> mGroups;
    std::vector<KyWYTrackGroup*> mGroupView;  // mGroups as the interface lists them
    std::map<std::string, std::unique_ptr<KyWYTrack>> mTracks;
    std::map<std::string, KyWYTrack*> mTrackView;  // mTracks as the interface lists them
    std::unique_ptr<KyCompositePasses> mPasses;    // made by the first draw

private:
    // GL thread: the tracks drawn before that are now out of play (more than kKeepSeconds from the
    // drawn time, disabled or left their group) let go of their GL objects, which they make again
    // when they are next drawn; the tracks in play are remembered as drawn.
    void releaseTracksOutOfPlay(const std::vector<std::vector<KyRenderTrackImpl*>>& shown, double seconds);
    static constexpr double kKeepSeconds = 1.0;
    std::set<std::string> mDrawnTracks;  // GL thread: ids of the tracks holding GL objects

    // The hits, topmost first; any type when type is null.
    std::vector<KyWYTrack*> hits(float x, float y, const KyWYTrackType* type, bool firstOnly);
    void syncGroupView();
    void createOwnComp(int width, int height, double fps, int64_t frames, const std::string& name);
};

}  // namespace KyEdit
