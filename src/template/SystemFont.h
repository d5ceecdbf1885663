#pragma once
// The system's own fonts, found through fontconfig: what text falls back to when the host set no
// font at all (a host that sets none still draws its titles), and the installed face of a family
// the host names without registering it.
//
// Threading: any thread; the system's sans-serif face is asked for once per process under a
// once-flag, families one call at a time under a lock.

#include <string>

namespace Orrin::Core {

class SystemFont {
public:
    // The file of the face fontconfig picks for "sans-serif" (as fc-match does); empty when there
    // is none (no fontconfig configuration or no font installed).
    static const std::string& sansSerifFile();
    // An installed face: its file, its index in the file, its family and style names.
    struct Face {
        std::string path;
        int index = 0;
        std::string family;
        std::string style;
    };
    // The installed face of a font family, of its regular style (fontconfig's best match for the
    // family), only when that face's family is the one asked for (compared without regard to
    // case); false otherwise, as for an empty family.
    static bool familyFace(const std::string& family, Face& face);
};

}  // namespace Orrin::Core
