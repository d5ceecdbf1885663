#pragma once
// File-system helpers on byte-string paths; "/" is the separator.
//
// Threading: any thread; no state is kept.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Orrin::Core {

class FileManager {
public:
    static std::string getOsSeparator();
    static std::string getOsSeprator();

    // stat() succeeds (symbolic links are followed).
    static bool exist(const std::string& path);
    static bool isFile(const std::string& path);
    static bool isDirectory(const std::string& path);

    // Why this process cannot read path (a folder: list and enter it): "" when it can, "no such
    // file or folder" when it is not there, "permission denied" when it or a folder on the way
    // refuses this user, else the system's words for the reason.
    static std::string unreadableReason(const std::string& path);

    // Last path component (trailing "/" ignored); without keepSuffix the part from its last "." on
    // is removed. "" for paths of at most one character.
    static std::string getFileName(const std::string& path, bool keepSuffix);
    // Text after the last "." anywhere in the path, or the whole path when it has none.
    static std::string suffix(const std::string& path);
    // The path itself for a directory, the part before the last "/" for a file, "" otherwise.
    static std::string getDirectory(const std::string& path);

    // Reads a regular file whole into a zero-filled buffer of size + 1 bytes from malloc/calloc,
    // which the caller releases with free(). False (data null, size 0) when the path is not a
    // regular file or cannot be read.
    static bool readFile(const std::string& path, char*& data, size_t& size);

    // Appends folder + "/" + name for every entry not starting with "." of getDirectory(path),
    // descending into subfolders while depth >= 2 (depth 1: the folder's own entries). False when
    // the folder cannot be opened.
    static bool listDir(const std::string& path, int depth, std::vector<std::string>& list);

    static bool GetFileStat(const char* path, struct stat* status);
};

}  // namespace Orrin::Core
