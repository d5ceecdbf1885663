#include "template/TemplatePath.h"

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

std::string TemplatePath::join(const std::string& folder, const std::string& name) {
    return allow(name) ? folder + name : std::string();
}

}  // namespace Orrin::Core
