#pragma once
// Files that appear whole or not at all, every write checked: the bytes go to a new hidden file
// beside the path (TempFolder::createFileBeside), which is synced to the disk, closed and only
// then renamed over the path. A write, sync or close that fails (a full disk, a quota, a file size
// limit, an I/O error) removes that file, keeps whatever was at the path before, logs an error
// line naming the path and the system's reason ("No space left on device"), and is returned as
// false with that reason.
//
// Threading: any thread; no state is kept.

#include <cstddef>
#include <cstdio>
#include <string>

namespace Orrin::Core {

class WholeFile {
public:
    // Writes size bytes to path.
    static bool write(const std::string& path, const void* bytes, size_t size, std::string* error = nullptr);
    // Writes the file `from` to path `to` (a copy; `from` stays).
    static bool copy(const std::string& from, const std::string& to, std::string* error = nullptr);
    // Flushes, syncs and closes a stream written to path; false (logged, *error said) when any step
    // failed. The stream is closed in any case.
    static bool close(std::FILE* file, const std::string& path, std::string* error = nullptr);
    // Syncs a file written and closed by another writer (FFmpeg's) to the disk: 0, or the errno of
    // the failure (a full disk said only now, on file systems that allocate late).
    static int sync(const std::string& path);
    // "can not write <path>: <the system's reason for errorNumber>", logged as an error line.
    static std::string failure(const std::string& path, int errorNumber);
};

}  // namespace Orrin::Core
