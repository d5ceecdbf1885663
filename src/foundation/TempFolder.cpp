#include "foundation/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

std::mutex gFolderMutex;
std::string gFolder;
// The lock of the folder's marker, held for the life of the process (see the header).
int gFolderLock = -1;
// A lock on the folder itself too, which is what the sweep of an earlier version, running beside
// this one, looks for.
int gFolderItselfLock = -1;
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
// The file in each folder path() makes whose lock proves the folder at work; a folder without it is
// none of ours, whatever its name.
constexpr const char* kMarker = ".kywy_tmp.lock";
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
int lockMade(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
    const char* set = std::getenv("TMPDIR");
    return set != nullptr && set[0] != '\0' ? std::filesystem::path(set) : std::filesystem::path("/tmp");
}

// Where an entry is: its device and, where the kernel says it, its mount (a bind mount of a folder
// of the same file system has the same device).
struct Place {
    dev_t device = 0;
    uint64_t mount = 0;
    bool hasMount = false;
};

bool placeOf(int folder, const char* name, Place& place, struct stat& status) {
    struct statx extended {};
    if (statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0),
              STATX_BASIC_STATS | STATX_MNT_ID, &extended) == 0) {
        place.hasMount = (extended.stx_mask & STATX_MNT_ID) != 0;
        place.mount = extended.stx_mnt_id;
    }
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0)) != 0) {
        return false;
    }
    place.device = status.st_dev;
    return true;
}

bool samePlace(const Place& a, const Place& b) {
    return a.device == b.device && (!a.hasMount || !b.hasMount || a.mount == b.mount);
}

// Removes what the open folder holds, on its own file system and mount only: a link is removed,
// never followed, and a folder another file system or a bind mount lies on is left with what it
// holds (the folder above it then stays too).
void removeContents(int folder, const Place& root) {
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        Place place;
        struct stat status;
        if (!placeOf(folder, name.c_str(), place, status)) continue;
        if (!samePlace(place, root)) continue;
        if (S_ISDIR(status.st_mode)) {
            const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) continue;
            Place opened;
            struct stat openedStatus;
            // Still the folder looked at, not one swapped in since.
            if (placeOf(inner, "", opened, openedStatus) && samePlace(opened, root) &&
                openedStatus.st_ino == status.st_ino) {
                removeContents(inner, root);
            }
            ::close(inner);
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
}

// Removes the folder at path with what it holds (removeContents), when it is a folder.
void removeFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Place root;
    struct stat status;
    if (placeOf(fd, "", root, status)) removeContents(fd, root);
    ::close(fd);
    rmdir(path.c_str());
}

// Makes the marker of the folder just made at folder and takes its lock: the locking descriptor,
// or -1.
int markFolder(const std::string& folder) {
    const std::string marker = folder + "/" + kMarker;
    const int made = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) return -1;
    ::close(made);
    const int fd = lockMade(marker);
    if (fd < 0) return -1;
    const int itself = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (itself >= 0 && flock(itself, LOCK_EX) == 0) {
        if (gFolderItselfLock >= 0) ::close(gFolderItselfLock);
        gFolderItselfLock = itself;
    } else if (itself >= 0) {
        ::close(itself);
    }
    return fd;
}

// A folder of ours (isFolderName) that its maker left: it holds the marker, a file of this user's
// that no process holds the lock of. The lock is held (by the descriptor returned, -1 otherwise)
// until the folder is gone.
int abandonedFolder(const std::filesystem::path& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    const int marker = ::openat(folder, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(folder);
    if (marker < 0) return -1;
    struct stat opened, named;
    const std::string markerPath = (path / kMarker).string();
    if (fstat(marker, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(marker, LOCK_EX | LOCK_NB) == 0 && lstat(markerPath.c_str(), &named) == 0 && sameFile(opened, named)) {
        return marker;
    }
    ::close(marker);
    return -1;
}

// Removes, in folder, what is named as ours (isOurs) and that no process holds the lock of: the
// leftovers of a process killed before it could remove them. Folders (with their contents) when
// folders is set and they hold their marker, else plain files; links and other users' entries are
// never touched.
void sweep(const std::filesystem::path& folder, bool (*isOurs)(const std::string&), bool folders) {
    const int saved = errno;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isOurs(it->path().filename().string())) continue;
        struct stat named;
        if (lstat(it->path().c_str(), &named) != 0 || named.st_uid != geteuid()) continue;
        if (folders ? !S_ISDIR(named.st_mode) : !S_ISREG(named.st_mode)) continue;
        if (folders) {
            const int marker = abandonedFolder(it->path());
            if (marker >= 0) {
                removeFolder(it->path().string());
                ::close(marker);
            }
            continue;
        }
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked by its writer (in this process or any other, whatever its pid namespace): at work.
        struct stat opened;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && lstat(it->path().c_str(), &named) == 0 &&
            sameFile(opened, named)) {
            unlink(it->path().c_str());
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
            const int fd = markFolder(gFolder);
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
        const int fd = markFolder(pattern);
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

std::string TempFolder::systemPath() { return systemTemporary().string(); }

void TempFolder::removeLeftovers() { sweep(systemTemporary(), isFolderName, true); }

void TempFolder::remove() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    if (gFolder.empty() || gOwner != getpid()) return;
    removeFolder(gFolder);
    gFolder.clear();
    if (gFolderLock >= 0) ::close(gFolderLock);
    gFolderLock = -1;
    if (gFolderItselfLock >= 0) ::close(gFolderItselfLock);
    gFolderItselfLock = -1;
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
        const int fd = lockMade(output);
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
            const int fd = lockMade(name);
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

bool TempFolder::isFileBesideName(const std::string& path) {
    return isBesideName(std::filesystem::path(path).filename().string());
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
    const int fd = lockMade(from);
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
