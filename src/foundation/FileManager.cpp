/*
 * Answers questions about paths, takes them apart and reads files and folders through POSIX calls
 * and stdio. The type checks go through one stat helper that follows symbolic links, and reading
 * and listing rely on those checks before they open anything. Failures come back as false, an
 * empty string or a reason text.
 */
#include "foundation/FileManager.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>

namespace Orrin::Core {

namespace {
bool statPath(const std::string& path, struct stat& status) { return ::stat(path.c_str(), &status) == 0; }
}  // namespace

std::string FileManager::getOsSeparator() { return "/"; }

std::string FileManager::getOsSeprator() { return getOsSeparator(); }

bool FileManager::exist(const std::string& path) {
    struct stat status;
    return statPath(path, status);
}

// The whole file-type field is compared: a socket or block device shares bits with both types.
bool FileManager::isFile(const std::string& path) {
    struct stat status;
    return statPath(path, status) && S_ISREG(status.st_mode);
}

bool FileManager::isDirectory(const std::string& path) {
    struct stat status;
    return statPath(path, status) && S_ISDIR(status.st_mode);
}

std::string FileManager::unreadableReason(const std::string& path) {
    const auto reason = [](int error) -> std::string {
        switch (error) {
            case ENOENT:
            case ENOTDIR:
                return "no such file or folder";
            case EACCES:
            case EPERM:
                return "permission denied";
            default:
                return std::strerror(error);
        }
    };
    struct stat status;
    if (!statPath(path, status)) {
        // errno is read straight after the failed call, before another library call can change it.
        return reason(errno);
    }
    // A folder needs read permission to list its names and search permission to reach its entries.
    // access() judges by the real user id, not the effective one.
    if (::access(path.c_str(), S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK) != 0) {
        return reason(errno);
    }
    return {};
}

std::string FileManager::getFileName(const std::string& path, bool keepSuffix) {
    if (path.size() <= 1) {
        return {};
    }
    std::string trimmed = path;
    // "/a/b.tar.gz/" is cut to "/a/b.tar.gz" and yields "b.tar.gz", or "b.tar" without the suffix;
    // a path of slashes alone ends up empty.
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const size_t slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (!keepSuffix) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    return name;
}

std::string FileManager::suffix(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string FileManager::getDirectory(const std::string& path) {
    if (isDirectory(path)) {
        return path;
    }
    if (isFile(path)) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(0, slash);
    }
    return {};
}

bool FileManager::readFile(const std::string& path, char*& data, size_t& size) {
    data = nullptr;
    size = 0;
    // Opening a FIFO for reading could block until a writer appears, so only regular files get
    // past here.
    if (!isFile(path)) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Stays -1 when the seek fails, so one check below covers both failures.
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = std::ftell(file);
    }
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    // The extra zero byte ends the data like a C string and gives an empty file a buffer of one
    // byte.
    char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (buffer == nullptr) {
        std::fclose(file);
        return false;
    }
    size = std::fread(buffer, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    data = buffer;
    return true;
}

bool FileManager::listDir(const std::string& path, int depth, std::vector<std::string>& list) {
    const std::string folder = getDirectory(path);
    if (folder.empty()) {
        return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool result = true;
    while (const dirent* entry = ::readdir(dir)) {
        // This also skips "." and "..", which would otherwise send the descent back into the same
        // folder or its parent.
        if (entry->d_name[0] == '.') {
            continue;
        }
        // A folder comes before its contents: from "d", depth 2 gives "d/a" and then "d/a/x", but
        // nothing inside "d/a/x". Entries keep the order readdir returns, which is not sorted.
        list.push_back(folder + "/" + entry->d_name);
        struct stat status;
        // A symbolic link is listed but never followed, so a link cycle cannot recurse for ever.
        if (::lstat(list.back().c_str(), &status) == 0 && S_ISDIR(status.st_mode) && depth >= 2) {
            // The copy stays valid while the nested call appends to list, whose growth can
            // invalidate references to its elements.
            const std::string sub = list.back();
            result = listDir(sub, depth - 1, list);
        }
    }
    ::closedir(dir);
    return result;
}

bool FileManager::GetFileStat(const char* path, struct stat* status) {
    if (path == nullptr || status == nullptr) {
        return false;
    }
    return ::stat(path, status) == 0;
}

}  // namespace Orrin::Core
