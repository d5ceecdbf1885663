#pragma once
// Template folders of the filter, video effect and sticker tests, made by the test: one main
// composition of solid layers and, for video effects, an input slot.

#include <algorithm>
#include <string>

#include "edit/EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/WyEditRender.h"
#include "edit/public/KyWYResource.h"

namespace templatetest {

// A width x height gradient picture with a green disc (so that a flip or a shift shows) as PNG.
inline std::string gradientPicture(const kytest::TempDir& dir, const std::string& name, int width, int height) {
    const std::string path = dir.file(name + ".png");
    const std::string x = std::to_string(width * 3 / 10);
    const std::string y = std::to_string(height * 3 / 10);
    edittest::run("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                  " gradient:'#F02010'-'#1040E0' -fill '#30C050' -draw 'circle " + x + "," + y + " " + x + "," +
                  std::to_string(height * 3 / 10 + std::min(width, height) / 5) + "' PNG24:'" + path + "'");
    return path;
}

// A whole-frame solid layer of colour (#AARRGGBB) with a blend mode, as template JSON.
inline std::string solidLayer(const std::string& key, int width, int height, int frames, int blend = 0) {
    return R"({"type":1,"source":")" + key + R"(","range":[0,0,)" + std::to_string(frames) + R"(],"blend":)" +
           std::to_string(blend) + R"(,"transform":{"a":[)" + std::to_string(width / 2.0) + "," +
           std::to_string(height / 2.0) + R"(],"p":[)" + std::to_string(width / 2.0) + "," +
           std::to_string(height / 2.0) + "]}}";
}

inline std::string solidAsset(const std::string& key, const std::string& colour, int width, int height) {
    return R"({"key":")" + key + R"(","type":4,"name":")" + colour + R"(","size":[)" + std::to_string(width) + "," +
           std::to_string(height) + "]}";
}

// A template folder of module type moduleType: main composition "main" of width x height at 25
// fps over frames frames, with the given assets and layers (JSON lists) and extra root members.
inline std::string writeTemplate(const kytest::TempDir& dir, const std::string& name, int moduleType, int width,
                                 int height, int frames, const std::string& assets, const std::string& layers,
                                 const std::string& extra = "") {
    const std::string folder = dir.file(name);
    kytest::runCommand("mkdir -p '" + folder + "'");
    const std::string size = "[" + std::to_string(width) + "," + std::to_string(height) + "]";
    kytest::writeText(folder + "/config.json",
                      R"({"version":"2.4.0","type":1,"mod_type":)" + std::to_string(moduleType) + R"(,"uuid":")" +
                          name + R"(","size":)" + size + R"(,"fps":25,"duration":)" + std::to_string(frames) +
                          R"(,"main":"main",)" + extra + R"("assets":[)" + assets +
                          R"(],"comps":[{"name":"main","size":)" + size + R"(,"fps":25,"duration":)" +
                          std::to_string(frames) + R"(,"layers":[)" + layers + "]}]}");
    return folder;
}

// A filter that inverts what lies beneath it: white in difference blend.
inline KyEdit::KyWYResource invertFilter(const kytest::TempDir& dir, const std::string& name = "invert",
                                         int frames = 50) {
    return KyEdit::KyWYResource(
        KyEdit::KyWYResourceTypeFilter,
        writeTemplate(dir, name, 2, 100, 100, frames, solidAsset("white", "#FFFFFFFF", 100, 100),
                      solidLayer("white", 100, 100, frames, 7)));
}

// A filter that lays a half-transparent black over what lies beneath it: out = x / 2.
inline KyEdit::KyWYResource halveFilter(const kytest::TempDir& dir, const std::string& name = "halve") {
    return KyEdit::KyWYResource(KyEdit::KyWYResourceTypeFilter,
                                writeTemplate(dir, name, 2, 100, 100, 50, solidAsset("shade", "#80000000", 100, 100),
                                              solidLayer("shade", 100, 100, 50)));
}

// A video effect of width x height: a blue ground beneath its input slot ("input", a solid of the
// template's size), the slot scaled by inputScale about the centre; "/videoeff" names the slot
// and the size adaptation.
// timing: more members of "videoeff" (",\"follow_type\":1" and the like).
inline KyEdit::KyWYResource videoEffect(const kytest::TempDir& dir, const std::string& name, int width, int height,
                                        int sizeAdapt, double inputScale = 1.0, const std::string& timing = "") {
    const std::string w = std::to_string(width / 2.0);
    const std::string h = std::to_string(height / 2.0);
    const std::string input = R"({"type":1,"source":"input","range":[0,0,50],"transform":{"a":[)" + w + "," + h +
                              R"(],"p":[)" + w + "," + h + R"(],"s":[)" + std::to_string(inputScale) + "," +
                              std::to_string(inputScale) + "]}}";
    return KyEdit::KyWYResource(
        KyEdit::KyWYResourceTypeVideoEffect,
        writeTemplate(
            dir, name, 3, width, height, 50,
            solidAsset("ground", "#FF0000FF", width, height) + "," + solidAsset("input", "#FFFFFFFF", width, height),
            solidLayer("ground", width, height, 50) + "," + input,
            R"("videoeff":{"asset":"input","size_adapt":)" + std::to_string(sizeAdapt) + timing + "},"));
}

// A 200 x 200 session at 25 fps, 10 s long, and a gradient picture of its size.
class PictureSessionTest : public kytest::GLTest {
public:
    static constexpr int kSize = 200;

protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        session = edittest::newSession(kSize, kSize, 25, false);
        session->setDurationInFrame(250);
        picture = gradientPicture(dir, "picture", kSize, kSize);
    }

    std::vector<uint8_t> frameAt(int64_t frame) { return edittest::drawnFrame(*session, frame, kSize, kSize); }
    KyEdit::WyEditRender* render() { return session->internal()->render(); }

    kytest::TempDir dir;
    std::string picture;
    std::unique_ptr<KyEdit::KyWYEditManager> session;
};

}  // namespace templatetest
