/*
 * Keeps one composition with its tracks and groups, from creation or loading through drawing, hit
 * testing and saving. Tracks are owned by a table under their ids, but drawing and hit testing
 * reach them only through the groups, whose order is the stacking order. Every new track enters
 * through adoptTrack, while visual tracks that fail or are deleted go through deleteLater, to be
 * destroyed in a context-safe task. A changed length or audio window marks the tracks so that
 * their sound is published again. Loading makes the composition first and its tracks and groups
 * after it; without a composition most calls do nothing or answer 0.
 */
#include "edit/KyCompositeImpl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "edit/CompositeComp.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyAudioTrackImpl.h"
#include "edit/KyCompositePasses.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/KyStickerTrackImpl.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/KyTrackGroupImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "foundation/CoreLog.h"
#include "foundation/TimeUnit.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::TimeUnit;

// Times and scale are compared with a tolerance, so that a window worked out again with a rounding
// difference does not make setAudioExtraData mark every track. The enabled flag is compared
// exactly.
bool KyCompositeImpl::KyAudioExtraData::differsFrom(const KyAudioExtraData& other) const {
    using Orrin::Core::WySecondsEqual;
    return !(WySecondsEqual(timeOffset, other.timeOffset, true) && WySecondsEqual(clipStart, other.clipStart, true) &&
             WySecondsEqual(clipEnd, other.clipEnd, true) && std::fabs(timeScale - other.timeScale) <= 1e-6f &&
             enabled == other.enabled);
}

KyCompositeImpl::KyCompositeImpl(KyEditManagerInternal* session, int width, int height, double fps, int64_t frames)
    : mSession(session) {
    createOwnComp(width, height, fps, frames, Orrin::Core::Unique::GenerateID());
}

// A following composite takes its size and rate from the session and not from its caller; mFollow
// is saved, so a load does the same.
KyCompositeImpl::KyCompositeImpl(KyEditManagerInternal* session, int64_t frames) : mSession(session), mFollow(true) {
    KyWYOptions& options = session->options();
    createOwnComp(options.width(false), options.height(false), session->fps(), frames,
                  Orrin::Core::Unique::GenerateID());
}

// Makes no composition; setCurrentComp or a load has to supply one before anything can be drawn.
KyCompositeImpl::KyCompositeImpl(KyEditManagerInternal* session) : mSession(session) {}

// A constructor has no result to return: a refused load shows only in that the composite has no
// composition.
KyCompositeImpl::KyCompositeImpl(KyEditManagerInternal* session, const rapidjson::Value& json) : mSession(session) {
    loadFromJson(json);
}

KyCompositeImpl::~KyCompositeImpl() { clear(); }

void KyCompositeImpl::createOwnComp(int width, int height, double fps, int64_t frames, const std::string& name) {
    WyEditRender* render = mSession->render();
    if (render == nullptr) return;
    auto* comp =
        new CompositeComp(this, render, std::clamp(width, 0, kMaxSide), std::clamp(height, 0, kMaxSide), frames, name);
    comp->setFrameRate(fps);
    // Stored before the length is set, because setCompDurationOnly returns at once while
    // mRenderComp is null.
    mRenderComp = comp;
    // Makes this object the one the composition asks for source times, which generateSourceTime
    // answers; clear has to undo it before the composition goes.
    comp->setSourceTimeProvider(this);
    setCompDurationOnly(frames);
}

KyWYEditManager* KyCompositeImpl::editManager() { return mSession->publicManager(); }

int KyCompositeImpl::width() { return mRenderComp != nullptr ? mRenderComp->width(false) : 0; }

int KyCompositeImpl::height() { return mRenderComp != nullptr ? mRenderComp->height(false) : 0; }

// Rounded to a whole rate, 29.97 giving 30. duration, setDuration and the saved "fps" all use this
// rounded value.
int KyCompositeImpl::fps() {
    return mRenderComp != nullptr ? static_cast<int>(std::lround(mRenderComp->frameRate())) : 0;
}

int64_t KyCompositeImpl::frames() { return mRenderComp != nullptr ? mRenderComp->durationFrame() : 0; }

// The composition's set length, not that of its content: 75 frames at 30 give 2.5 seconds. A rate
// of 0 gives 0 instead of a division by zero.
double KyCompositeImpl::duration() {
    const int f = fps();
    return f > 0 ? static_cast<double>(frames()) / f : 0.0;
}

// The latest end among the groups. The search starts at 0, so a composite without groups answers 0
// and a negative group length is ignored.
double KyCompositeImpl::contentMaxTime(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mMutex);
    double result = 0;
    for (auto& g : mGroups) result = std::max(result, g->duration(excludeAudio));
    return result;
}

std::string KyCompositeImpl::uuid() { return mRenderComp != nullptr ? mRenderComp->name() : std::string(); }

// The root is recognised by its composition's name, which equals the session's id. For the same
// reason loadShellFromJson refuses that id to any other composite.
bool KyCompositeImpl::isEditManager() { return uuid() == mSession->uuid(); }

