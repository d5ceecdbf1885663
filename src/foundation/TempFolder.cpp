#include "foundation/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

std::mutex gFolderMutex;
std::string gFolder;
// A child forked without exec must not remove its parent's folder when it exits.
pid_t gOwner = 0;
bool gCleanupRegistered = false;

void removeAtExit() { TempFolder::remove(); }

}  // namespace

std::string TempFolder::path() {
    // A fixed name in the shared temporary directory would be shared by every process of every
    // user (and could be planted by another user); the folder is made, private, per process.
    std::lock_guard<std::mutex> lock(gFolderMutex);
    struct stat status;
    if (!gFolder.empty() && stat(gFolder.c_str(), &status) == 0) {
        return gFolder;
    }
    if (!gFolder.empty()) {
        // Removed since by someone else: made again under the same private name.
        if (mkdir(gFolder.c_str(), 0700) == 0 || errno == EEXIST) return gFolder;
    }
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string pattern = (base / "kywy_tmp-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) {
        gFolder = made;
        gOwner = getpid();
        if (!gCleanupRegistered) {
            gCleanupRegistered = std::atexit(removeAtExit) == 0;
        }
    } else {
        WYLogError("can not create the temporary folder under %s", base.string().c_str());
    }
    return gFolder;
}

void TempFolder::remove() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    if (gFolder.empty() || gOwner != getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    gFolder.clear();
}

std::string TempFolder::createFile(const std::string& suffix) {
    const std::string folder = path();
    if (folder.empty()) {
        return {};
    }
    // mkstemps counts the suffix in bytes; a suffix with a "/" would leave the folder.
    if (suffix.find('/') != std::string::npos || suffix.size() > 64) {
        WYLogError("TempFolder: refused file suffix \"%s\"", suffix.c_str());
        return {};
    }
    std::string name = folder + "/ky-XXXXXX" + suffix;
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        WYLogError("TempFolder: can not create a file in %s", folder.c_str());
        return {};
    }
    close(fd);
    return name;
}

std::string TempFolder::createFileBeside(const std::string& output) {
    const std::filesystem::path target(output);
    const std::string fileName = target.filename().string();
    if (fileName.empty() || fileName == "." || fileName == "..") {
        return {};
    }
    const std::string extension = target.extension().string();
    if (extension.size() > 64) {
        return {};
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = (folder / ("." + fileName + ".XXXXXX" + extension)).string();
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        return {};
    }
    close(fd);
    return name;
}

}  // namespace Orrin::Core
