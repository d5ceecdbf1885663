#include "foundation/TempFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

std::mutex gFolderMutex;
std::string gFolder;
// The folder's lock, held for the life of the process (see the header).
int gFolderLock = -1;
// A child forked without exec must not remove its parent's folder when it exits.
pid_t gOwner = 0;
bool gCleanupRegistered = false;

// The files made beside outputs by this process, by path, each with the descriptor that holds its
// lock; one is let go once its name is gone (renamed over its output, or removed).
std::mutex gBesideMutex;
std::map<std::string, int> gBeside;

void removeAtExit() { TempFolder::remove(); }

constexpr const char* kFolderPrefix = "kywy_tmp.";
constexpr const char* kBesideMark = ".kypart-";
// mkstemps' and mkdtemp's random part.
constexpr size_t kRandomChars = 6;
constexpr size_t kLongestExtension = 64;

size_t length(const char* text) { return std::char_traits<char>::length(text); }

// name[at...] is the random part, followed by the end or, when extensionAfter, by the output's
// extension (one dot and no other).
bool randomPartAt(const std::string& name, size_t at, bool extensionAfter) {
    if (name.size() < at + kRandomChars) return false;
    for (size_t k = at; k < at + kRandomChars; ++k) {
        if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
    }
    const size_t end = at + kRandomChars;
    if (end == name.size()) return true;
    return extensionAfter && name[end] == '.' && name.size() - end <= kLongestExtension &&
           name.find('.', end + 1) == std::string::npos;
}

// A name createFileBeside makes: ".<name>.kypart-XXXXXX<ext>" or ".kypart-XXXXXX<ext>".
bool isBesideName(const std::string& name) {
    const size_t mark = name.rfind(kBesideMark);
    if (mark == std::string::npos || (mark != 0 && (mark < 2 || name[0] != '.'))) return false;
    return randomPartAt(name, mark + length(kBesideMark), true);
}

// A name path() makes: "kywy_tmp.XXXXXX".
bool isFolderName(const std::string& name) {
    return name.compare(0, length(kFolderPrefix), kFolderPrefix) == 0 &&
           name.size() == length(kFolderPrefix) + kRandomChars && randomPartAt(name, length(kFolderPrefix), false);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the lock of what was just made at path, and proves that path still names it (a sweep
// beside may have removed it before the lock was taken): the locking descriptor, or -1 (errno
// ENOENT when it has to be made again).
int lockMade(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened, named;
    int interrupted = 0;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR || ++interrupted > 100) {
            // A file system without locks (some network ones): the work goes on, unprotected from a
            // sweep only where no sweep could have proved anything either.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
            ::close(fd);
            return -1;
        }
    }
    if (fstat(fd, &opened) != 0 || lstat(path.c_str(), &named) != 0 || !sameFile(opened, named)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

std::filesystem::path systemTemporary() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : base;
}

// Removes, in folder, what is named as ours (isOurs) and that no process holds the lock of: the
// leftovers of a process killed before it could remove them. Folders (with their contents) when
// folders is set, else plain files; links and other users' entries are never touched.
void sweep(const std::filesystem::path& folder, bool (*isOurs)(const std::string&), bool folders) {
    const int saved = errno;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isOurs(it->path().filename().string())) continue;
        struct stat named;
        if (lstat(it->path().c_str(), &named) != 0 || named.st_uid != geteuid()) continue;
        if (folders ? !S_ISDIR(named.st_mode) : !S_ISREG(named.st_mode)) continue;
        const int fd = ::open(it->path().c_str(),
                              (folders ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked by its writer (in this process or any other, whatever its pid namespace): at work.
        struct stat opened;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && lstat(it->path().c_str(), &named) == 0 &&
            sameFile(opened, named)) {
            std::error_code removed;
            std::filesystem::remove_all(it->path(), removed);
        }
        ::close(fd);
    }
    errno = saved;
}

// Lets go of the locks of files beside outputs whose names are gone (published or removed).
void releaseGoneLocked() {
    for (auto it = gBeside.begin(); it != gBeside.end();) {
        struct stat opened, named;
        if (lstat(it->first.c_str(), &named) == 0 && fstat(it->second, &opened) == 0 && sameFile(opened, named)) {
            ++it;
            continue;
        }
        ::close(it->second);
        it = gBeside.erase(it);
    }
}

