/*
 * Carries out operations on a track group by finding it again from its composite id and group id
 * each time. Each public operation opens one EditCall first and does its lookups and its work
 * under it, because the pointers found are used only within that call. Both forms of addTrack()
 * meet in addFound(), and the methods that return one track share trackOf().
 */
#include "api/edit/KyTrackGroup.h"

#include "api/edit/KyComposite.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYEditManager.h"

KyTrackGroup::KyTrackGroup(std::shared_ptr<EditSessionLink> link, std::string groupId, std::string compositeId)
    : KyEditHandle(std::move(link)), mGroupId(std::move(groupId)), mCompositeId(std::move(compositeId)) {}

KyTrackGroup::~KyTrackGroup() = default;

// An empty group id is never searched for; it gives null just as a missing composite does, and
// callers treat null as a refusal or an empty answer.
KyEdit::KyWYTrackGroup* KyTrackGroup::getGroup(const EditCall& call) const {
    KyEdit::KyWYComposite* composite = call.composite(mCompositeId);
    return composite != nullptr && !mGroupId.empty() ? composite->group(mGroupId) : nullptr;
}

std::map<std::string, std::string>* KyTrackGroup::fieldMap(const EditCall& call) {
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr ? &group->fields() : nullptr;
}

bool KyTrackGroup::addFound(const EditCall& call, KyEdit::KyWYTrack* track, double displayTime) {
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    if (group == nullptr || track == nullptr) return false;
    // The session is read only after the group was found through the same call, so it is there to
    // ask for its frame rate. At 30 frames a second, a time of 1.05 falls at frame 31.5 and is
    // snapped down to frame 31, about 1.033 seconds.
    return group->addTrack(track, snapToWholeFrame(displayTime, call.session()->fps()));
}

bool KyTrackGroup::addTrack(const KyTrack& track, double displayTime) {
    EditCall call(mLink.get());
    // The track is looked up in the composite its own handle names, which may differ from the
    // group's; the group then decides whether to take it. The overload by id searches the group's
    // composite only.
    KyEdit::KyWYComposite* home = call.composite(track.compositeId());
    return addFound(call, home != nullptr && !track.trackId().empty() ? home->track(track.trackId()) : nullptr,
                    displayTime);
}

bool KyTrackGroup::addTrack(const std::string& trackId, double displayTime) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* home = call.composite(mCompositeId);
    return addFound(call, home != nullptr && !trackId.empty() ? home->track(trackId) : nullptr, displayTime);
}

bool KyTrackGroup::removeTrack(const std::string& trackId) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr && group->removeTrack(trackId);
}

void KyTrackGroup::clearTracks() {
    EditCall call(mLink.get());
    if (KyEdit::KyWYTrackGroup* group = getGroup(call)) group->clearTracks();
}

// fn runs before this returns, so the callers' lambdas may capture their arguments by reference.
// The handle is made while the call is still open, and a missing group gives null without running
// fn.
template <typename Fn>
std::shared_ptr<KyTrack> KyTrackGroup::trackOf(Fn&& fn) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr ? KyComposite::trackHandle(mLink, fn(*group)) : nullptr;
}

std::shared_ptr<KyTrack> KyTrackGroup::findNextTrack(const std::string& trackId) {
    return trackOf([&](KyEdit::KyWYTrackGroup& g) { return g.findNextTrack(trackId); });
}

std::shared_ptr<KyTrack> KyTrackGroup::findPreviousTrack(const std::string& trackId) {
    return trackOf([&](KyEdit::KyWYTrackGroup& g) { return g.findPreviousTrack(trackId); });
}

// For a track displayed at 10 seconds, splitting at 3 gives a copy displayed at 13: seconds counts
// from the track's visible start, not from the start of the time line.
std::shared_ptr<KyTrack> KyTrackGroup::splitTrack(const std::string& trackId, double seconds) {
    return trackOf([&](KyEdit::KyWYTrackGroup& g) { return g.splitTrack(trackId, seconds); });
}

std::shared_ptr<KyTrack> KyTrackGroup::track(const std::string& trackId) {
    return trackOf([&](KyEdit::KyWYTrackGroup& g) { return g.track(trackId); });
}

void KyTrackGroup::arrangeTracks(bool withTransitions) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYTrackGroup* group = getGroup(call)) group->arrangeTracks(withTransitions);
}

std::vector<std::shared_ptr<KyTrack>> KyTrackGroup::tracks() {
    EditCall call(mLink.get());
    std::vector<std::shared_ptr<KyTrack>> result;
    if (KyEdit::KyWYTrackGroup* group = getGroup(call)) {
        for (KyEdit::KyWYTrack* track : group->tracks()) {
            // Tracks that get no handle are skipped, so the result holds no nulls and keeps the
            // group's order.
            if (auto handle = KyComposite::trackHandle(mLink, track)) result.push_back(std::move(handle));
        }
    }
    return result;
}

double KyTrackGroup::duration(bool excludeAudio) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr ? group->duration(excludeAudio) : 0.0;
}