// Rebuilds the list of raw pointers from the owning list. The caller holds mMutex and calls this
// after every change to mGroups, or the view would keep pointers to groups that are gone or an
// outdated order.
void KyCompositeImpl::syncGroupView() {
    mGroupView.clear();
    for (auto& g : mGroups) mGroupView.push_back(g.get());
}

KyWYTrackGroup* KyCompositeImpl::addGroupAtIndex(int index) {
    auto group = std::make_unique<KyTrackGroupImpl>(this);
    KyTrackGroupImpl* result = group.get();
    std::lock_guard<std::mutex> lock(mMutex);
    // An index outside the present groups appends, a negative one included. With three groups, 1
    // inserts before the second, while 3 and -1 both add at the end.
    if (index >= 0 && static_cast<size_t>(index) < mGroups.size()) {
        mGroups.insert(mGroups.begin() + index, std::move(group));
    } else {
        mGroups.push_back(std::move(group));
    }
    syncGroupView();
    return result;
}

KyWYTrackGroup* KyCompositeImpl::group(const std::string& id) {
    // The lock covers the search only; the returned pointer is good until the group is deleted or
    // the composite is cleared.
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& g : mGroups) {
        if (g->uuid() == id) return g.get();
    }
    return nullptr;
}

KyWYTrackGroup* KyCompositeImpl::groupAtIndex(int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (index < 0 || static_cast<size_t>(index) >= mGroups.size()) return nullptr;
    return mGroups[index].get();
}

// The index counts places after the group has been taken out: with A B C D, moving A to 2 leaves B
// C D and then gives B C A D. Here a negative index means the front, unlike in addGroupAtIndex,
// and an unknown id changes nothing.
void KyCompositeImpl::moveGroupTo(const std::string& id, int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mGroups.begin(), mGroups.end(), [&](auto& g) { return g->uuid() == id; });
    if (it == mGroups.end()) return;
    std::unique_ptr<KyTrackGroupImpl> g = std::move(*it);
    mGroups.erase(it);
    if (index <= 0) {
        mGroups.insert(mGroups.begin(), std::move(g));
    } else if (static_cast<size_t>(index) >= mGroups.size()) {
        mGroups.push_back(std::move(g));
    } else {
        mGroups.insert(mGroups.begin() + index, std::move(g));
    }
    syncGroupView();
}

void KyCompositeImpl::deleteGroup(const std::string& id) {
    // Declared outside the locked block, so that the group is only unlinked under mMutex and is
    // destroyed after the lock is released. The mutex is not recursive: a destructor that came
    // back to the group list would block.
    std::unique_ptr<KyTrackGroupImpl> doomed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = std::find_if(mGroups.begin(), mGroups.end(), [&](auto& g) { return g->uuid() == id; });
        if (it == mGroups.end()) return;
        doomed = std::move(*it);
        mGroups.erase(it);
        syncGroupView();
    }
}

void KyCompositeImpl::setCompDurationOnly(int64_t frames) {
    if (mRenderComp == nullptr) return;
    // Held to 0 before the cast, since a negative count would turn into a huge unsigned length.
    mRenderComp->setCompDuration(static_cast<unsigned long>(std::max<int64_t>(frames, 0)));
    markTracksDirty();
    // The tracks that play this composite bound their time maps by its length.
    if (mSession != nullptr && mSession != this) mSession->followNestedLength(this);
}

// Audio tracks are flagged for the next publish, and media tracks are told to follow the changed
// window. Sticker and text tracks are left alone.
void KyCompositeImpl::markTracksDirty() {
    for (auto& [id, t] : mTracks) {
        if (auto* audio = dynamic_cast<KyAudioTrackImpl*>(t.get())) audio->markDirty(true);
        if (auto* media = dynamic_cast<KyMediaTrackImpl*>(t.get())) media->followOwnerWindow();
    }
}

std::vector<KyMediaTrackImpl*> KyCompositeImpl::playersOf(const KyCompositeImpl* nested) {
    // The track table is the editing thread's, as in adoptTrack and deleteTrack; mMutex guards the
    // group list only, and a draw takes it before a group's lock, which a track's move may hold here.
    std::vector<KyMediaTrackImpl*> players;
    for (auto& [id, t] : mTracks) {
        auto* media = dynamic_cast<KyMediaTrackImpl*>(t.get());
        if (media != nullptr && media->nestedComposite() == nested) players.push_back(media);
    }
    return players;
}

void KyCompositeImpl::setDurationInFrame(int64_t frames) { setCompDurationOnly(frames); }

void KyCompositeImpl::setDuration(double seconds) {
    setDurationInFrame(Orrin::Core::WySeconds2Frames(seconds, fps(), true));
}

bool KyCompositeImpl::setCurrentTime(double seconds) {
    if (mRenderComp == nullptr) return false;
    // The time is built at the composition's own rate and not at the rounded fps().
    return mRenderComp->setCurrentCompTime(TimeUnit(seconds, mRenderComp->frameRate()));
}

bool KyCompositeImpl::setCurrentFrame(int64_t frame) {
    if (mRenderComp == nullptr) return false;
    return mRenderComp->setCurrentCompTime(TimeUnit(frame, mRenderComp->frameRate()));
}