std::string key(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

std::string TempFolder::path() {
    // A fixed name in the shared temporary directory would be shared by every process of every
    // user (and could be planted by another user); the folder is made, private, per process.
    std::lock_guard<std::mutex> lock(gFolderMutex);
    struct stat status;
    if (!gFolder.empty() && stat(gFolder.c_str(), &status) == 0) {
        return gFolder;
    }
    if (!gFolder.empty() && gOwner == getpid()) {
        // Removed since by someone else: made again under the same private name, locked anew.
        if (mkdir(gFolder.c_str(), 0700) == 0) {
            const int fd = lockMade(gFolder, true);
            if (fd >= 0) {
                if (gFolderLock >= 0) ::close(gFolderLock);
                gFolderLock = fd;
                return gFolder;
            }
        }
        gFolder.clear();
    }
    const std::filesystem::path base = systemTemporary();
    sweep(base, isFolderName, true);
    for (int attempt = 0; attempt < 8 && gFolder.empty(); ++attempt) {
        std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) break;
        const int fd = lockMade(pattern, true);
        if (fd < 0) continue;
        if (gFolderLock >= 0) ::close(gFolderLock);
        gFolderLock = fd;
        gFolder = pattern;
        gOwner = getpid();
        if (!gCleanupRegistered) {
            gCleanupRegistered = std::atexit(removeAtExit) == 0;
        }
    }
    if (gFolder.empty()) WYLogError("can not create the temporary folder under %s", base.string().c_str());
    return gFolder;
}

void TempFolder::removeLeftovers() { sweep(systemTemporary(), isFolderName, true); }

void TempFolder::remove() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    if (gFolder.empty() || gOwner != getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    gFolder.clear();
    if (gFolderLock >= 0) ::close(gFolderLock);
    gFolderLock = -1;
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
    if (extension.size() > kLongestExtension) {
        return {};
    }
    std::lock_guard<std::mutex> lock(gBesideMutex);
    if (auto own = gBeside.find(key(output)); own != gBeside.end()) {
        // A host's own file beside its output, handed to the SDK: written straight into, not
        // through a second, nested name; made again when a failed attempt removed it.
        struct stat status;
        if (lstat(output.c_str(), &status) == 0) return S_ISREG(status.st_mode) ? output : std::string();
        const int made = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made < 0) return {};
        ::close(made);
        const int fd = lockMade(output, false);
        if (fd < 0) {
            unlink(output.c_str());
            return {};
        }
        ::close(own->second);
        own->second = fd;
        return output;
    }
    releaseGoneLocked();
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    sweep(folder, isBesideName, false);
    // The output's name first, for the user who finds it; a shorter one where it would not fit.
    const std::string names[] = {"." + fileName + kBesideMark, kBesideMark};
    for (const std::string& prefix : names) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = (folder / (prefix + "XXXXXX" + extension)).string();
            const int made = mkstemps(name.data(), static_cast<int>(extension.size()));
            if (made < 0) break;
            ::close(made);
            const int fd = lockMade(name, false);
            if (fd < 0) {
                // Removed by a sweep beside before its lock was taken: another name.
                if (errno == ENOENT) continue;
                const int why = errno;
                unlink(name.c_str());
                errno = why;
                return {};
            }
            gBeside[key(name)] = fd;
            return name;
        }
        if (errno != ENAMETOOLONG) return {};
    }
    return {};
}

bool TempFolder::isOwnFileBeside(const std::string& path) {
    std::lock_guard<std::mutex> lock(gBesideMutex);
    return gBeside.count(key(path)) != 0;
}

bool TempFolder::renameOverOwnFile(const std::string& from, const std::string& own) {
    std::lock_guard<std::mutex> lock(gBesideMutex);
    const auto entry = gBeside.find(key(own));
    if (entry == gBeside.end()) {
        errno = EINVAL;
        return false;
    }
    if (key(from) == entry->first) return true;
    // Locked before it takes the name (its lock is the inode's, and so moves with it).
    const int fd = lockMade(from, false);
    if (fd < 0) return false;
    if (std::rename(from.c_str(), own.c_str()) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return false;
    }
    ::close(entry->second);
    entry->second = fd;
    return true;
}

}  // namespace Orrin::Core
