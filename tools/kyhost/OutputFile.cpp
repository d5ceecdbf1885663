#include "OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "HostOptions.h"
#include "foundation/TempFolder.h"

namespace {

// The temporary path of the open output, for a signal handler (which may not allocate).
char gPending[4096];

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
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
    const std::filesystem::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        why = path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        why = path + ": " + folder + " is not a folder";
        return false;
    }
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            why = path + ": is a folder";
            return false;
        }
        if (!overwrite) {
            why = path + ": exists (-y replaces it)";
            return false;
        }
    }
    // Hidden, beside the output (a rename within one folder is atomic), with the output's extension,
    // under the engine's one pattern for such files (it writes straight into it, and a later run
    // removes it when this process was killed before it could).
    std::string name = Orrin::Core::TempFolder::createFileBeside(path);
    // What a killed run left in the temporary directory goes too.
    Orrin::Core::TempFolder::removeLeftovers();
    const int fd = name.empty() ? -1 : ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": the folder " + folder + " is not writable (" + std::strerror(errno) + ")";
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
    mTemporary = name;
    std::snprintf(gPending, sizeof gPending, "%s", name.size() < sizeof gPending ? name.c_str() : "");
    return true;
}

bool OutputFile::commit(std::string& why) {
    if (mTemporary.empty()) return false;
    if (std::rename(mTemporary.c_str(), mPath.c_str()) != 0) {
        why = mPath + ": cannot be written (" + std::strerror(errno) + ")";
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
