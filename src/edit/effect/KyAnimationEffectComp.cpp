#include "edit/effect/KyAnimationEffectComp.h"

#include "edit/effect/KyBaseEffectImpl.h"
#include "foundation/WyTime.h"

namespace KyEdit {

KyAnimationEffectComp::KyAnimationEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* parent,
                                             const std::string& name)
    : RenderComp(parent, name), mEffect(effect) {}

bool KyAnimationEffectComp::templateTime(int extendType, double t, double D, double speed, double duration,
                                         double& out) {
    switch (extendType) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            out = D > 0.0 ? Orrin::Core::WySecondsMod(t * speed, D, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendLoop:
            out = D > 0.0 ? Orrin::Core::WySecondsMod(t, D, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendStretch:
            out = duration > 0.0 ? t * D / duration : 0.0;
            return true;
        case KyWYEffectTimeExtendOnce:
            out = t;
            return true;
        default:
            return false;
    }
}

bool KyAnimationEffectComp::setCurrentCompTime(const Orrin::Core::TimeUnit& t) {
    double x = 0.0;
    if (!templateTime(mEffect->extendType(), t.seconds(), duration(), static_cast<double>(mEffect->speed()),
                      mEffect->duration(), x)) {
        return false;
    }
    return RenderComp::setCurrentCompTime(Orrin::Core::TimeUnit(x, frameRate()));
}

}  // namespace KyEdit
