/*
 * Adds start and size in 64 bits, where two 32-bit values cannot overflow, then clamps.
 */
#include "foundation/math/Range.h"

namespace Orrin::Core {

int32_t Range::getEnd() const {
    const int64_t end = static_cast<int64_t>(start) + size;
    if (end > INT_MAX) return INT_MAX;
    if (end < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(end);
}

}  // namespace Orrin::Core
