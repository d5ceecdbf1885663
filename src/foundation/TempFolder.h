#pragma once
// The SDK's private temporary folder: made once per process with mkdtemp (mode 0700) under the
// system temporary directory ("kywy_tmp-<pid>-XXXXXX"), so no other user can plant or read files
// there, and files inside it created exclusively under unpredictable names. The process that made
// the folder removes it, with everything in it, when it exits normally.
//
// Work that becomes an output by a rename is written beside it under one name pattern,
// ".<name>.part-<pid>-XXXXXX<extension>" ("dir/.out.mp4.part-4242-a1B2c3.mp4" for "dir/out.mp4"),
// the pid being the writer's. A process killed before it could remove its folder or such a file
// leaves them behind: the next one to make its folder, or a file beside an output in the same
// folder, removes those of this user whose process is gone.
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
    // A new empty hidden file beside output, in its folder, under the pattern above, made as
    // createFile makes its files, for work that becomes output by a rename: on one file system with
    // it, so that the file is never copied nor needs its size twice. When output is itself such a
    // file of this process (a host's own temporary handed to the SDK), output is returned: the work
    // is written straight into it instead of through a second, nested name. Empty (errno set) when
    // output names no file or its folder takes no new file.
    static std::string createFileBeside(const std::string& output);
    // True when path names a file made by createFileBeside in this process.
    static bool isOwnFileBeside(const std::string& path);
    // Removes, in the system temporary directory, the folders of this user's processes that are
    // gone (path() does it before it makes its own), for a host that wants them gone at its start.
    static void removeLeftovers();
    // Removes the folder and its contents now (a later path() makes a new one); what exit does.
    static void remove();
};

}  // namespace Orrin::Core
