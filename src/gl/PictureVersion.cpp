/*
 * Hands out rising 64-bit numbers from one process-wide atomic counter.
 */
#include "gl/PictureVersion.h"

#include <atomic>

namespace Orrin::Core {

uint64_t NewPictureVersion() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Orrin::Core
