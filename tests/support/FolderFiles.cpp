#include "support/FolderFiles.h"

#include <dirent.h>

namespace kytest {

int fileCount(const std::string& folder) {
    int count = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace kytest
