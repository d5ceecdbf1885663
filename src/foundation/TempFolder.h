#pragma once
// The SDK's private temporary folder: made once per process with mkdtemp (mode 0700) under the
// system temporary directory, so no other user can plant or read files there, and files inside it
// created exclusively under unpredictable names. The process that made the folder removes it, with
// everything in it, when it exits normally.
//
// Threading: any thread; the folder is made once under a once-flag.

#include <string>

namespace Orrin::Core {

class TempFolder {
public:
    // The folder's path, the same for the life of the process (made again, still private, when
    // something removed it since); empty when it cannot be made.
    static std::string path();
    // A new empty file in the folder whose name ends with suffix (for example ".png"), created with
    // O_EXCL so that it is nobody else's; its path, or empty (with a log line) on failure.
    static std::string createFile(const std::string& suffix);
    // A new empty hidden file beside output, in its folder ("dir/.out.mp4.XXXXXX.mp4" for
    // "dir/out.mp4"), made as createFile makes its files, for work that becomes output by a rename:
    // on one file system with it, so that the file is never copied nor needs its size twice. Empty
    // when output names no file or its folder takes no new file.
    static std::string createFileBeside(const std::string& output);
    // Removes the folder and its contents now (a later path() makes a new one); what exit does.
    static void remove();
};

}  // namespace Orrin::Core
