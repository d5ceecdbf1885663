#pragma once
// A track animation: per-frame transform records of a template (authored on a canvas of the
// template's size), re-centred on the canvas centre and scaled to the width of the track's layer,
// sampled at an animation time and written into the layer that carries the track's motion.
//
// Threading: mMutex guards the package and both record sets; the host's thread sets the resource
// while the GL thread samples.

#include <memory>
#include <mutex>

#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/public/KyWYTrackAnimationEffect.h"

namespace Orrin::Core {
class TransformManager;
}

namespace KyEdit {

class KyTrackAnimationPackage;

class KyTrackAnimationEffectImpl : public KyWYTrackAnimationEffect, public KyBaseEffectImpl {
public:
    KyTrackAnimationEffectImpl(KyRenderTrackImpl* track, const KyWYResource& resource, double duration);
    KyTrackAnimationEffectImpl(KyRenderTrackImpl* track, const KyTrackAnimationEffectImpl& source);
    KyTrackAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyTrackAnimationEffectImpl() override;

    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYResource* resource() override;
    KyPackage* package() const override;
    void loadFromJson(const rapidjson::Value& value) override;
    // The whole object: the base, then "t_anim" {"pack": link id}.
    void toJson(KyJsonWriter& writer) override;

    // Reads the package's records and rebuilds the rescaled ones.
    void loadAnimationData();
    // Rebuilds the rescaled records for the track's current width.
    void generateRescaleTransform();
    // The pose at x animation seconds, written at key 0 of target; nothing without records.
    void processTransformData(double x, Orrin::Core::TransformManager& target);
    // The package content's length in seconds (0 without a package).
    double animationDuration() const;
    size_t numRecords() const;

private:
    void generateRescaleTransformLocked();

    mutable std::mutex mMutex;
    std::unique_ptr<KyTrackAnimationPackage> mPackage;
    std::unique_ptr<Orrin::Core::TransformManager> mOriginalTransform;
    std::unique_ptr<Orrin::Core::TransformManager> mRescaleTransform;
};

}  // namespace KyEdit
