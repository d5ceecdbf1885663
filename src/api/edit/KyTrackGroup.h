#pragma once
// A handle on one track group of a composite (KyEditHandle): an ordered line of tracks, drawn
// above the groups before it.
//
// Threading: the host's thread.

#include <memory>
#include <string>
#include <vector>

#include "api/KyExport.h"
#include "api/edit/KyEditHandle.h"
#include "api/edit/KyTrack.h"

namespace KyEdit {
class KyWYTrackGroup;
}

class KY_API KyTrackGroup : public KyEditHandle {
public:
    KyTrackGroup(std::shared_ptr<EditSessionLink> link, std::string groupId, std::string compositeId);
    ~KyTrackGroup() override;

    const std::string& groupId() const { return mGroupId; }
    void setGroupId(const std::string& id) { mGroupId = id; }
    const std::string& compositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }

    // Puts a track of the same composite into the group at a display time; false when refused.
    bool addTrack(const std::string& trackId, double displayTime);
    bool removeTrack(const std::string& trackId);
    // The group's tracks in order; empty when the group is gone.
    std::vector<std::shared_ptr<KyTrack>> tracks();
    // Seconds to the end of the last track; 0 when the group is gone.
    double duration(bool excludeAudio);

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    KyEdit::KyWYTrackGroup* getGroup(const EditCall& call) const;

private:
    std::string mGroupId;
    std::string mCompositeId;
};
