#pragma once
// Running kyhost as another user (nobody), as the tests of what a user may not read or replace do
// when they run as root. The build folder may lie where that user cannot reach it (a checkout in
// root's home, mode 700), so the program runs from a copy of its own in a folder under the
// temporary directory; whether that works here is tried once, not assumed (a container may have
// no such user mapped, a temporary directory may be private).

#include <optional>
#include <string>

namespace kytest {

struct OtherUser {
    // What goes before the program on a shell command line: "setpriv --reuid=65534 ... ".
    std::string prefix;
    // The copy of the program, reachable by that user.
    std::string program;
};

// For the program at `program` (kyhost of this build): how to run it as nobody, or nullopt when
// this process is not root or the copy cannot be run as nobody here (the reason in
// otherUserUnavailable()). Tried once per program.
std::optional<OtherUser> otherUser(const std::string& program);

// Why otherUser(program) gave nothing, for a skipped test's message.
std::string otherUserUnavailable(const std::string& program);

}  // namespace kytest
