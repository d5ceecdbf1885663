#pragma once
// Template JSON for the tests that load whole templates from a folder: a composition, a still
// transform and the template around its compositions.

#include <string>

namespace kytest {

// A clear composition of w x h, 25 frames a second and 40 frames long, holding layers (JSON
// objects, comma-separated).
inline std::string compJson(const std::string& name, int w, int h, const std::string& layers) {
    return R"({"name": ")" + name + R"(", "size": [)" + std::to_string(w) + ", " + std::to_string(h) +
           R"(], "fps": 25, "duration": 40, "bg": "#00000000", "layers": [)" + layers + "]}";
}

// A still transform: anchor (ax, ay), position (px, py), scale s both ways, turned r degrees.
inline std::string transformJson(double ax, double ay, double px, double py, double s, double r) {
    return R"({"a": [)" + std::to_string(ax) + ", " + std::to_string(ay) + R"(], "p": [)" + std::to_string(px) + ", " +
           std::to_string(py) + R"(], "s": [)" + std::to_string(s) + ", " + std::to_string(s) + R"(], "r": )" +
           std::to_string(r) + "}";
}

// A template at 25 frames a second whose main composition is "main", of assets and comps (JSON
// objects, comma-separated).
inline std::string templateJson(const std::string& assets, const std::string& comps) {
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [)" + assets + R"(], "comps": [)" +
           comps + "]}";
}

}  // namespace kytest