// Frames count from 0, so a length of 75 ends at frame 74. A composite without a composition
// counts as ended, so that a loop stepping until the end stops.
bool KyCompositeImpl::isComeToEnd() {
    if (mRenderComp == nullptr) return true;
    return mRenderComp->currentLocalTime().frame() >= mRenderComp->durationFrame() - 1;
}

// Steps by frame number and not by seconds, so repeated steps gather no rounding error. The end is
// not tested here; isComeToEnd tells it.
bool KyCompositeImpl::stepForward() {
    if (mRenderComp == nullptr) return false;
    return mRenderComp->setCurrentCompTime(
        TimeUnit(mRenderComp->currentLocalTime().frame() + 1, mRenderComp->frameRate()));
}

int64_t KyCompositeImpl::currentFrame() { return mRenderComp != nullptr ? mRenderComp->currentLocalTime().frame() : 0; }

// The visible tracks, group by group and in group order, are laid bottom to top into the
// composition, in one pass unless animations or transitions need tracks drawn alone.
void KyCompositeImpl::draw() {
    if (mRenderComp == nullptr) return;
    // Made at the first draw and dropped by clear, so a composite that is never drawn has none.
    if (!mPasses) mPasses = std::make_unique<KyCompositePasses>(this);
    // Read once, so that choosing the shown tracks and releasing the others go by the same moment.
    const double now = mRenderComp->currentLocalTime().seconds();
    const std::vector<std::vector<KyRenderTrackImpl*>> shown =
        enabledRenderTracksByGroup([](KyRenderTrackImpl* t) { return t->visibleAtCurrentTime(); }, now);
    // Released before the frame is drawn, so that a long project holds the GL objects of the
    // tracks around the play position only, whatever was drawn before.
    releaseTracksOutOfPlay(shown, now);
    mPasses->draw(shown);
}

// mDrawnTracks holds the ids of tracks drawn earlier and not yet released. One that is neither
// shown now nor near the play position is unprepared and forgotten. A track spanning 10 to 15
// seconds is thus kept until the position passes 15 plus kKeepSeconds, or comes before 10 minus
// kKeepSeconds; disabling it or taking it out of its group ends that grace at the next draw.
void KyCompositeImpl::releaseTracksOutOfPlay(const std::vector<std::vector<KyRenderTrackImpl*>>& shown,
                                             double seconds) {
    std::set<std::string> inPlay;
    for (const auto& list : shown) {
        for (KyRenderTrackImpl* track : list) inPlay.insert(track->trackId());
    }
    for (auto it = mDrawnTracks.begin(); it != mDrawnTracks.end();) {
        if (inPlay.count(*it) != 0) {
            ++it;
            continue;
        }
        KyRenderTrackImpl* track = nullptr;
        bool near = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Ids are kept instead of pointers, so a track deleted since it was drawn is simply
            // not found, and only its id is dropped.
            auto found = mTracks.find(*it);
            track = found != mTracks.end() ? dynamic_cast<KyRenderTrackImpl*>(found->second.get()) : nullptr;
            // A track still shown by its group close to the drawn time keeps what it made.
            near = track != nullptr && track->enabled() && !track->groupId().empty() && nearSpan(track, seconds);
        }
        if (near) {
            ++it;
            continue;
        }
        // A track that is gone released its objects with it.
        if (track != nullptr) track->unprepare();
        it = mDrawnTracks.erase(it);
    }
    // Added after the sweep, so that the tracks of this frame are candidates for release from the
    // next draw on.
    mDrawnTracks.insert(inPlay.begin(), inPlay.end());
}

unsigned KyCompositeImpl::outputTexture() { return mRenderComp != nullptr ? mRenderComp->getOutputTexture().id : 0; }

