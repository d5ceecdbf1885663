/*
 * Keeps an ordered list of one composite's tracks and moves, splits and lays them out as a set.
 * Membership is held twice, in this list and in the group id a track carries, so joining and
 * leaving must change both. The list holds plain pointers, and erasing one deletes no track. Its
 * mutex is not recursive: a method that holds it must not call another that takes it. Reordering
 * the list leaves the display times alone; arranging changes them.
 */
#include "edit/KyTrackGroupImpl.h"

#include <algorithm>

#include "edit/KyAudioTrackImpl.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"

namespace KyEdit {

namespace {
// Group membership is kept by the track kinds themselves (an audio track also becomes audible).
void joinGroup(KyWYTrack* track, const std::string& groupId) {
    if (auto* audio = dynamic_cast<KyAudioTrackImpl*>(track)) audio->addToGroup(groupId);
    if (auto* render = dynamic_cast<KyRenderTrackImpl*>(track)) render->addToGroup(groupId);
}

void leaveGroup(KyWYTrack* track) {
    if (auto* audio = dynamic_cast<KyAudioTrackImpl*>(track)) audio->removeFromGroup();
    if (auto* render = dynamic_cast<KyRenderTrackImpl*>(track)) render->removeFromGroup();
}

// How much the track's transition overlaps the next track; visual tracks carry transitions.
double transitionDuration(KyWYTrack* track) {
    auto* render = track->trackType() != KyWYTrackTypeAudio ? dynamic_cast<KyRenderTrackImpl*>(track) : nullptr;
    return render != nullptr && render->hasTransition() ? render->transitionDuration() : 0.0;
}
}  // namespace

KyTrackGroupImpl::KyTrackGroupImpl(KyCompositeImpl* composite)
    : mComposite(composite), mUuid(Orrin::Core::Unique::GenerateID()) {}

// The listed tracks must still exist here, since each is told to leave through its plain pointer.
KyTrackGroupImpl::~KyTrackGroupImpl() { clearTracks(); }

// The caller holds mMutex; locking here as well would deadlock track().
KyWYTrack* KyTrackGroupImpl::findLocked(const std::string& trackId) const {
    for (KyWYTrack* t : mTracks) {
        if (t->trackId() == trackId) return t;
    }
    return nullptr;
}

bool KyTrackGroupImpl::addTrack(const std::string& trackId, double displayTime) {
    KyWYTrack* t = mComposite->track(trackId);
    return t != nullptr && addTrack(t, displayTime);
}

bool KyTrackGroupImpl::addTrack(KyWYTrack* t, double displayTime) { return join(t, &displayTime); }

bool KyTrackGroupImpl::join(KyWYTrack* t, const double* displayTime) {
    if (t == nullptr) return false;
    KyWYComposite* owner = t->composite();
    if (owner == nullptr || owner->uuid() != mComposite->uuid()) {
        WYLogWarn("This track is not found in the composition where this group is located");
        return false;
    }
    // Only a track carrying this group's id can be a member: a project of thousands of tracks is
    // not searched once per track it adds.
    if (KyWYTrack* member = t->groupId() == mUuid ? track(t->trackId()) : nullptr) {
        // A member is only moved: it keeps its place in the list and gets no second entry.
        if (displayTime != nullptr) member->moveToTime(*displayTime);
        return true;
    }
    const std::string previous = t->groupId();
    if (!previous.empty()) {
        // The old group is left before this one is joined, because its removeTrack also tells the
        // track to leave and would undo the new membership. mMutex is not held yet: a track may
        // carry this group's id without being listed, and removeTrack could then lock this same
        // group.
        if (KyWYTrackGroup* other = mComposite->group(previous)) other->removeTrack(t->trackId());
    }
    joinGroup(t, mUuid);
    if (displayTime != nullptr) t->moveToTime(*displayTime);
    std::lock_guard<std::mutex> lock(mMutex);
    mTracks.push_back(t);
    return true;
}

bool KyTrackGroupImpl::removeTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mTracks.begin(), mTracks.end(), [&](KyWYTrack* t) { return t->trackId() == trackId; });
    if (it == mTracks.end()) return false;
    leaveGroup(*it);
    mTracks.erase(it);
    return true;
}

void KyTrackGroupImpl::clearTracks() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (KyWYTrack* t : mTracks) leaveGroup(t);
    mTracks.clear();
}

bool KyTrackGroupImpl::moveTrackTo(const std::string& trackId, int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mTracks.begin(), mTracks.end(), [&](KyWYTrack* t) { return t->trackId() == trackId; });
    if (it == mTracks.end()) return false;
    KyWYTrack* t = *it;
    mTracks.erase(it);
    // The index counts places after the removal: in A, B, C, moving A to 1 gives B, A, C, while a
    // negative index or one of 2 or more puts it last.
    if (index < 0 || static_cast<size_t>(index) >= mTracks.size()) {
        mTracks.push_back(t);
    } else {
        mTracks.insert(mTracks.begin() + index, t);
    }
    return true;
}

KyWYTrack* KyTrackGroupImpl::findNextTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (size_t i = 0; i + 1 < mTracks.size(); ++i) {
        if (mTracks[i]->trackId() == trackId) return mTracks[i + 1];
    }
    return nullptr;
}

