#pragma once
// The system's own fonts, found through fontconfig: what text falls back to when the host set no
// font at all (a host that sets none still draws its titles).
//
// Threading: any thread; fontconfig is asked once per process under a once-flag.

#include <string>

namespace Orrin::Core {

class SystemFont {
public:
    // The file of the face fontconfig picks for "sans-serif" (as fc-match does); empty when there
    // is none (no fontconfig configuration or no font installed).
    static const std::string& sansSerifFile();
};

}  // namespace Orrin::Core