// The cheap refusals come first: the resource, the composition and the nesting are checked before
// a track is built, and the track enters the composite only once it has proved valid.
KyWYMediaTrack* KyCompositeImpl::createMediaTrack(const KyWYResource& resource, double duration,
                                                  KyWY_ERROR_CODE* error) {
    if (!KyMediaTrackImpl::acceptsResource(resource, error)) {
        if (!resource.isValid()) {
            WYLogError("composite %s: cannot open the media '%s'", uuid().c_str(), resource.resourcePath().c_str());
        }
        return nullptr;
    }
    if (mRenderComp == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    if (!acceptsNested(resource, error)) return nullptr;
    auto made = std::make_unique<KyMediaTrackImpl>(this, resource, 0.0);
    if (!made->isValid()) {
        KySetError(error, KyWY_ERROR_FAILED);
        // A track that failed may already have made GL objects, so it is not destroyed on the
        // spot.
        deleteLater(std::move(made));
        return nullptr;
    }
    // 0 means that the caller asks for no length of its own, so the track keeps the one it was
    // built with.
    if (duration != 0.0) made->setDuration(duration);
    KySetError(error, KyWY_ERROR_SUCCESS);
    KyMediaTrackImpl* result = made.get();
    adoptTrack(std::move(made));
    return result;
}

// Only a composite resource can close a loop. If A already plays B, putting A into B asks whether
// A shows B, finds that it does and refuses. Putting a composite into itself is refused too,
// because shows counts its starting point. An id the session does not know passes here.
bool KyCompositeImpl::acceptsNested(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (resource.resourceType() != KyWYResourceTypeComposite) return true;
    KyCompositeImpl* nested = mSession->composite(resource.compositeId());
    if (nested == nullptr || !nested->shows(this)) return true;
    const std::string why =
        "composite \"" + nested->uuid() + "\" cannot be shown in composite \"" + uuid() + "\": it would contain itself";
    WYLogError("%s", why.c_str());
    mSession->refuseLoad(why);
    KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
    return false;
}

// Walked with a list of its own: a document may nest composites deeply.
bool KyCompositeImpl::shows(const KyCompositeImpl* target) {
    // Tracks outside any group count as well, since a group may take them later and close the loop
    // then.
    std::vector<KyCompositeImpl*> pending{this};
    std::set<const KyCompositeImpl*> seen;
    while (!pending.empty()) {
        KyCompositeImpl* c = pending.back();
        pending.pop_back();
        if (c == target) return true;
        // Each composite is expanded once, however many tracks play it, so shared nesting costs no
        // repeated walks and the loop always ends.
        if (!seen.insert(c).second) continue;
        for (auto& [id, t] : c->mTracks) {
            auto* media = dynamic_cast<KyMediaTrackImpl*>(t.get());
            const KyWYResource* shown = media != nullptr ? media->resource() : nullptr;
            if (shown == nullptr || shown->resourceType() != KyWYResourceTypeComposite) continue;
            if (KyCompositeImpl* n = mSession->composite(shown->compositeId())) pending.push_back(n);
        }
    }
    return false;
}

KyWYStickerTrack* KyCompositeImpl::createStickerTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    return createStickerTrack(resource, 0.0, error);
}

KyWYStickerTrack* KyCompositeImpl::createStickerTrack(const KyWYResource& resource, double duration,
                                                      KyWY_ERROR_CODE* error) {
    // checkResource is given error and returns before anything is built; the failures below set
    // the code themselves.
    if (!KyBaseEffectImpl::checkResource(resource, KyWYResourceTypeSticker, error)) return nullptr;
    if (mRenderComp == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    auto made = std::make_unique<KyStickerTrackImpl>(this, resource, duration);
    if (!made->isValid()) {
        // The template could not be built.
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        deleteLater(std::move(made));
        return nullptr;
    }
    KySetError(error, KyWY_ERROR_SUCCESS);
    KyStickerTrackImpl* result = made.get();
    adoptTrack(std::move(made));
    return result;
}

KyWYTextTrack* KyCompositeImpl::createTextTrack(double duration, KyWY_ERROR_CODE* error) {
    if (mRenderComp == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    // A text track takes no resource, so no validity check follows as it does for the other visual
    // kinds.
    auto made = std::make_unique<KyTextTrackImpl>(this);
    made->setDuration(duration);
    KySetError(error, KyWY_ERROR_SUCCESS);
    KyTextTrackImpl* result = made.get();
    adoptTrack(std::move(made));
    return result;
}

KyWYAudioTrack* KyCompositeImpl::createAudioTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    return createAudioTrack(resource, 0.0, error);
}

// Needs no composition, only the session's audio manager; without one the error says that audio is
// disabled. On the other paths addAudioTrack sets the error, for success as well as failure.
KyWYAudioTrack* KyCompositeImpl::createAudioTrack(const KyWYResource& resource, double duration,
                                                  KyWY_ERROR_CODE* error) {
    KyAudioManagerImpl* audio = mSession->audioManager();
    if (audio == nullptr) {
        KySetError(error, KyWY_ERROR_AUDIO_DISABLED);
        return nullptr;
    }
    std::unique_ptr<KyAudioTrackImpl> t = audio->addAudioTrack(this, resource, duration, error);
    if (!t) return nullptr;
    // The cast holds because adoptTrack returns the very object it was given.
    return static_cast<KyAudioTrackImpl*>(adoptTrack(std::move(t)));
}

// Takes ownership under the track's id, which must be final and unique by now: entering a second
// track under a taken id would replace and destroy the first. A track adopted here is in the
// composite but is not drawn until a group holds it.
KyWYTrack* KyCompositeImpl::adoptTrack(std::unique_ptr<KyWYTrack> t) {
    KyWYTrack* result = t.get();
    // Id and raw pointer are taken before the move, after which t is empty.
    const std::string id = t->trackId();
    mTrackView[id] = result;
    mTracks[id] = std::move(t);
    // A composite sounds through the tracks of its session that play it.
    if (auto* media = dynamic_cast<KyMediaTrackImpl*>(result)) {
        // Comes after the table entry, so that playersOf already finds the new track.
        if (KyCompositeImpl* nested = media->nestedComposite()) mSession->updateNestedWindow(nested);
    }
    return result;
}

// The shared pointer makes the lambda copyable, which a captured unique_ptr would not. Resetting
// it inside the task lets go of the track there and not when the task object happens to be
// destroyed.
void KyCompositeImpl::deleteLater(std::unique_ptr<KyWYTrack> t) {
    std::shared_ptr<KyWYTrack> held(std::move(t));
    mSession->addContextSafeTask([held]() mutable { held.reset(); });
}

// The order matters: the track leaves its group while the table still knows it, then leaves the
// table, and only then is the nested composite's window updated, so that the deleted player no
// longer counts. An unknown id is ignored.
void KyCompositeImpl::deleteTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) return;
    KyWYTrack* t = it->second.get();
    const std::string groupId = t->groupId();
    if (!groupId.empty()) {
        if (KyWYTrackGroup* g = group(groupId)) g->removeTrack(id);
    }
    // Keeps the track alive after its table entry is erased, since t is still used below.
    std::unique_ptr<KyWYTrack> owned = std::move(it->second);
    mTracks.erase(it);
    mTrackView.erase(id);
    if (auto* media = dynamic_cast<KyMediaTrackImpl*>(t)) {
        if (KyCompositeImpl* nested = media->nestedComposite()) mSession->updateNestedWindow(nested);
    }
    if (t->trackType() == KyWYTrackTypeAudio) {
        // The audio manager holds a raw pointer to the track, so its entry goes before owned
        // destroys the track on return.
        if (KyAudioManagerImpl* audio = mSession->audioManager()) audio->removeTrack(id);
        return;  // deleted here: an audio track holds no GL object
    }
    deleteLater(std::move(owned));
}

