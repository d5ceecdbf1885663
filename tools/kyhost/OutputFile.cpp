#include "OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "HostOptions.h"
#include "foundation/TempFolder.h"

namespace {

// The temporary path of the open output, for a signal handler (which may not allocate).
char gPending[4096];
// The outputs' hidden files and their paths as given, for the engine's lines (said on its threads).
std::mutex gNamesMutex;
std::vector<std::pair<std::string, std::string>> gNames;

void nameOpen(const std::string& hidden, const std::string& given) {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    gNames.emplace_back(hidden, given);
}

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Where opening path for writing leads: path itself, or the file its chain of symbolic links ends
// at (which need not exist yet: opening creates it). Empty (errno ELOOP) when the chain never ends.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t size = readlink(path.c_str(), link.data(), link.size());
        if (size <= 0) return path;
        link.resize(static_cast<size_t>(size));
        const std::filesystem::path next(link);
        path = next.is_relative() ? (std::filesystem::path(path).parent_path() / next).string() : link;
    }
    errno = ELOOP;
    return {};
}

// Every byte of the file at from written into the open descriptor; 0 or the errno that stopped it.
int copyInto(const std::string& from, int to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    char block[1 << 16];
    int why = 0;
    for (ssize_t got; why == 0 && (got = ::read(in, block, sizeof block)) != 0;) {
        if (got < 0) {
            if (errno != EINTR) why = errno;
            continue;
        }
        for (ssize_t done = 0; why == 0 && done < got;) {
            const ssize_t n = ::write(to, block + done, static_cast<size_t>(got - done));
            if (n < 0 && errno != EINTR) why = errno;
            if (n > 0) done += n;
        }
    }
    ::close(in);
    return why;
}

// Renames from over to; without replace, only where nothing is at to (EEXIST otherwise), checked
// by the rename itself so that a file appearing meanwhile is never lost.
int publish(const std::string& from, const std::string& to, bool replace) {
    if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the flag: a hard link refuses an existing name just as well.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor hard links (FAT): the last check is as close to the rename as can be.
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, const std::vector<std::string>& extensions,
                      const std::string& formatName, bool overwrite, std::string& why) {
    const std::string ext = lowerExtension(path);
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
        std::string list;
        for (const std::string& e : extensions) list += (list.empty() ? "" : ", ") + e;
        why = path + ": kyhost writes " + formatName + " (" + list + ") here, not " +
              (ext.empty() ? "a file without extension" : ext);
        return false;
    }
    if (Orrin::Core::TempFolder::isFileBesideName(path)) {
        why = path + ": named as kyhost names its unfinished files (.<name>.kypart-XXXXXX<extension>), which a " +
              "later run removes as left behind; choose another name";
        return false;
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    const std::filesystem::path targetPath(target);
    const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        why = path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        why = path + ": " + folder + " is not a folder";
        return false;
    }
    const struct stat folderStatus = status;
    bool into = false;
    if (stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            why = path + ": is a folder";
            return false;
        }
        if (!overwrite) {
            why = path + ": exists (-y replaces it)";
            return false;
        }
        into = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
        // Checked now rather than found at the end of the work: what the rename or the writing
        // into would be refused.
        if (into && access(target.c_str(), W_OK) != 0) {
            why = path + ": cannot be written (" + std::strerror(errno) + ")";
            return false;
        }
        if (!into && (folderStatus.st_mode & S_ISVTX) != 0 && geteuid() != 0 && status.st_uid != geteuid() &&
            folderStatus.st_uid != geteuid()) {
            why = path + ": cannot be replaced (another user's file in a folder with the sticky bit)";
            return false;
        }
    }
    // Hidden, beside the file written (a rename within one folder is atomic), named as the path
    // (whose extension says the format) under the engine's one pattern for such files (it writes
    // straight into it, and a later run removes it when this process was killed before it could).
    // What is written into a FIFO waits in the temporary folder, the FIFO's own folder being no
    // place of ours.
    const std::string fileName = std::filesystem::path(path).filename().string();
    const std::string workFolder = into ? Orrin::Core::TempFolder::path() : folder;
    if (workFolder.empty()) {
        why = path + ": the work waits in the temporary folder, and no temporary folder can be made in " +
              Orrin::Core::TempFolder::systemPath() + " (TMPDIR)";
        return false;
    }
    std::string name =
        workFolder.empty()
            ? std::string()
            : Orrin::Core::TempFolder::createFileBeside((std::filesystem::path(workFolder) / fileName).string());
    // What a killed run left in the temporary directory goes too.
    Orrin::Core::TempFolder::removeLeftovers();
    const int fd = name.empty() ? -1 : ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": the folder " + workFolder + " is not writable (" + std::strerror(errno) + ")";
        if (!name.empty()) std::remove(name.c_str());
        return false;
    }
    fchmod(
        fd, 0644 & ~[] {
            const mode_t m = umask(0);
            umask(m);
            return m;
        }());
    close(fd);
    mPath = path;
    mTarget = target;
    mTemporary = name;
    mOverwrite = overwrite;
    mInto = into;
    std::snprintf(gPending, sizeof gPending, "%s", name.size() < sizeof gPending ? name.c_str() : "");
    nameOpen(name, path);
    return true;
}

bool OutputFile::commit(std::string& why) {
    mCommitError = 0;
    if (mTemporary.empty()) return false;
    int error = 0;
    if (mInto) {
        // As any writer of a FIFO: waits for its reader.
        const int fd = ::open(mTarget.c_str(), O_WRONLY | O_CLOEXEC);
        error = fd < 0 ? errno : copyInto(mTemporary, fd);
        if (fd >= 0 && ::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
        std::remove(mTemporary.c_str());
    } else {
        // The file replaced keeps its permissions, as it would have when written over.
        struct stat before {};
        if (lstat(mTarget.c_str(), &before) == 0 && S_ISREG(before.st_mode)) {
            chmod(mTemporary.c_str(), before.st_mode & 0777);
        }
        error = publish(mTemporary, mTarget, mOverwrite);
    }
    if (error != 0) {
        mCommitError = error;
        why = mPath + (error == EEXIST && !mOverwrite
                           ? std::string(": exists (-y replaces it)")
                           : ": cannot be written (" + std::string(std::strerror(error)) + ")");
        discard();
        return false;
    }
    mTemporary.clear();
    gPending[0] = '\0';
    std::fprintf(resultStream(), "%s\n", mPath.c_str());
    return true;
}

void OutputFile::discard() {
    if (mTemporary.empty()) return;
    std::remove(mTemporary.c_str());
    mTemporary.clear();
    gPending[0] = '\0';
}

void OutputFile::removeOnSignal() {
    if (gPending[0] != '\0') unlink(gPending);
}

std::string OutputFile::inUserWords(std::string line) {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    for (const auto& [hidden, given] : gNames) {
        for (size_t at = line.find(hidden); at != std::string::npos; at = line.find(hidden, at + given.size())) {
            line.replace(at, hidden.size(), given);
        }
    }
    return line;
}
