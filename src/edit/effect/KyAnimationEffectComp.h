#pragma once
// The main composition of an animation template: its clock follows the animation's extend type,
// so the template loops, plays at the effect's speed, stretches over the animation's window or
// runs as it is.
//
// Threading: the GL thread, as every composition.

#include <string>

#include "comp/RenderComp.h"

namespace KyEdit {

class KyBaseEffectImpl;

class KyAnimationEffectComp : public Orrin::Core::RenderComp {
public:
    KyAnimationEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* parent, const std::string& name);

    // t: seconds from the effect layer's start.
    bool setCurrentCompTime(const Orrin::Core::TimeUnit& t) override;

    // The template time for t seconds into the effect: extend type 0 (t x speed) mod D, 1 t mod D,
    // 2 t x D / duration, 3 t; false for another type. D is the template's length; a length or
    // window of 0 gives time 0.
    static bool templateTime(int extendType, double t, double D, double speed, double duration, double& out);

private:
    KyBaseEffectImpl* mEffect;  // not owned: the effect owns the record that names this composition
};

}  // namespace KyEdit
