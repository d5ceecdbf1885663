/*
 * Decides whether one more effect canvas fits both limits of a run. The work is added only after
 * both checks pass, so a refused canvas uses up nothing for later effects.
 */
#include "comp/EffectChainBudget.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

bool EffectChainBudget::admit(int64_t heldElsewhere, const Vec2i& size, double work) {
    if (!mRunning) return true;
    const int64_t area = int64_t(std::max(0, size.x)) * int64_t(std::max(0, size.y));
    const double weighted = std::isfinite(work) && work > 0.0 ? work * static_cast<double>(area) : 0.0;
    if (heldElsewhere + area > mMaxHeld) return false;
    if (static_cast<double>(mWork) + weighted > static_cast<double>(mMaxWork)) return false;
    mWork += static_cast<int64_t>(weighted);
    return true;
}

}  // namespace Orrin::Core
