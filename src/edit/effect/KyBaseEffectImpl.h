#pragma once
// The common implementation of every effect of a render track: id, kind, time window (kept in
// track-local seconds: display seconds times the track's average speed), follow and extend
// types, speed, the visibility test the managers run per frame, and the "base" JSON object.
//
// Threading: the scalars are atomics, so the host's thread may change them while the GL thread
// tests the window; the owning manager or kind guards everything else.

#include <rapidjson/document.h>

#include <optional>

#include <atomic>
#include <optional>
#include <string>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYBaseEffect.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyPackage;
class KyRenderTrackImpl;

class KyBaseEffectImpl : public virtual KyWYBaseEffect {
public:
    KyBaseEffectImpl(KyRenderTrackImpl* track, KyWYEffectType type);
    // The source's kind, speed, window and types as stored, on track, under a new id.
    KyBaseEffectImpl(KyRenderTrackImpl* track, const KyBaseEffectImpl& source);
    ~KyBaseEffectImpl() override;

    // The time in a template of length seconds at t seconds into an effect window of window seconds,
    // as extendType says: looped at speed, looped, stretched over the window, or played once. A
    // template or a window of length 0 has nothing to divide by: its time stays 0. False for an
    // unknown extend type.
    static bool templateTime(int extendType, double t, double length, double speed, double window, double& out);

    // Re-times the content after a change of window, speed or track; nothing here.
    virtual void updateTimeLine() {}
    // t in track-local seconds: inside [start, end) with the start widened and the end narrowed
    // by 1e-6 s; an empty window is never visible.
    virtual bool visibleAtTime(const double& t) const;
    virtual void loadFromJson(const rapidjson::Value& value);
    // Writes "base" and its object into the kind's open object.
    virtual void toJson(KyJsonWriter& writer);
    // The kind's loaded package, or null.
    virtual KyPackage* package() const = 0;

    bool isValid() const override { return package() != nullptr; }
    KyWYEffectType type() const override { return static_cast<KyWYEffectType>(mType.load()); }
    double startTime() const override;
    double duration() const override;
    int followType() const override { return mFollowType.load(); }
    int extendType() const override { return mExtendType.load(); }
    std::string uuid() const override;
    void setStartTime(double seconds) override;
    void setDuration(double seconds) override;
    void setEffectFollowType(int type) override;
    void setEffectExtendType(int type) override;
    void setSpeed(float speed) override;
    void setDurationOfOneCycle(double seconds) override;
    float speed() const override { return mSpeed.load(); }
    double durationOfOneCycle() const override;

    KyRenderTrackImpl* track() const { return mTrack; }
    // The window in track-local seconds, as the follow type places it.
    double rawStartTime() const;
    double rawDuration() const;

    // -201 for an invalid resource, -202 for one of another type than required; true otherwise
    // (no code written then).
    static bool checkResource(const KyWYResource& resource, int32_t requiredType, KyWY_ERROR_CODE* error);

protected:
    // The length in seconds of the package's content; 0 without a package.
    double contentDuration() const;
    // The whole object of a template kind: the base, then key holding {"pack": the link id of
    // the package's resource} ("pack" only with a package).
    void writeWithPackageLink(KyJsonWriter& writer, const char* key, KyPackage* package);
    // A copy of the project's resource named by the string at pointer, or none. The copy does not
    // apply the package's own settings (follow and extend types, size adaptation): the project saved
    // the effect's own, which the loader has read, and a load draws what was saved.
    std::optional<KyWYResource> linkedResource(const rapidjson::Value& value, const char* pointer) const;

private:
    KyRenderTrackImpl* mTrack;  // not owned: the track owns the effect's manager
    std::atomic<int> mType;
    std::atomic<float> mSpeed{1.0f};
    std::string mUuid;
    std::atomic<double> mStart{0.0};
    std::atomic<double> mDuration{0.0};
    std::atomic<int> mFollowType{KyWYEffectTimeFollowBegin};
    std::atomic<int> mExtendType{KyWYEffectTimeExtendStretch};
};

}  // namespace KyEdit
