// The default font of a document's text is the SDK's, the same in every host: a text without a
// font of its own draws the same pixels from an API-level session and from kyhost edit, whatever
// fontconfig's sans-serif face is (here one that kyhost's own font folder does not start with).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/RenderSettings.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The box (x0, y0, x1, y1 exclusive) of the light pixels of opaque R, G, B, A rows.
std::vector<int> lightBox(const std::vector<uint8_t>& rgba) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (rgba[(static_cast<size_t>(y) * kWidth + x) * 4] < 128) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    return {x0, y0, x1, y1};
}

// The body: run in a process of its own, since fontconfig and the SDK settle the default font once
// a process (a test run before it in the same process would have settled it already).
void drawsAlikeInEveryHost() {
    kytest::TempDir dir;
    // fontconfig of this process and of kyhost sees one font, DejaVu Serif: its sans-serif face.
    const std::string fonts = dir.file("fonts");
    std::filesystem::create_directories(fonts);
    std::filesystem::create_symlink(kSerif, fonts + "/DejaVuSerif.ttf");
    const std::string config = dir.file("fonts.conf");
    ASSERT_TRUE(kytest::writeText(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts + "</dir><cachedir>" +
                                              dir.file("cache") + "</cachedir></fontconfig>\n"));
    kytest::ScopedEnv fontconfig("FONTCONFIG_FILE", config.c_str());
    ASSERT_EQ(Orrin::Core::RenderSettings::getDefaultFont(), fonts + "/DejaVuSerif.ttf");

    const std::string project =
        R"({"options":{"width":320,"height":180,"fps":30,"audio":false},"composite":[],)"
        R"("base":{"name":"ky_edit_manager_2021","width":320,"height":180,"dur_f":90,"fps":30.0,"tracks":[)"
        R"({"type":2,"base":{"id":"title","t_sta":0,"t_off":0,"t_dur":3,"mat":[160,90,1,1,0,1]},)"
        R"("text_o":{"t_attr":{"cont":"Default font","f_color":4294967295,"f_size":40}}}],)"
        R"("groups":[{"id":"g","tracks":["title"]}]},"resources":[]})";
    const std::string projectFile = dir.file("project.json");
    ASSERT_TRUE(kytest::writeText(projectFile, project));

    auto manager = KyEditManager::create(editapitest::sessionOptions(kWidth, kHeight, 30), project);
    ASSERT_EQ(manager->loadError(), "");
    manager->seek(1.0f);
    std::vector<uint8_t> api;
    int width = 0, height = 0;
    ASSERT_TRUE(manager->snapshot(api, width, height));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    manager->stop();

    const std::string png = dir.file("kyhost.png");
    ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' edit '" + projectFile + "' 30 '" + png + "' 2>/dev/null"), 0);
    const std::vector<uint8_t> host = kytest::magickRGBA(png);
    ASSERT_EQ(host.size(), api.size());

    const std::vector<int> a = lightBox(api), b = lightBox(host);
    ASSERT_GE(a[2] - a[0], 100) << "the title is drawn";
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1) << "edge " << i;
    EXPECT_GE(kytest::psnr(api, host), 40.0);
}

}  // namespace

TEST(KyDefaultFontTest, ADocumentsDefaultFontTextDrawsAlikeInEveryHost) {
    KY_REQUIRE_TOOLS("convert", kSerif);
    // The child starts the test binary afresh (not a fork of this process).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            drawsAlikeInEveryHost();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the failures are printed above";
}
