/*
 * Hashes in unsigned arithmetic, where overflow wraps by definition; "ab" gives 97 × 101 + 98 =
 * 9895.
 */
#include "audio/HashCode.h"

namespace Orrin::Audio {

int64_t HashCode(const std::string& text) {
    uint64_t h = 0;
    for (char c : text) h = h * 101 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    return static_cast<int64_t>(h);
}

}  // namespace Orrin::Audio
