#pragma once
// An output file that appears whole or not at all: the path is checked before any work (its
// extension among the formats the verb writes, its folder there, an existing file kept unless
// overwriting is asked), the work writes to a new hidden file beside it (made at once, which also
// proves the folder writable), and commit() renames that over the path. A file never committed is
// removed, also by a second interrupt (see removeOnSignal).
//
// The path is treated as a program that opens it for writing would: a symbolic link is written
// through to the file it leads to (the link stays), a FIFO or a device (character or block) is
// written into (the work then waits in the SDK's temporary folder), a file replaced keeps its
// permissions; a file this user may not replace (another user's in a folder with the sticky bit, a
// device it may not write) is refused before the work, as is a name kyhost gives its own unfinished
// files (which a later run would take for one left behind). Without
// overwriting, a file that appeared at the path while the work ran is not replaced either: the
// rename refuses to replace (RENAME_NOREPLACE, or a hard link where the file system lacks it).
//
// Every verb that writes a file says so by one rule, kept here so no verb can miss it: once the
// file is in place, commit() prints its path as the user gave it (not made absolute), one line on
// the result stream (the original standard output).
//
// Threading: one thread; removeOnSignal's handler part is async-signal-safe.

#include <string>
#include <vector>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // formatName names what the verb writes ("MP4"); extensions are lower case with the dot.
    bool open(const std::string& path, const std::vector<std::string>& extensions, const std::string& formatName,
              bool overwrite, std::string& why);
    const std::string& temporaryPath() const { return mTemporary; }
    // Renames the temporary file over the path (or copies it into a FIFO) and prints the path as
    // opened.
    bool commit(std::string& why);
    // The system error that stopped the last commit (ENOSPC for a full disk), 0 when none did.
    int commitError() const { return mCommitError; }
    void discard();

    // Removes the temporary file of the open output from a signal handler.
    static void removeOnSignal();
    // A line of the engine's with the open output's hidden file named as the user named the output:
    // the engine writes to the hidden file and says its name, which is none of the user's.
    static std::string inUserWords(std::string line);

private:
    std::string mPath;
    // Where the work is published: the path, or the file its symbolic links lead to.
    std::string mTarget;
    std::string mTemporary;
    bool mOverwrite = false;
    // A FIFO or a device: written into instead of renamed over.
    bool mInto = false;
    int mCommitError = 0;
};
