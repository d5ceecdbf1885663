#pragma once
// The main composition of a template effect's template: its clock follows the effect's extend
// type instead of the plain composition clock, so the template loops, stretches over the effect's
// window or plays once.
//
// Threading: the GL thread, as every composition; the effect's scalars are atomics.

#include <string>

#include "comp/RenderComp.h"

namespace KyEdit {

class KyBaseEffectImpl;

class KyFilterEffectComp : public Orrin::Core::RenderComp {
public:
    KyFilterEffectComp(KyBaseEffectImpl* effect, Orrin::Core::RenderComp* root, const std::string& name);

    // t is measured from the effect layer's start; false for an extend type without a clock.
    bool setCurrentCompTime(const Orrin::Core::TimeUnit& t) override;
    // The template time for an elapsed time t by the effect's extend type; false when none.
    static bool templateTime(const KyBaseEffectImpl& effect, double t, double length, double& out);

private:
    KyBaseEffectImpl* mEffect;  // not owned: the effect outlives its compositions
};

}  // namespace KyEdit
