#pragma once
// How this machine lets a test mount a small file system (a tmpfs to fill, a bind mount): what
// the test may do differs as root, as a user with user namespaces, and in a chroot or a container
// whose mounts cannot be made private. Every test that needs one asks here and falls back (or
// skips, saying why) where none can be made.

#include <optional>
#include <string>

namespace kytest {

// The prefix under which a shell command may mount and unmount: "unshare -m " (root, in a mount
// namespace of its own), "unshare -rm " (in a user namespace of its own), "" (root where no mount
// namespace can be made, a chroot: the mount is seen outside while it lasts, so the command
// unmounts it), or nullopt when none works. Probed once, by mounting a small tmpfs.
std::optional<std::string> mountPrefix();

// Why no mount can be made here, for a skipped test's message.
std::string noMountReason();

}  // namespace kytest
