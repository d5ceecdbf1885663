#pragma once
// A text animation: a preset's animator group applied to a text track's characters over the
// effect's window. The effect keeps a private copy of the preset's group: a new copy is built on
// the caller's thread when the preset is set and adopted by the GL thread at the next frame step;
// the effect's window, extend type and speed are written into the group as its start, duration,
// loop and speed.
//
// Threading: mMutex guards the package and both group pointers. setResource may run on the host's
// edit thread while the GL thread runs prepare and currentGroup in the text's frame step: a new
// group is fully timed before it is published, and the GL thread only ever reads the group it
// adopted. Timing changes (start, duration, types, speed) write the adopted group and so run on
// the edit thread with drawing excluded (the draw lock).

#include <memory>
#include <mutex>

#include "edit/KyTextAnimationEntry.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/public/KyWYTextAnimationEffect.h"

namespace KyEdit {

class KyTextAnimationPackage;

class KyTextAnimationEffectImpl : public KyWYTextAnimationEffect, public KyBaseEffectImpl, public KyTextAnimationEntry {
public:
    // Without a preset (not valid until setResource succeeds).
    explicit KyTextAnimationEffectImpl(KyRenderTrackImpl* track);
    // The source's timing under a new id, with its own package and group made from a copy of the
    // source's resource.
    KyTextAnimationEffectImpl(KyRenderTrackImpl* track, const KyTextAnimationEffectImpl& source);
    // Read from the effect's project object (see loadFromJson).
    KyTextAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyTextAnimationEffectImpl() override;

    // ---- text animation ----
    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYResource* resource() override;

    // ---- effect ----
    KyPackage* package() const override;
    bool isValid() const override { return package() != nullptr; }
    std::string uuid() const override { return KyBaseEffectImpl::uuid(); }
    // Writes the window into the group: start and duration in track-local seconds, loop and
    // speed by the extend type.
    void updateTimeLine() override;
    // The base, then the preset's project link.
    void loadFromJson(const rapidjson::Value& value) override;
    // The whole object: the base, then "t_anim" {"pack": link id} ("pack" only with a preset).
    void toJson(KyJsonWriter& writer) override;

    // The pending group when one waits, else the adopted one; null without a preset. Edit thread.
    Orrin::Core::TextAnimatorGroup* getCurrentGroup();

    // ---- the text's frame step (GL thread) ----
    // Adopts the group built by the last setResource; true when one was adopted.
    bool prepare() override;
    // The adopted group, or null before the first adoption.
    Orrin::Core::TextAnimatorGroup* currentGroup() override;
    std::unique_ptr<KyTextAnimationEntry> copyFor(KyTextTrackImpl* track) const override;

    // The group's speed for extend type "stretch": the preset's length over the window's, or 1
    // while the window is not above 0 (a window not set yet stretches nothing).
    static float stretchSpeed(double presetSeconds, double windowSeconds);

private:
    // Writes the window and, by the extend type, loop and speed into group.
    void timeGroup(Orrin::Core::TextAnimatorGroup& group, double presetSeconds) const;

    mutable std::mutex mMutex;
    std::unique_ptr<KyTextAnimationPackage> mPackage;
    std::unique_ptr<Orrin::Core::TextAnimatorGroup> mCurrentGroup;
    std::unique_ptr<Orrin::Core::TextAnimatorGroup> mPendingGroup;
};

}  // namespace KyEdit
