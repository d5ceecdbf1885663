#pragma once
// A handle on one track of an edit session: it keeps the track's id and its composite's id and
// finds the track again on every call (KyEditHandle). Times are seconds on the composite's time
// line.
//
// Threading: the host's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "api/KyExport.h"
#include "api/edit/KyEditHandle.h"

namespace KyEdit {
class KyWYTrack;
}

class KY_API KyTrack : public KyEditHandle {
public:
    // Track types of the edit layer; None when the track is gone.
    enum Type : int32_t { None = -1, Media = 0, Sticker = 1, Text = 2, Audio = 3 };

    KyTrack(std::shared_ptr<EditSessionLink> link, std::string trackId, std::string compositeId);
    ~KyTrack() override;

    const std::string& trackId() const { return mTrackId; }
    void setTrackId(const std::string& id) { mTrackId = id; }
    const std::string& compositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }

    Type trackType();
    bool isValid();
    bool enabled();
    void setEnable(bool enable);
    // The id of the group holding the track; "" when none does or the track is gone.
    std::string groupId();
    double trackDisplayTime();
    double trackStartTime();
    double trackDuration();
    void moveToTime(double seconds);
    void setDuration(double seconds);

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    KyEdit::KyWYTrack* getTrack(const EditCall& call) const;

private:
    // fn(track) under one call, or fallback when the track is gone.
    template <typename T, typename Fn>
    T ask(T fallback, Fn&& fn);

    std::string mTrackId;
    std::string mCompositeId;
};
