#include "support/TemplateFixture.h"

#include <cstdlib>

#include "support/TestUtil.h"

namespace kytest {

bool writeSolidUnderPictureTemplate(const std::string& folder) {
    const std::string json = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
  "assets": [
    {"key": "solid", "type": 4, "name": "#336699", "size": [320, 240]},
    {"key": "picture", "type": 1, "name": "asset.png", "size": [320, 240]}],
  "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": 50, "bg": "#FF000000",
    "layers": [
      {"type": 1, "source": "solid", "range": [0, 0, 50], "transform": {"a": [160, 120], "p": [160, 120]}},
      {"type": 1, "source": "picture", "range": [0, 0, 50], "transform": {"a": [160, 120], "p": [160, 120]}}]}]})";
    // Nothing in the picture is symmetric, so that a flip or a shift shows; the red is half
    // transparent, so that the blend shows too.
    const std::string asset = folder + "/assets/asset.png";
    return runCommand("mkdir -p '" + folder + "/assets'") == 0 && writeText(folder + "/config.json", json) &&
           runCommand(
               "convert -size 320x240 xc:none -fill '#FF000080' -draw 'rectangle 10,10 150,100' "
               "-fill '#00FF00' -draw 'circle 240,170 240,220' -fill '#FFFFFF' -draw 'rectangle 0,230 40,239' "
               "PNG32:'" +
               asset + "'") == 0 &&
           runCommand("convert -size 320x240 xc:'#336699' '" + asset + "' -composite '" + folder + "/reference.png'") ==
               0;
}

long magickDifferingPixels(const std::string& a, const std::string& b, const std::string& fuzz) {
    std::string out;
    // compare prints the count on standard error and exits 1 when the pictures differ, 2 on error.
    const int status = runCommand("compare -metric AE -fuzz " + fuzz + " '" + a + "' '" + b + "' null: 2>&1", &out);
    if (status != 0 && status != 1) return -1;
    char* end = nullptr;
    const double count = std::strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : static_cast<long>(count);
}

}  // namespace kytest
