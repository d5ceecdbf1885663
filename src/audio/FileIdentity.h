#pragma once
// What tells a file on disk from another put in its place, from its status alone (no open): its
// device and inode, size, and modification and change times. A file replaced by another of the same
// size and modification time (`cp -p` over it, `touch -r`) has a new change time, which no user
// can set back, so a cache keyed by it knows the file again only while it is unchanged.
//
// Threading: keeps no state.

#include <array>
#include <cstdint>
#include <string>

namespace Orrin::Audio {

struct FileIdentity {
    // device, inode, size, modification time (s, ns), change time (s, ns)
    std::array<int64_t, 7> facts{};

    // False when the file cannot be looked at.
    static bool of(const std::string& path, FileIdentity& identity);

    bool operator==(const FileIdentity& other) const { return facts == other.facts; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

}  // namespace Orrin::Audio
