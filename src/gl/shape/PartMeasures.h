#pragma once
// The measures a contour keeps of its segments and a shape of its contours: each part's length,
// the total, each part's share of the total and the union of the parts' bounds.
//
// Threading: runs on the owner's thread, like the owner's cache().

#include <cstddef>
#include <vector>

#include "foundation/math/Rect.h"

namespace Orrin::Core {

// lengths and shares grow to the part count (never shrink: readers walk them only up to the count).
// Without parts the total becomes 0 and the bounds keep their value. A total of 0 gives every part
// a share of 0 rather than 0/0. lengthOf(part) returns a part's length; part->getBbox() its bounds.
template <class Part, class LengthOf>
void measureParts(const std::vector<Part*>& parts, std::vector<float>& lengths, std::vector<float>& shares,
                  float& total, Rect& bounds, LengthOf lengthOf) {
    const size_t count = parts.size();
    if (lengths.size() < count) lengths.resize(count);
    if (shares.size() < count) shares.resize(count);
    total = 0.0f;
    if (count == 0) return;
    bounds = parts.front()->getBbox();
    for (size_t i = 0; i < count; ++i) {
        const float length = lengthOf(parts[i]);
        lengths[i] = length;
        total += length;
        bounds = bounds.unite(parts[i]->getBbox());
    }
    for (size_t i = 0; i < count; ++i) {
        shares[i] = total > 0.0f ? lengths[i] / total : 0.0f;
    }
}

}  // namespace Orrin::Core
