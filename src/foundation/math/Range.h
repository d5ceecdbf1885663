#pragma once
// Integer span {start, size}; the end, start + size, is one past the last element.

#include <climits>
#include <cstdint>

namespace Orrin::Core {

class Range {
public:
    int32_t start = 0;
    int32_t size = 0;

    // start 0; size INT_MAX (everything) when whole is true, else 0.
    explicit Range(bool whole = false) : start(0), size(whole ? INT_MAX : 0) {}
    explicit Range(int32_t start) : start(start), size(0) {}
    Range(int32_t start, int32_t size) : start(start), size(size) {}

    int32_t getStart() const { return start; }
    void setStart(int32_t v) { start = v; }
    int32_t getSize() const { return size; }
    void setSize(int32_t v) { size = v; }
    // Saturates at INT_MAX / INT_MIN instead of overflowing.
    int32_t getEnd() const;
};

}  // namespace Orrin::Core