// Looks for the source in this composite only. The copy is entered in the composite but in no
// group, so the caller has to place it. Null is returned for an unknown id, for a failed copy and
// for an audio track when the session has no audio manager.
KyWYTrack* KyCompositeImpl::cloneTrack(const std::string& id) {
    KyWYTrack* source = track(id);
    if (source == nullptr) return nullptr;
    if (auto* audio = dynamic_cast<KyAudioTrackImpl*>(source)) {
        KyAudioManagerImpl* manager = mSession->audioManager();
        if (manager == nullptr) return nullptr;
        std::unique_ptr<KyAudioTrackImpl> copy = manager->addTrackByCopy(this, *audio, nullptr);
        return copy ? adoptTrack(std::move(copy)) : nullptr;
    }
    if (auto* render = dynamic_cast<KyRenderTrackImpl*>(source)) return cloneRenderTrack(render);
    return nullptr;
}

// An audio track may come from another composite, because its copy is built with this one as
// owner; a visual track of another composite is refused in cloneRenderTrack.
KyWYTrack* KyCompositeImpl::cloneTrack(KyWYTrack* source) {
    if (auto* render = dynamic_cast<KyRenderTrackImpl*>(source)) return cloneRenderTrack(render);
    auto* audio = dynamic_cast<KyAudioTrackImpl*>(source);
    if (audio == nullptr) return nullptr;
    KyAudioManagerImpl* manager = mSession->audioManager();
    if (manager == nullptr) return nullptr;
    std::unique_ptr<KyAudioTrackImpl> copy = manager->addTrackByCopy(this, *audio, nullptr);
    return copy ? adoptTrack(std::move(copy)) : nullptr;
}

// A visual track is copied within its own composite; a copy that lost its content (its media
// could not be opened again) is released on the GL thread instead of entering the composite.
KyWYTrack* KyCompositeImpl::cloneRenderTrack(KyRenderTrackImpl* source) {
    if (source->compositeImpl() != this) return nullptr;
    std::unique_ptr<KyRenderTrackImpl> copy = source->clone();
    if (!copy) return nullptr;
    if (!copy->isValid()) {
        deleteLater(std::move(copy));
        return nullptr;
    }
    return adoptTrack(std::move(copy));
}

KyWYTrack* KyCompositeImpl::track(const std::string& id) {
    auto it = mTrackView.find(id);
    return it != mTrackView.end() ? it->second : nullptr;
}

void KyCompositeImpl::setCurrentComp(Orrin::Core::RenderComp* comp) {
    // Replacing a composition drops all tracks and groups too, as they were made for the old one.
    // Unless it is the main composition, clear will also remove or delete whatever is stored here.
    if (mRenderComp != nullptr) clear();
    mRenderComp = comp;
    if (comp != nullptr) comp->setSourceTimeProvider(this);
}

// The tracks are laid into the composition only while it draws: they are asked here. Each adds
// its own source's times, the nested composites' included.
void KyCompositeImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) {
    // Chosen by the asked time and not by the current one, so times can be collected ahead of the
    // play position. The list is built under the lock, and the tracks are asked after it is
    // released.
    const std::vector<KyRenderTrackImpl*> visible =
        enabledRenderTracks([&time](KyRenderTrackImpl* t) { return t->visibleAt(time); }, time.seconds());
    for (KyRenderTrackImpl* t : visible) t->generateSourceTime(time, needed);
}