KyWYTrack* KyTrackGroupImpl::findPreviousTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (size_t i = 1; i < mTracks.size(); ++i) {
        if (mTracks[i]->trackId() == trackId) return mTracks[i - 1];
    }
    return nullptr;
}

KyWYTrack* KyTrackGroupImpl::track(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    return findLocked(trackId);
}

KyWYTrack* KyTrackGroupImpl::splitTrack(const std::string& trackId, double time) {
    KyWYTrack* first = track(trackId);
    // time counts from the start of the track and must leave both parts some length. The negated
    // comparisons also turn NaN away.
    if (first == nullptr || !(time > 0.0) || !(time < first->trackDuration())) return nullptr;
    // The copy may be refused (an audio copy without an audio manager): nothing is split then.
    KyWYTrack* second = mComposite->cloneTrack(first->trackId());
    if (second == nullptr) return nullptr;
    // The second part's values are worked out before the first is shortened. A track shown at 10
    // with offset 2 and duration 8, split at 3, keeps duration 3, and the copy gets offset 5,
    // duration 5 and display time 13.
    second->setOffsetTime(first->trackOffsetTime() + time);
    second->setDuration(first->trackDuration() - time);
    first->setDuration(time);
    addTrack(second, first->trackDisplayTime() + time);
    std::lock_guard<std::mutex> lock(mMutex);
    // addTrack has put the copy at the end of the list, so it is moved to just behind the first
    // part. If that one has left the group meanwhile, the copy goes last.
    mTracks.erase(std::remove(mTracks.begin(), mTracks.end(), second), mTracks.end());
    auto at = std::find(mTracks.begin(), mTracks.end(), first);
    mTracks.insert(at == mTracks.end() ? at : at + 1, second);
    return second;
}

std::vector<KyWYTrack*> KyTrackGroupImpl::tracks() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTracks;
}

double KyTrackGroupImpl::duration(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mMutex);
    double result = 0;
    for (KyWYTrack* t : mTracks) {
        if (excludeAudio && t->trackType() == KyWYTrackTypeAudio) continue;
        // The latest end counts, not the sum of lengths: tracks from 0 to 5 and from 3 to 10 give
        // 10. An empty group gives 0.
        const double end = t->trackDisplayTime() + t->trackDuration();
        if (end > result) result = end;
    }
    return result;
}

void KyTrackGroupImpl::arrangeTracks(bool withTransitions) {
    // The places are worked out under the group's lock and the tracks moved after it: a move reaches
    // the composites (a nested composite's sound window), whose locks a draw takes before this one.
    std::vector<std::pair<KyWYTrack*, double>> moves;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Sorts the list itself, audio included, so the answers of findNextTrack and
        // findPreviousTrack can change too. Tracks with the same start keep their list order.
        std::stable_sort(mTracks.begin(), mTracks.end(),
                         [](KyWYTrack* a, KyWYTrack* b) { return a->trackDisplayTime() < b->trackDisplayTime(); });
        double cursor = 0;
        for (size_t i = 0; i < mTracks.size(); ++i) {
            KyWYTrack* t = mTracks[i];
            // Audio tracks keep their display time and do not push the cursor on.
            if (t->trackType() == KyWYTrackTypeAudio) continue;
            moves.emplace_back(t, cursor);
            cursor += t->trackDuration();
            const double transition = transitionDuration(t);
            if (withTransitions && transition != 0.0 && i + 1 < mTracks.size()) {
                // The next track starts early by the overlap, but by no more than either track's
                // length. Durations 5 and 4 with a transition of 1 start at 0 and 4; with a
                // transition of 6 the overlap is cut to 4 and the second starts at 1.
                cursor -= std::min({transition, t->trackDuration(), mTracks[i + 1]->trackDuration()});
            }
        }
    }
    for (const auto& [track, at] : moves) track->moveToTime(at);
}

void KyTrackGroupImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    // The id goes first because loading applies the members in document order, and tracks join
    // under the id held at that moment.
    writer.Key("id");
    writer.String(mUuid);
    writer.Key("tracks");
    writer.StartArray();
    for (KyWYTrack* t : tracks()) writer.String(t->trackId());
    writer.EndArray();
    KyUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

void KyTrackGroupImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    KyEditManagerInternal* session = mComposite->internalEditManager();
    for (auto& m : json.GetObject()) {
        const std::string name = m.name.GetString();
        if (name == "id" && m.value.IsString()) {
            if (session == nullptr || !session->jsonLoadAttr().keepIds) mUuid = m.value.GetString();
        } else if (name == "tracks" && m.value.IsArray()) {
            for (const rapidjson::Value& id : m.value.GetArray()) {
                if (!id.IsString()) continue;
                // A loaded track stays where the document placed it: moved to its display time as
                // the engine's time base holds it, its start would drift on every load.
                if (KyWYTrack* t = mComposite->track(id.GetString())) {
                    join(t, nullptr);
                } else {
                    WYLogWarn("track group %s names the track '%s', which the composite %s does not have: left out",
                              mUuid.c_str(), id.GetString(), mComposite->uuid().c_str());
                }
            }
        }
    }
    KyUtilTools::jsonToExtraData(json, fields());
}

}  // namespace KyEdit
