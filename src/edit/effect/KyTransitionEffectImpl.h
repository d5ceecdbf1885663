#pragma once
// The transition a render track carries into the next track of its group: a transition template
// and its duration (the effect's window, anchored to the track's end). This class keeps the
// template, its timing and its JSON; drawing the blend is left to the composite's transition
// rendering.
//
// Threading: mMutex guards the package; the window scalars are the base's atomics.

#include <memory>
#include <mutex>

#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyTransitionPackage;

class KyTransitionEffectImpl : public KyBaseEffectImpl {
public:
    explicit KyTransitionEffectImpl(KyRenderTrackImpl* track);
    KyTransitionEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyTransitionEffectImpl() override;

    // False with -201 (invalid resource) or -202 (not a transition); the former template stays.
    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error);
    // Drops the template; the duration becomes 0.
    void removeResource();
    KyWYResource* resource();
    KyPackage* package() const override;
    KyTransitionPackage* transitionPackage() const;
    // The base, then "tran" {"pack": link id} while a template is loaded.
    void toJson(KyJsonWriter& writer) override;
    void loadFromJson(const rapidjson::Value& value) override;

private:
    mutable std::mutex mMutex;
    std::unique_ptr<KyTransitionPackage> mPackage;
};

}  // namespace KyEdit
