/*
 * Reports what a folder holds in two ways: a flat count of its top level, and a recursive walk
 * giving relative names.
 */
#include "support/FolderFiles.h"

#include <dirent.h>

#include <filesystem>

namespace kytest {

int fileCount(const std::string& folder) {
    int count = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        // This also drops the "." and ".." entries readdir returns, so an empty folder counts 0.
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_directory()) names.push_back(entry.path().lexically_relative(folder).string());
    }
    return names;
}

}  // namespace kytest
