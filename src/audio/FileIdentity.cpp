/*
 * Fills the identity from one stat call, which follows symbolic links, so the facts are those of
 * the file a link points to.
 */
#include "audio/FileIdentity.h"

#include <sys/stat.h>

namespace Orrin::Audio {

bool FileIdentity::of(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
    // Reached only once stat has succeeded, so a failed call leaves the caller's identity
    // untouched.
    identity.facts = {static_cast<int64_t>(info.st_dev),          static_cast<int64_t>(info.st_ino),
                      static_cast<int64_t>(info.st_size),         static_cast<int64_t>(info.st_mtim.tv_sec),
                      static_cast<int64_t>(info.st_mtim.tv_nsec), static_cast<int64_t>(info.st_ctim.tv_sec),
                      static_cast<int64_t>(info.st_ctim.tv_nsec)};
    return true;
}

}  // namespace Orrin::Audio
