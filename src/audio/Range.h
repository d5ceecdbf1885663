#pragma once
// A range of values [start, end].
//
// Threading: a value.

#include <algorithm>

namespace Orrin::Audio {

template <typename T>
struct Range {
    T start{};
    T end{};

    Range() = default;
    Range(T s, T e) : start(s), end(e) {}
    bool isEmpty() const { return start == end; }
    Range getUnionWith(Range other) const { return {std::min(start, other.start), std::max(end, other.end)}; }
};

}  // namespace Orrin::Audio
