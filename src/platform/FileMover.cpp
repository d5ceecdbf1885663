#include "platform/FileMover.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/TempFolder.h"
#include "foundation/WholeFile.h"

namespace Orrin::Core {

namespace fs = std::filesystem;

bool FileMover::moveFile(const std::string& from, const std::string& to, std::string* error) {
    auto failWith = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        return failWith("no file at " + from);
    }
    if (fs::is_directory(to, ec)) {
        return failWith(to + " is a folder");
    }
    // A host's own file beside its output keeps the lock that shows it at work.
    if (TempFolder::isOwnFileBeside(to) ? TempFolder::renameOverOwnFile(from, to)
                                        : std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return failWith("can not move " + from + " to " + to + ": " + std::strerror(errno));
    }
    // Another file system: copied whole beside the destination (every write checked, the real
    // reason of a failure said), then the source goes.
    if (!WholeFile::copy(from, to, error)) return false;
    fs::remove(from, ec);
    return true;
}

}  // namespace Orrin::Core
