#pragma once
// A handle on one composite of an edit session (KyEditHandle): its timing, its track groups and
// the tracks made in it. The edit manager is the root composite and answers the same calls.
// Without the composite (deleted, or the session stopped): width, height, frames and durations 0,
// fps 1, no groups, no tracks.
//
// Threading: the host's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/edit/KyEditHandle.h>
#include <kysdk/api/edit/KyResource.h>
#include <kysdk/api/edit/KyTrack.h>
#include <kysdk/api/edit/KyTrackGroup.h>

namespace KyEdit {
class KyWYComposite;
}

class KY_API KyComposite : public KyEditHandle {
public:
    KyComposite(std::shared_ptr<EditSessionLink> link, std::string compositeId);
    ~KyComposite() override;

    const std::string& compositeId() const { return mCompositeId; }
    const std::string& getCompositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }
    // Handles of the same composite id are equal.
    bool operator==(const KyComposite& other) const {
        return !mCompositeId.empty() && mCompositeId == other.mCompositeId;
    }

    int width();
    int height();
    int fps();
    int64_t frames();
    double duration();
    // The latest end of any track of any group; audio tracks left out with excludeAudio.
    double contentMaxTime(bool excludeAudio);
    void setDurationInFrame(int64_t frames);
    void setDuration(double seconds);

    std::shared_ptr<KyTrackGroup> group(const std::string& groupId);
    std::shared_ptr<KyTrackGroup> addNewGroup();
    // Before position index when 0 <= index < group count, else appended.
    std::shared_ptr<KyTrackGroup> insertNewGroupAt(int index);
    void deleteGroup(const std::string& groupId);
    void moveGroup(const std::string& groupId, int index);
    std::vector<std::shared_ptr<KyTrackGroup>> groups();

    // Null when the resource is missing or invalid, or the edit layer refuses it (a composite
    // that is this one or shows this one: it would contain itself). The track shows (and sounds)
    // only once it is in a group: add it with KyTrackGroup::addTrack.
    std::shared_ptr<KyTrack> createMediaTrack(const KyResource& resource);
    // Null as createMediaTrack, and when the session has no audio.
    std::shared_ptr<KyTrack> createAudioTrack(const KyResource& resource);
    // An empty text track of that many seconds; null when the composite is gone.
    std::shared_ptr<KyTrack> createTextTrack(double duration);
    // A sticker template (resource type sticker) shown for duration seconds (0 or less: 3 s); null
    // as createMediaTrack.
    std::shared_ptr<KyTrack> createStickerTrack(const KyResource& resource, double duration);
    std::shared_ptr<KyTrack> track(const std::string& trackId);
    std::shared_ptr<KyTrack> cloneTrack(const std::string& trackId);
    void deleteTrack(const std::string& trackId);
    // The topmost enabled visual track under a point of the composite (its pixels, y down) while
    // shown; null for none.
    std::shared_ptr<KyTrack> hitPoint(KyPoint point);
    // Only tracks of that type; audio tracks (and unknown types) are never hit.
    std::shared_ptr<KyTrack> hitPoint(KyPoint point, KyTrack::Type type);

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    virtual KyEdit::KyWYComposite* getComposite(const EditCall& call) const;

public:
    // The one place a track is handed out from (composites, groups): the handle of the class that
    // fits the track, or null for a null track. It reads the track without locking: call it while
    // the caller's own call holds the track.
    static std::shared_ptr<KyTrack> trackHandle(const std::shared_ptr<EditSessionLink>& link,
                                                const KyEdit::KyWYTrack* track);

private:
    std::shared_ptr<KyTrackGroup> groupHandle(const std::string& id) const;
    // fn(composite) under one call, or fallback when the composite is gone.
    template <typename T, typename Fn>
    T ask(T fallback, Fn&& fn);

    std::string mCompositeId;
};
