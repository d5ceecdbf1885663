#include "edit/effect/KyFilterEffectComp.h"

#include "edit/effect/KyBaseEffectImpl.h"
#include "foundation/WyTime.h"

namespace KyEdit {

KyFilterEffectComp::KyFilterEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* root, const std::string& name)
    : Orrin::Core::RenderComp(root, name), mEffect(effect) {}

// A template or an effect of length 0 has no cycle to divide by: its time stays 0.
bool KyFilterEffectComp::templateTime(const KyBaseEffectImpl& effect, double t, double length, double& out) {
    switch (effect.extendType()) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            out = length > 0.0 ? Orrin::Core::WySecondsMod(t * static_cast<double>(effect.speed()), length, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendLoop:
            out = length > 0.0 ? Orrin::Core::WySecondsMod(t, length, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendStretch: {
            const double window = effect.duration();
            out = window > 0.0 ? t * length / window : 0.0;
            return true;
        }
        case KyWYEffectTimeExtendOnce:
            out = t;
            return true;
        default:
            return false;
    }
}

bool KyFilterEffectComp::setCurrentCompTime(const Orrin::Core::TimeUnit& t) {
    double x = 0.0;
    if (!templateTime(*mEffect, t.seconds(), duration(), x)) return false;
    return RenderComp::setCurrentCompTime(Orrin::Core::TimeUnit(x, frameRate()));
}

}  // namespace KyEdit
