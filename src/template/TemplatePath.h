#pragma once
// Joins file names that a template gives (asset names, data files, presets) to its folder. A
// template is untrusted input: a name that could leave the folder is refused, never opened.
// Stateless; any thread.

#include <string>

namespace Orrin::Core {

class TemplatePath {
public:
    // False for an empty name, an absolute path, a name with a ".." component or a zero byte.
    static bool isContained(const std::string& name);
    // isContained, with a log line naming a refused name.
    static bool allow(const std::string& name);
    // folder + name when the name stays inside the folder; otherwise an empty path and a log line.
    // Symbolic links count where they lead: a name whose real path (every link resolved) lies
    // outside the real path of root (the folder itself when root is empty) is refused as well.
    static std::string join(const std::string& folder, const std::string& name, const std::string& root = "");
    // True when path, with every link resolved, lies inside folder's real path (or is it).
    static bool resolvesInside(const std::string& folder, const std::string& path);
};

}  // namespace Orrin::Core
