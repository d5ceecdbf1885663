#pragma once
// The SDK's private temporary folder: made once per process with mkdtemp (mode 0700) under the
// system temporary directory ("kywy_tmp.XXXXXX"), so no other user can plant or read files there,
// and files inside it created exclusively under unpredictable names. The process that made the
// folder removes it, with everything in it, when it exits normally.
//
// Work that becomes an output by a rename is written beside it under one name pattern,
// ".<name>.kypart-XXXXXX<extension>" ("dir/.out.mp4.kypart-a1B2c3.mp4" for "dir/out.mp4"), or
// ".kypart-XXXXXX<extension>" where the output's name is too long for the longer one to fit.
//
// A process killed before it could remove its folder or such a file leaves them behind. What
// proves one abandoned is a lock, not a process id (which another pid namespace on the same
// machine reuses): the writer holds an advisory lock (flock) on each such file, and on a marker
// file it makes (O_EXCL) in its folder (".kywy_tmp.lock", and on the folder, as earlier versions
// looked for), from the moment it made them until it is gone, the kernel letting go of it when the
// process ends, however it ends. The next process to make its folder, or a file beside an output
// in the same folder, removes those of this user, under these names, that it can lock; a folder
// is removed only when it holds its marker, and its removal neither follows a link nor enters
// another file system or mount inside it. A name that only looks like
// one (a user's ".notes.part-2024-backup", a user's folder "kywy_tmp.photos" without the marker)
// or one an earlier version made ("kywy_tmp-<pid>-XXXXXX", ".<name>.part-<pid>-XXXXXX<ext>",
// which held no lock) is left alone.
//
// Threading: any thread; the folder is made once under a once-flag.

#include <string>

namespace Orrin::Core {

class TempFolder {
public:
    // The system temporary directory the folder is made in: TMPDIR as set (an unusable one is not
    // passed over for another, so that its user hears of it), else /tmp.
    static std::string systemPath();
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
    // True when path's file name is one createFileBeside makes (in any process): a sweep beside
    // takes such a file, once no process holds its lock, for one a killed writer left.
    static bool isFileBesideName(const std::string& path);
    // True when path names a file made by createFileBeside in this process.
    static bool isOwnFileBeside(const std::string& path);
    // Renames the file from over such a file of this process (see isOwnFileBeside), the lock going
    // with it: what lies under the name is never one that a sweep beside could take as abandoned.
    // False (errno set; EXDEV across file systems) when it could not.
    static bool renameOverOwnFile(const std::string& from, const std::string& own);
    // Removes, in the system temporary directory, the folders this user's processes left (no
    // process holds their lock; path() does it before it makes its own), for a host that wants them
    // gone at its start.
    static void removeLeftovers();
    // Removes the folder and its contents now (a later path() makes a new one); what exit does.
    static void remove();
};

}  // namespace Orrin::Core
