#pragma once
// An output file that appears whole or not at all: the path is checked before any work (its
// extension among the formats the verb writes, its folder there, an existing file kept unless
// overwriting is asked), the work writes to a new hidden file beside it (made at once, which also
// proves the folder writable), and commit() renames that over the path. A file never committed is
// removed, also by a second interrupt (see removeOnSignal).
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
    // Renames the temporary file over the path and prints the path as opened.
    bool commit(std::string& why);
    void discard();

    // Removes the temporary file of the open output from a signal handler.
    static void removeOnSignal();

private:
    std::string mPath;
    std::string mTemporary;
};
