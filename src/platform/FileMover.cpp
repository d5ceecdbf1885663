#include "platform/FileMover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return failWith("can not move " + from + " to " + to + ": " + std::strerror(errno));
    }
    // Another file system: copy beside the destination, then rename into place.
    const fs::path target(to);
    const std::string partial =
        (target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(getpid()))).string();
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(partial, ec);
        return failWith("can not copy " + from + " to " + partial + ": " + ec.message());
    }
    if (std::rename(partial.c_str(), to.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        fs::remove(partial, ec);
        return failWith("can not move " + partial + " to " + to + ": " + why);
    }
    fs::remove(from, ec);
    return true;
}

}  // namespace Orrin::Core
