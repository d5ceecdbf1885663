#pragma once
// Names for the contents of pictures that stay the same over several frames (a still photo, an
// effect's kept output, a mask drawn once): a new content takes a new number, never handed out
// before in the process, and 0 always means "not known to be the same as any other", so that a
// consumer keyed on it draws again.
//
// Threading: any thread; the counter is atomic.

#include <cstdint>

namespace Orrin::Core {

// A number never returned before; never 0.
uint64_t NewPictureVersion();

}  // namespace Orrin::Core
