/*
 * Runs a template on its effect's clock: an incoming time is first mapped by the effect's extend
 * type, speed and duration, and only the mapped time reaches the base composition.
 */
#include "edit/effect/KyFilterEffectComp.h"

#include "edit/effect/KyBaseEffectImpl.h"

namespace KyEdit {

KyFilterEffectComp::KyFilterEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* root, const std::string& name)
    : Orrin::Core::RenderComp(root, name), mEffect(effect) {}

bool KyFilterEffectComp::templateTime(const KyBaseEffectImpl& effect, double t, double length, double& out) {
    return KyBaseEffectImpl::templateTime(effect.extendType(), t, length, static_cast<double>(effect.speed()),
                                          effect.duration(), out);
}

bool KyFilterEffectComp::setCurrentCompTime(const Orrin::Core::TimeUnit& t) {
    double x = 0.0;
    // For an unknown extend type the base is not called, so the composition's time is not moved.
    if (!templateTime(*mEffect, t.seconds(), duration(), x)) return false;
    return RenderComp::setCurrentCompTime(Orrin::Core::TimeUnit(x, frameRate()));
}

}  // namespace KyEdit