// The ends are put in order first, so a negative duration still gives a proper span. A span of 10
// to 15 counts as near from 10 - kKeepSeconds to 15 + kKeepSeconds, both ends included.
bool KyCompositeImpl::nearSpan(KyWYTrack* track, double seconds) {
    const double a = track->trackDisplayTime();
    const double b = a + track->trackDuration();
    return seconds >= std::min(a, b) - kKeepSeconds && seconds <= std::max(a, b) + kKeepSeconds;
}

// Collects bottom to top, in group order and then in each group's own order. shown is called while
// mMutex is held, so it must not call anything here that takes that lock, such as group or
// contentMaxTime. Without near no track is left out for its time.
std::vector<KyRenderTrackImpl*> KyCompositeImpl::enabledRenderTracks(
    const std::function<bool(KyRenderTrackImpl*)>& shown, std::optional<double> near) {
    std::vector<KyRenderTrackImpl*> out;
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& g : mGroups) {
        for (KyWYTrack* t : g->tracks()) {
            if (near && !nearSpan(t, *near)) continue;
            auto* render = dynamic_cast<KyRenderTrackImpl*>(t);
            if (render != nullptr && render->enabled() && shown(render)) out.push_back(render);
        }
    }
    return out;
}

std::vector<std::vector<KyRenderTrackImpl*>> KyCompositeImpl::enabledRenderTracksByGroup(
    const std::function<bool(KyRenderTrackImpl*)>& shown, std::optional<double> near) {
    std::vector<std::vector<KyRenderTrackImpl*>> out;
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& g : mGroups) {
        // A list is added even for a group with nothing to show, so that positions in the result
        // match positions in the group list.
        out.emplace_back();
        for (KyWYTrack* t : g->tracks()) {
            if (near && !nearSpan(t, *near)) continue;
            auto* render = dynamic_cast<KyRenderTrackImpl*>(t);
            if (render != nullptr && render->enabled() && shown(render)) out.back().push_back(render);
        }
    }
    return out;
}

// A null type accepts every visual kind. Audio has no picture to hit, so asking for it answers at
// once with an empty list.
std::vector<KyWYTrack*> KyCompositeImpl::hits(float x, float y, const KyWYTrackType* type, bool firstOnly) {
    if (type != nullptr && *type == KyWYTrackTypeAudio) return {};
    // Tested under the group lock, in drawing order; the last drawn is on top.
    const std::vector<KyRenderTrackImpl*> under = enabledRenderTracks(
        [&](KyRenderTrackImpl* t) { return (type == nullptr || t->trackType() == *type) && t->trackHitTest(x, y); });
    // Reversed from drawing order, so the topmost track comes first and firstOnly keeps just that
    // one.
    std::vector<KyWYTrack*> out(under.rbegin(), under.rend());
    if (firstOnly && out.size() > 1) out.resize(1);
    return out;
}

KyWYTrack* KyCompositeImpl::hitTest(float x, float y) {
    const std::vector<KyWYTrack*> found = hits(x, y, nullptr, true);
    return found.empty() ? nullptr : found.front();
}

