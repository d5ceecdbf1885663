#include "foundation/TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

constexpr const char* kFolderPrefix = "kywy_tmp-";
constexpr const char* kBesideMark = ".part-";
// mkstemps' and mkdtemp's random part.
constexpr size_t kRandomChars = 6;

// The pid in "<pid>-XXXXXX" at name[at...], followed by the end or by rest; 0 when the name does
// not follow the pattern there.
pid_t pidAt(const std::string& name, size_t at, bool extensionAfter) {
    size_t i = at;
    pid_t pid = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && i - at < 9) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    if (i == at || i >= name.size() || name[i] != '-' || name.size() < i + 1 + kRandomChars) return 0;
    for (size_t k = i + 1; k < i + 1 + kRandomChars; ++k) {
        if (!std::isalnum(static_cast<unsigned char>(name[k]))) return 0;
    }
    const size_t end = i + 1 + kRandomChars;
    if (end == name.size()) return pid;
    // What follows is the output's extension: one dot and no other.
    if (!extensionAfter || name[end] != '.' || name.find('.', end + 1) != std::string::npos) return 0;
    return pid;
}

// The writer's pid of a file made by createFileBeside (".<name>.part-<pid>-XXXXXX<ext>"), or 0.
pid_t besideWriter(const std::string& fileName) {
    if (fileName.size() < 2 || fileName[0] != '.') return 0;
    const size_t mark = fileName.rfind(kBesideMark);
    if (mark == std::string::npos || mark < 2) return 0;
    return pidAt(fileName, mark + std::char_traits<char>::length(kBesideMark), true);
}

// The owner's pid of a folder made by path() ("kywy_tmp-<pid>-XXXXXX"), or 0.
pid_t folderOwner(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(kFolderPrefix);
    if (name.compare(0, prefix, kFolderPrefix) != 0) return 0;
    return pidAt(name, prefix, false);
}

std::filesystem::path systemTemporary() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : base;
}

bool processGone(pid_t pid) { return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes, in folder, what writer() names as made by a process of this user that is gone: the
// leftovers of a process killed before it could remove them. Folders (with their contents) when
// folders is set, else plain files; links and other users' entries are never touched.
void sweep(const std::filesystem::path& folder, pid_t (*writer)(const std::string&), bool folders) {
    const int saved = errno;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t pid = writer(name);
        if (pid == 0) continue;
        struct stat status;
        if (lstat(it->path().c_str(), &status) != 0 || status.st_uid != geteuid()) continue;
        if (folders ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) continue;
        if (!processGone(pid)) continue;
        std::error_code removed;
        std::filesystem::remove_all(it->path(), removed);
    }
    errno = saved;
}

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
    const std::filesystem::path base = systemTemporary();
    sweep(base, folderOwner, true);
    std::string pattern = (base / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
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

void TempFolder::removeLeftovers() { sweep(systemTemporary(), folderOwner, true); }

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
    if (isOwnFileBeside(output)) {
        // Made again when a failed attempt removed it (the name is still this process's own).
        struct stat status;
        if (lstat(output.c_str(), &status) == 0) return S_ISREG(status.st_mode) ? output : std::string();
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return {};
        close(fd);
        return output;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    sweep(folder, besideWriter, false);
    std::string name =
        (folder / ("." + fileName + kBesideMark + std::to_string(getpid()) + "-XXXXXX" + extension)).string();
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        return {};
    }
    close(fd);
    return name;
}

bool TempFolder::isOwnFileBeside(const std::string& path) {
    return besideWriter(std::filesystem::path(path).filename().string()) == getpid();
}

}  // namespace Orrin::Core
