#include "template/TemplatePath.h"

#include <filesystem>

#include "foundation/CoreLog.h"
#include "foundation/StringUtil.h"

namespace Orrin::Core {

bool TemplatePath::isContained(const std::string& name) {
    // A zero byte would cut the name short where the file system reads it.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    for (const std::string& part : StringUtil::split(name, '/')) {
        if (part == "..") return false;
    }
    return true;
}

bool TemplatePath::allow(const std::string& name) {
    if (isContained(name)) return true;
    WYLogError("Template file name refused:%s", name.c_str());
    return false;
}

bool TemplatePath::resolvesInside(const std::string& folder, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // weakly_canonical resolves the links of every part that exists; a missing file then stays
    // missing wherever its name leads.
    fs::path root = fs::weakly_canonical(fs::path(folder.empty() ? "." : folder), error);
    if (error) return false;
    const fs::path real = fs::weakly_canonical(fs::path(path), error);
    if (error) return false;
    if (root.filename().empty()) root = root.parent_path();  // a folder given with a trailing "/"
    auto p = real.begin();
    for (const fs::path& part : root) {
        if (p == real.end() || part != *p) return false;
        ++p;
    }
    return true;
}

std::string TemplatePath::join(const std::string& folder, const std::string& name, const std::string& root) {
    if (!allow(name)) return std::string();
    std::string path = folder + name;
    if (!resolvesInside(root.empty() ? folder : root, path)) {
        WYLogError("Template file name refused, it leads out of the template:%s", name.c_str());
        return std::string();
    }
    return path;
}

}  // namespace Orrin::Core