KyWYTrack* KyCompositeImpl::hitTest(float x, float y, KyWYTrackType type) {
    const std::vector<KyWYTrack*> found = hits(x, y, &type, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<KyWYTrack*> KyCompositeImpl::hitTestEx(float x, float y) { return hits(x, y, nullptr, false); }

std::vector<KyWYTrack*> KyCompositeImpl::hitTestEx(float x, float y, KyWYTrackType type) {
    return hits(x, y, &type, false);
}

void KyCompositeImpl::setAudioExtraData(const KyAudioExtraData& data) {
    // A repeated window stops here; otherwise every track would be marked and its sound published
    // again for no change.
    if (!data.differsFrom(mAudioExtraData)) return;
    mAudioExtraData = data;
    markTracksDirty();
}

KyWYTrack* KyCompositeImpl::createTrackFromJson(const rapidjson::Value& json, KyWY_ERROR_CODE* error) {
    auto type = json.IsObject() ? json.FindMember("type") : json.MemberEnd();
    // Stays -1 unless a number is read, and -1 is tested against each kind below without standing
    // for one.
    int kind = -1;
    if (!json.IsObject() || type == json.MemberEnd() || !Orrin::Core::JsonUtil::toInt(type->value, kind, "type")) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    std::unique_ptr<KyWYTrack> made;
    if (kind == KyWYTrackTypeAudio) {
        // The error is not passed on, because every outcome is reported further down. Audio needs
        // the manager and the visual kinds a composition; whatever lacks its part, or has an
        // unknown kind, leaves made null and fails.
        if (KyAudioManagerImpl* audio = mSession->audioManager()) made = audio->addTrackFromJson(this, json, nullptr);
    } else if (kind == KyWYTrackTypeMedia && mRenderComp != nullptr) {
        made = std::make_unique<KyMediaTrackImpl>(this, json);
    } else if (kind == KyWYTrackTypeSticker && mRenderComp != nullptr) {
        made = std::make_unique<KyStickerTrackImpl>(this, json);
    } else if (kind == KyWYTrackTypeText && mRenderComp != nullptr) {
        made = std::make_unique<KyTextTrackImpl>(this, json);
    }
    if (!made) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    if (!made->isValid()) {
        // An audio track is already registered at this point and must leave the manager before it
        // is destroyed. For the other kinds the id is normally unknown there, and removeTrack
        // ignores it.
        if (KyAudioManagerImpl* audio = mSession->audioManager()) audio->removeTrack(made->trackId());
        deleteLater(std::move(made));
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    KySetError(error, KyWY_ERROR_SUCCESS);
    return adoptTrack(std::move(made));
}

// Takes everything down from the users to the used: the passes, then the groups that point to
// tracks, then the audio manager's entries, then the tracks, and the composition last. It runs
// from the destructor and again whenever setCurrentComp replaces a composition.
void KyCompositeImpl::clear() {
    mPasses.reset();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mGroups.clear();
        mGroupView.clear();
    }
    // The session is reached only when there is something to release: the root is cleared last
    // from its base destructor, after the session's own members are gone.
    KyAudioManagerImpl* audio = mTracks.empty() ? nullptr : mSession->existingAudioManager();
    for (auto& [id, t] : mTracks) {
        if (audio != nullptr && t->trackType() == KyWYTrackTypeAudio) audio->removeTrack(id);
    }
    // The tracks are destroyed here directly and not through deleteLater, once the audio manager
    // has dropped its pointers to them.
    mTracks.clear();
    mTrackView.clear();
    // The main composition is only let go, not removed.
    if (mRenderComp != nullptr && !mRenderComp->isMainComp()) {
        // The composition must not ask this object for source times once its tracks are gone.
        mRenderComp->setSourceTimeProvider(nullptr);
        if (WyEditRender* render = mSession->render()) {
            // Only the composition registered under the name is this one's to remove there; one
            // that never entered the registry (the name was taken) goes alone.
            if (render->comp(mRenderComp->name()) == mRenderComp) {
                render->removeComp(mRenderComp->name(), true);
            } else {
                delete mRenderComp;
            }
        }
    }
    // With the pointer null, a second clear finds nothing to release.
    mRenderComp = nullptr;
}

void KyCompositeImpl::unprepare() {
    if (mRenderComp != nullptr) mRenderComp->unprepare();
}

void KyCompositeImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    writer.Key("name");
    writer.String(uuid());
    writer.Key("follow");
    writer.Bool(mFollow);
    writer.Key("width");
    writer.Int(width());
    writer.Key("height");
    writer.Int(height());
    // The root's one frame before a length is given is a placeholder, no length: a save of such a
    // session has none either, so that the session loaded from it still has none.
    if (this != mSession || mSession->lengthSet()) {
        writer.Key("dur_f");
        writer.Int64(frames());
    }
    writer.Key("fps");
    KyUtilTools::writeNumber(writer, static_cast<double>(fps()));
    KyUtilTools::extraDataToJson(fields(), writer);
    writer.Key("tracks");
    writer.StartArray();
    // Walks the table and not the groups, so a track that no group holds is saved as well.
    for (auto& [id, t] : mTracks) {
        if (auto* audio = dynamic_cast<KyAudioTrackImpl*>(t.get())) audio->toJson(writer);
        if (auto* render = dynamic_cast<KyRenderTrackImpl*>(t.get())) render->toJson(writer);
    }
    writer.EndArray();
    writer.Key("groups");
    writer.StartArray();
    {
        std::vector<KyTrackGroupImpl*> groups;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The pointers are copied under the lock and written after it is released, in stacking
            // order, which loading restores from the place in the array.
            for (auto& g : mGroups) groups.push_back(g.get());
        }
        for (KyTrackGroupImpl* g : groups) g->toJson(writer);
    }
    writer.EndArray();
    writer.EndObject();
}

int KyCompositeImpl::wholeRate(const rapidjson::Value& v, bool say) {
    int fps = 0;
    // A rate of 0 is none: said as every rate out of range is, and the session's stands.
    if (Orrin::Core::JsonUtil::toInt(v, fps) && fps > 0 && fps <= KyWYOptions::kMaxFps) return fps;
    if (!Orrin::Core::JsonUtil::isNumber(v, say ? "fps" : nullptr)) return 0;
    const double rate = v.GetDouble();
    // 0.5 is the least value that rounds to 1. The test is negated so that a value that is not a
    // number fails it too.
    if (!(rate >= 0.5 && rate <= KyWYOptions::kMaxFps)) {
        if (say) {
            Orrin::Core::JsonUtil::warnRefused(
                v, "fps", "out of range",
                ("a rate of 1 to " + std::to_string(KyWYOptions::kMaxFps) + " frames a second").c_str());
        }
        return 0;
    }
    // A session draws whole frames a second: a fractional rate (29.97, 23.976) is rounded, and
    // said to be.
    fps = static_cast<int>(std::lround(rate));
    if (say) {
        WYLogWarn("the rate \"fps\": %g is not a whole number of frames a second: it is drawn and exported at %d", rate,
                  fps);
    }
    return fps;
}

