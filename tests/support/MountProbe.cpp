/*
 * Finds out by trial how a shell command can mount here, the most isolated way for root first, and
 * keeps the answer.
 */
#include "support/MountProbe.h"

#include <unistd.h>

#include "support/TestUtil.h"

namespace kytest {

std::optional<std::string> mountPrefix() {
    // The initialiser runs once, on the first call; later calls get the stored answer, nullopt
    // included.
    static const std::optional<std::string> prefix = []() -> std::optional<std::string> {
        TempDir probe;
        // Success takes both the mount and the unmount, so a way that works leaves nothing
        // mounted.
        const std::string mount =
            "mount -t tmpfs -o size=64k tmpfs '" + probe.path() + "' && umount '" + probe.path() + "'";
        const bool root = geteuid() == 0;
        // A chroot refuses "unshare -m" ("cannot change root filesystem propagation"): tried, not assumed.
        if (root && runCommand("unshare -m sh -c \"" + mount + "\" 2>/dev/null") == 0)
            return std::string("unshare -m ");
        if (runCommand("unshare -rm sh -c \"" + mount + "\" 2>/dev/null") == 0) return std::string("unshare -rm ");
        if (root && runCommand(mount + " 2>/dev/null") == 0) return std::string();
        return std::nullopt;
    }();
    return prefix;
}

std::string noMountReason() {
    return "no file system can be mounted here (not root, no user namespace, and no private mount namespace, as in "
           "a chroot or an unprivileged container)";
}

}  // namespace kytest
