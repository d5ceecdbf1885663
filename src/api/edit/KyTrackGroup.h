#pragma once
// A handle on one track group of a composite (KyEditHandle): an ordered row of tracks, drawn
// above the groups before it, that can be laid end to end. Without the group (deleted, its
// composite deleted, or the session stopped): refusals, no tracks, duration 0.
//
// Threading: the host's thread.

#include <memory>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEditHandle.h>
#include <kysdk/api/edit/KyTrack.h>

namespace KyEdit {
class KyWYTrack;
class KyWYTrackGroup;
}  // namespace KyEdit

class KY_API KyTrackGroup : public KyEditHandle {
public:
    KyTrackGroup(std::shared_ptr<EditSessionLink> link, std::string groupId, std::string compositeId);
    ~KyTrackGroup() override;

    const std::string& groupId() const { return mGroupId; }
    const std::string& getGroupId() const { return mGroupId; }
    void setGroupId(const std::string& id) { mGroupId = id; }
    const std::string& compositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }
    // Handles of the same group id are equal.
    bool operator==(const KyTrackGroup& other) const { return !mGroupId.empty() && mGroupId == other.mGroupId; }

    // Puts a track of the group's composite into the group at a display time snapped down to a
    // whole frame of the edit's frame rate: a track already in the group only moves, one of
    // another group leaves it, a new one joins at the end of the order. False when refused (a
    // track of another composite, a gone track or group).
    bool addTrack(const KyTrack& track, double displayTime);
    // As above for the track of that id in the group's composite.
    bool addTrack(const std::string& trackId, double displayTime);
    // True when the track was in the group; it stays in the composite.
    bool removeTrack(const std::string& trackId);
    void clearTracks();
    // The neighbours in the group's order (not by time); null at the ends or for a track not in it.
    std::shared_ptr<KyTrack> findNextTrack(const std::string& trackId);
    std::shared_ptr<KyTrack> findPreviousTrack(const std::string& trackId);
    // Splits the track at seconds from its start (0 < seconds < its duration): the track keeps
    // the first part, and the copy returned holds the rest, placed at the track's display time +
    // seconds right after it in the order. Null, with nothing changed, otherwise.
    std::shared_ptr<KyTrack> splitTrack(const std::string& trackId, double seconds);
    // Sorts the tracks by display time and lays the visual ones end to end from 0; with
    // transitions, each track's transition into the next overlaps the two. Audio tracks stay.
    void arrangeTracks(bool withTransitions);
    // The track when it is in the group; null otherwise.
    std::shared_ptr<KyTrack> track(const std::string& trackId);
    // The group's tracks in order; empty when the group is gone.
    std::vector<std::shared_ptr<KyTrack>> tracks();
    // Seconds to the end of the last track (audio left out with excludeAudio); 0 when the group
    // is gone or empty.
    double duration(bool excludeAudio = false);

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    KyEdit::KyWYTrackGroup* getGroup(const EditCall& call) const;

private:
    // Adds the track found in the same call; false when either is gone.
    bool addFound(const EditCall& call, KyEdit::KyWYTrack* track, double displayTime);
    // fn(group) under one call, wrapping the track it returns.
    template <typename Fn>
    std::shared_ptr<KyTrack> trackOf(Fn&& fn);

    std::string mGroupId;
    std::string mCompositeId;
};
