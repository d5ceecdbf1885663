#pragma once
// Tiny transition and animation template folders for the edit effect tests, written by the test.

#include <string>

#include "support/TestUtil.h"

namespace effecttest {

inline std::string sizeArray(int w, int h) { return "[" + std::to_string(w) + "," + std::to_string(h) + "]"; }

// A crossfade of frames frames at fps: the incoming picture ("second") below, the outgoing one
// ("first") on top, its opacity falling from 1 at frame 0 by 1/frames per frame.
inline std::string writeCrossfade(const std::string& folder, int w, int h, int frames = 10, int fps = 10) {
    kytest::runCommand("mkdir -p '" + folder + "/datas'");
    std::string fade = "[";
    for (int k = 0; k <= frames; ++k) {
        fade += (k > 0 ? "," : "") + std::string(R"({"a":[)") + std::to_string(w / 2.0) + "," +
                std::to_string(h / 2.0) + R"(],"p":[)" + std::to_string(w / 2.0) + "," + std::to_string(h / 2.0) +
                R"(],"t":)" + std::to_string(1.0 - static_cast<double>(k) / frames) + "}";
    }
    kytest::writeText(folder + "/datas/fade.json", fade + "]");
    const std::string size = sizeArray(w, h);
    const std::string centre = "[" + std::to_string(w / 2.0) + "," + std::to_string(h / 2.0) + "]";
    const std::string length = std::to_string(frames);
    kytest::writeText(folder + "/config.json",
                      R"({"version":"1.0","type":1,"mod_type":1,"uuid":"crossfade","description":"Crossfade","size":)" +
                          size + R"(,"fps":)" + std::to_string(fps) + R"(,"duration":)" + length +
                          R"(,"main":"main","transition":{"first":"first","second":"second"},"assets":[)"
                          R"({"key":"first","type":4,"name":"#FF000000","size":)" +
                          size + R"(},{"key":"second","type":4,"name":"#FF000000","size":)" + size +
                          R"(}],"comps":[{"name":"main","size":)" + size + R"(,"fps":)" + std::to_string(fps) +
                          R"(,"duration":)" + length +
                          R"(,"layers":[)"
                          R"({"type":1,"source":"second","range":[0,0,)" +
                          length + R"(],"transform":{"a":)" + centre + R"(,"p":)" + centre +
                          R"(}},{"type":1,"source":"first","range":[0,0,)" + length +
                          R"(],"transform":"fade.json"}]}]})");
    return folder;
}

// An animation of frames frames at fps over a w x h frame: a solid background (ARGB "#AARRGGBB")
// and the track's picture ("input") at half size in the middle; extend type 2 (stretched).
inline std::string writeFramedAnimation(const std::string& folder, int w, int h, const std::string& background,
                                        int frames = 10, int fps = 10) {
    kytest::runCommand("mkdir -p '" + folder + "'");
    const std::string size = sizeArray(w, h);
    const std::string centre = "[" + std::to_string(w / 2.0) + "," + std::to_string(h / 2.0) + "]";
    const std::string length = std::to_string(frames);
    kytest::writeText(folder + "/config.json",
                      R"({"version":"1.0","type":1,"mod_type":4,"uuid":"framed","description":"Framed","size":)" +
                          size + R"(,"fps":)" + std::to_string(fps) + R"(,"duration":)" + length +
                          R"(,"main":"main","videoanim":{"asset":"input","follow_type":1,"time_extend":2},)"
                          R"("assets":[{"key":"bg","type":4,"name":")" +
                          background + R"(","size":)" + size +
                          R"(},{"key":"input","type":4,"name":"#FF000000","size":)" + size +
                          R"(}],"comps":[{"name":"main","size":)" + size + R"(,"fps":)" + std::to_string(fps) +
                          R"(,"duration":)" + length +
                          R"(,"layers":[)"
                          R"({"type":1,"source":"bg","range":[0,0,)" +
                          length + R"(],"transform":{"a":)" + centre + R"(,"p":)" + centre +
                          R"(}},{"type":1,"source":"input","range":[0,0,)" + length + R"(],"transform":{"a":)" +
                          centre + R"(,"p":)" + centre + R"(,"s":[0.5,0.5]}}]}]})");
    return folder;
}

}  // namespace effecttest
