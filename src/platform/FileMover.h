#pragma once
// Hands a finished file to the path its host asked for: a rename when both lie on one file
// system, otherwise a copy into the destination's folder (WholeFile: under a temporary name, renamed into
// place once complete, so the host never sees half a file) and the removal of the source. A file
// already at the destination is replaced.
//
// Threading: any thread; no state is kept.

#include <string>

namespace Orrin::Core {

class FileMover {
public:
    // True when the file now lies at `to` and no longer at `from`. On failure the source stays
    // where it was, nothing partial is left at `to`, and *error (when given) says why.
    static bool moveFile(const std::string& from, const std::string& to, std::string* error = nullptr);
};

}  // namespace Orrin::Core
