#pragma once
// A handle on one effect of a visual track: a filter, an animation, a video effect, a text
// animation, a track animation or a generic effect. It keeps the effect's id, its track's id, the
// track's composite's id and the effect's kind, and finds the effect again through the track on
// every call (KyEditHandle). An effect that is gone (removed, its track or composite deleted, or
// the session stopped) answers the defaults listed below; its setters do nothing.
//
// Threading: the host's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEditHandle.h>

namespace KyEdit {
class KyWYBaseEffect;
class KyWYRenderTrack;
}  // namespace KyEdit

class KyResource;
class KyTrack;

class KY_API KyEffect : public KyEditHandle {
public:
    // Effect kinds of the edit layer; a transition is never handed out as an effect.
    enum Kind : int32_t {
        TextAnimation = 3,
        Filter = 4,
        Animation = 5,
        VideoEffect = 6,
        TrackAnimation = 7,
        Generic = 8,
    };
    // How the effect's window follows its track (its start and duration are track seconds):
    // FollowAbsolute: the start counts from the track's local time 0 (the media's start), so
    //   trimming the track's head can move the window out of sight;
    // FollowBegin: the start counts from the track's visible beginning;
    // FollowEnd: the window ends the start's seconds before the track's visible end;
    // FollowWhole: the window is the whole visible track (start and duration are ignored).
    enum FollowType : uint32_t { FollowAbsolute = 0, FollowBegin = 1, FollowEnd = 2, FollowWhole = 3 };

    // The handle of the class matching the effect's kind, on the effect of that track handle; null
    // for a null effect or a transition. It reads the effect without locking: call it while the
    // track's own call holds the effect.
    static std::shared_ptr<KyEffect> effectWith(const KyTrack& track, const KyEdit::KyWYBaseEffect* effect);

    KyEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId, std::string compositeId,
             Kind kind);
    ~KyEffect() override;

    const std::string& effectId() const { return mEffectId; }
    const std::string& getEffectId() const { return mEffectId; }
    void setEffectId(const std::string& id) { mEffectId = id; }
    const std::string& trackId() const { return mTrackId; }
    void setTrackId(const std::string& id) { mTrackId = id; }
    const std::string& compositeId() const { return mCompositeId; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }
    Kind kind() const { return mKind; }
    // Handles of the same effect id are equal.
    bool operator==(const KyEffect& other) const { return !mEffectId.empty() && mEffectId == other.mEffectId; }

    // Seconds from the track's visible start to the effect's (0 when gone).
    double startTime();
    // Seconds (0 when gone).
    double duration();
    void setDuration(double seconds);
    // The effect kind (0 when gone).
    uint32_t type();
    // FollowType (1 when gone).
    uint32_t followType();
    void setFollowType(uint32_t type);
    // The effect's own start, read as the follow type says (0 when gone).
    double followOffsetTime();
    void setFollowOffsetTime(double seconds);
    // How a content of its own length fills the window: 0 loop at speed, 1 loop, 2 stretch, 3 once
    // (2 when gone).
    uint32_t extendType();
    void setExtendType(uint32_t type);
    // The content's speed factor, kept in single precision (1 when gone). A speed of 0, below 0 or
    // not a number is refused: the content clock would stop, run backwards or divide by it.
    double speed();
    void setSpeed(double speed);
    // Seconds one run of the content lasts (1 when gone); 0 or below is refused.
    double durationOfOneCycle();
    void setDurationOfOneCycle(double seconds);

protected:
    std::map<std::string, std::string>* fieldMap(const EditCall& call) override;
    // The effect's track, when it is a visual track; null otherwise.
    KyEdit::KyWYRenderTrack* getTrack(const EditCall& call) const;
    // The effect, through the track's get call of its kind; null when gone.
    KyEdit::KyWYBaseEffect* getEffect(const EditCall& call) const;
    // The effect's template resource: a refused or missing one gives false.
    bool setEffectResource(const KyResource& resource);
    // A copy of the effect's resource (not valid when it has none); null when the effect is gone.
    std::shared_ptr<KyResource> getEffectResource();

    // fn(effect) under one call; false (fn not called) when the effect is gone.
    bool withEffect(const std::function<void(KyEdit::KyWYBaseEffect&)>& fn);
    // fn(effect narrowed to Effect) under one call, or fallback when the effect is gone or of
    // another interface.
    template <typename Effect, typename T, typename Fn>
    T askAs(T fallback, Fn&& fn) {
        T result = fallback;
        withEffect([&](KyEdit::KyWYBaseEffect& effect) {
            if (auto* narrowed = dynamic_cast<Effect*>(&effect)) result = fn(*narrowed);
        });
        return result;
    }

private:
    // A track copies an effect by finding it under the track's own call.
    friend class KyRenderTrack;
    friend class KyTextTrack;

    std::string mEffectId;
    std::string mTrackId;
    std::string mCompositeId;
    Kind mKind;
};