// The content needs the composition that the shell makes. The two halves can be called apart, so
// that a caller may make several shells before a media track in one of them looks for another
// composite by its id.
void KyCompositeImpl::loadFromJson(const rapidjson::Value& json) {
    loadShellFromJson(json);
    loadContentFromJson(json);
}

void KyCompositeImpl::loadShellFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    // A fresh id stands unless a saved one is taken below, so a document without a name still
    // loads.
    std::string name = Orrin::Core::Unique::GenerateID();
    int width = 0, height = 0;
    int64_t durF = 0;
    bool lengthGiven = false;
    int savedFps = 0;
    for (auto& m : json.GetObject()) {
        const std::string key = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (key == "name" && v.IsString()) {
            // Going by this test, the saved name is used while keepIds is false; with it set, the
            // fresh id stays.
            if (!mSession->jsonLoadAttr().keepIds) name = v.GetString();
        } else if (key == "width") {
            Orrin::Core::JsonUtil::toInt(v, width, "width");
        } else if (key == "follow" && Orrin::Core::JsonUtil::isBool(v, "follow")) {
            mFollow = v.GetBool();
        } else if (key == "height") {
            Orrin::Core::JsonUtil::toInt(v, height, "height");
        } else if (int64_t frames = 0; key == "dur_f" && Orrin::Core::JsonUtil::toInt64(v, frames, "dur_f")) {
            durF = std::max<int64_t>(frames, 0);
            // Tells a saved length of 0 from none at all, a difference that matters for the root.
            lengthGiven = true;
        } else if (key == "fps") {
            savedFps = wholeRate(v, true);
        }
    }
    KyUtilTools::jsonToExtraData(json, fields());
    // The root's composition is not made here: of the saved size, rate and length, only the length
    // is applied, converted to the session's rate.
    const bool root = this == mSession;
    if (root && mSession->render() == nullptr) {
        WYLogError("KyEditManger renderer not created");
        return;
    }
    // A document without a positive rate gives no length in seconds: the saved frame count stands.
    auto framesAtSessionRate = [&]() {
        // Keeps the length in seconds when the rates differ: 250 frames saved at 25 are 10
        // seconds, which make 300 frames in a session at 30.
        if (savedFps <= 0) return durF;
        return Orrin::Core::WySeconds2Frames(static_cast<double>(durF) / savedFps, mSession->fps(), false);
    };
    // Returns before a composition is made, so loadContentFromJson then skips this composite's
    // tracks and groups.
    if (!root && (name == mSession->uuid() || mSession->composite(name) != nullptr)) {
        // A second composite under a taken id would replace the first while tracks show it.
        mSession->refuseLoad("two composites have the id \"" + name + "\"");
        return;
    }
    if (root) {
        // A root without a length keeps the new session's placeholder, and has none.
        if (lengthGiven) setDurationInFrame(framesAtSessionRate());
    } else if (mFollow) {
        // The saved width and height are ignored: a following composite takes those of the session
        // it is loaded into.
        createOwnComp(mSession->options().width(false), mSession->options().height(false), mSession->fps(),
                      framesAtSessionRate(), name);
    } else if (width < 1 || height < 1) {
        // As createComposite: a composite has a picture of at least one pixel.
        WYLogWarn("Composite %s of size %d x %d skipped", name.c_str(), width, height);
    } else {
        // A composite of its own size keeps its own rate, so the frame count needs no conversion.
        // With no saved rate it runs at the session's, with the count unchanged.
        createOwnComp(width, height, savedFps > 0 ? savedFps : mSession->fps(), durF, name);
    }
}

void KyCompositeImpl::loadContentFromJson(const rapidjson::Value& json) {
    if (!json.IsObject() || mRenderComp == nullptr) return;
    auto tracks = json.FindMember("tracks");
    if (tracks != json.MemberEnd() && tracks->value.IsArray()) {
        const std::string where = this == mSession ? std::string("the base composite") : "composite \"" + uuid() + "\"";
        size_t index = 0;
        for (const rapidjson::Value& t : tracks->value.GetArray()) {
            // Labels the entry being read with its place in the array. The index also counts
            // entries that fail, so the label matches the document.
            mSession->setLoadingTrack(KyEditManagerInternal::trackLabel(t, index++, where));
            // A track that cannot be made is left out and the load goes on with the next.
            createTrackFromJson(t, nullptr);
        }
        // Cleared, so that later messages are not tied to the last track.
        mSession->setLoadingTrack({});
    }
    // Groups come after the tracks, so that the tracks exist by the time a group is read.
    auto groups = json.FindMember("groups");
    if (groups != json.MemberEnd() && groups->value.IsArray()) {
        int index = 0;
        for (const rapidjson::Value& g : groups->value.GetArray()) {
            // In a composite without groups each index equals the current count and so appends,
            // which keeps the saved order. If groups were there already, the loaded ones would go
            // in front of them.
            auto* group = static_cast<KyTrackGroupImpl*>(addGroupAtIndex(index++));
            group->loadFromJson(g);
        }
    }
}

}  // namespace KyEdit
