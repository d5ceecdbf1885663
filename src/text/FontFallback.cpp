/*
 * Keeps the process-wide fallback pointer in a function-local atomic, so a registration from
 * another file's static initialiser finds it ready.
 */
#include "text/FontFallback.h"

#include <atomic>

namespace Orrin::Core {

namespace {

std::atomic<FontFallback*>& installed() {
    static std::atomic<FontFallback*> fallback{nullptr};
    return fallback;
}

}  // namespace

void FontFallback::setInstance(FontFallback* fallback) { installed() = fallback; }

FontFallback* FontFallback::instance() { return installed(); }

}  // namespace Orrin::Core
