#pragma once
// Shared pieces of the effect tests: the render-manager GL fixture, a template folder with data files, and pixel comparisons.

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl/CommonGl.h"
#include "gl/PixelTestUtil.h"
#include "gl/RenderTestUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace kytest {

inline rapidjson::Document json(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// A template folder in dir with plain data files under "datas/".
inline std::unique_ptr<Orrin::Core::Config> templateWithData(
    const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = dir.file("template");
    runCommand("mkdir -p '" + folder + "/datas'");
    for (const auto& [name, text] : files) EXPECT_TRUE(writeText(folder + "/datas/" + name, text));
    return std::make_unique<Orrin::Core::Config>(std::string("{}"), folder + "/");
}

// An engine texture (linear filtering, clamped to the edge, as every source texture of the
// engine) holding rows of RGBA bytes in the order given.
inline GLuint engineTexture(int width, int height, const std::vector<uint8_t>& rgba) {
    return Orrin::Core::CreateTexture(width, height, true, const_cast<uint8_t*>(rgba.data()));
}

// The largest difference of any channel between two byte pictures of equal size.
inline int maxChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace kytest
