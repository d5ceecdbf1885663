/*
 * Turns seconds since the effect layer's start into template time before the base composition gets
 * them; an extend type without a rule ends the call with false before the base is reached.
 */
#include "edit/effect/KyAnimationEffectComp.h"

#include "edit/effect/KyBaseEffectImpl.h"

namespace KyEdit {

KyAnimationEffectComp::KyAnimationEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* parent,
                                             const std::string& name)
    : RenderComp(parent, name), mEffect(effect) {}

bool KyAnimationEffectComp::templateTime(int extendType, double t, double D, double speed, double duration,
                                         double& out) {
    return KyBaseEffectImpl::templateTime(extendType, t, D, speed, duration, out);
}

bool KyAnimationEffectComp::setCurrentCompTime(const Orrin::Core::TimeUnit& t) {
    double x = 0.0;
    // Stretch example: length 4, window 2 and t = 1 give 1 x 4 / 2 = 2.
    if (!templateTime(mEffect->extendType(), t.seconds(), duration(), static_cast<double>(mEffect->speed()),
                      mEffect->duration(), x)) {
        return false;
    }
    return RenderComp::setCurrentCompTime(Orrin::Core::TimeUnit(x, frameRate()));
}

}  // namespace KyEdit
