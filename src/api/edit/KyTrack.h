#pragma once
// A handle on one track of an edit session: it keeps the track's id and its composite's id and
// finds the track again on every call (KyEditHandle); it keeps no pointer to the track, so a
// handle to a deleted track, or one used after its session stopped, answers the defaults below
// and changes nothing. Times are seconds on the composite's time line: the start time is where
// the content's beginning lies, the offset how much of that beginning is cut off, the display
// time where the track becomes visible (start + offset) and the duration how long it stays.
// trackWith() wraps a track in the class of its kind (KyMediaTrack, KyStickerTrack, KyTextTrack,
// KyAudioTrack); handles of one track compare equal by track id.
//
// Threading: the host's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEditHandle.h>

namespace KyEdit {
class KyWYComposite;
class KyWYTrack;
}  // namespace KyEdit

class KY_API KyTrack : public KyEditHandle {
public:
    // Track types of the edit layer; None from trackType() when the track is gone.
    enum Type : int32_t { None = -1, Media = 0, Sticker = 1, Text = 2, Audio = 3 };

    // The handle of the track's kind, for a track of the session behind link; null for a null
    // track or an unknown kind.
    static std::shared_ptr<KyTrack> trackWith(std::shared_ptr<EditSessionLink> link, const KyEdit::KyWYTrack* track);
    // Takes the ids from the track (none for null).
    KyTrack(std::shared_ptr<EditSessionLink> link, const KyEdit::KyWYTrack* track);
    KyTrack(std::shared_ptr<EditSessionLink> link, std::string trackId, std::string compositeId);
    ~KyTrack() override;

    const std::string& trackId() const { return mTrackId; }
    const std::string& getTrackId() const { return mTrackId; }
    void setTrackId(const std::string& id) { mTrackId = id; }
    const std::string& compositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }

    // Gone: false, 0, nothing.
    bool isValid();
    bool enabled();
    void setEnabled(bool enable);
    bool loop();
    void setLoop(bool loop);
    double startTime();
    void setStartTime(double seconds);
    double offsetTime();
    void setOffsetTime(double seconds);
    double duration();
    void setDuration(double seconds);
    double displayTime();
    // Keeps the start time and sets the offset to seconds - start: the content stays where it
    // is and only its visible beginning moves.
    void setDisplayTime(double seconds);
    // The track's Type; 0 when gone.
    uint32_t type();
    // The id of the group holding the track, "" when none does; nullopt when the track is gone.
    std::optional<std::string> groupId();
    bool visibleAtTime(double seconds);
    // Same track id; no lookup.
    bool isEqual(const KyTrack* other) const { return other != nullptr && other->mTrackId == mTrackId; }
    bool operator==(const KyTrack& other) const { return isEqual(&other); }

    // Older names: the type (None when gone), the enable flag, the times, and moving the whole
    // track with its content so that its visible part begins at seconds.
    Type trackType();
    void setEnable(bool enable) { setEnabled(enable); }
    double trackDisplayTime() { return displayTime(); }
    double trackStartTime() { return startTime(); }
    double trackDuration() { return duration(); }
    void moveToTime(double seconds);

    // For the other edit handles: the lookups (under a call) and the session link.
    KyEdit::KyWYComposite* getComposite(const EditCall& call) const;
    KyEdit::KyWYTrack* getTrack(const EditCall& call) const;
    const std::shared_ptr<EditSessionLink>& getManager() const { return mLink; }

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    // fn(track narrowed to Iface) under one call, or fallback when the track is gone or of
    // another kind. Defined in internal/TrackCall.h, for the track classes' sources.
    template <typename Iface, typename T, typename Fn>
    T ask(T fallback, Fn&& fn);

private:
    std::string mTrackId;
    std::string mCompositeId;
};
