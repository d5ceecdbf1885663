#include "foundation/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

std::string TempFolder::path() {
    // A fixed name in the shared temporary directory would be shared by every process of every
    // user (and could be planted by another user); the folder is made once, private, per process.
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        std::string pattern = (base / "kywy_tmp-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) {
            folder = made;
        } else {
            WYLogError("can not create the temporary folder under %s", base.string().c_str());
        }
    });
    struct stat status;
    if (!folder.empty() && stat(folder.c_str(), &status) != 0) {
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

std::string TempFolder::createFile(const std::string& suffix) {
    const std::string folder = path();
    if (folder.empty()) {
        return {};
    }
    // mkstemps counts the suffix in bytes; a suffix with a "/" would leave the folder.
    if (suffix.find('/') != std::string::npos || suffix.size() > 64) {
        WYLogError("TempFolder: refused file suffix \"%s\"", suffix.c_str());
        return {};
    }
    std::string name = folder + "/ky-XXXXXX" + suffix;
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        WYLogError("TempFolder: can not create a file in %s", folder.c_str());
        return {};
    }
    close(fd);
    return name;
}

}  // namespace Orrin::Core
