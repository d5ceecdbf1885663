// Dynamic templates of fill mode 7: the source composition puts the user's file onto the content
// layer of its picture-frame effect, and a template exported with several files shows each one
// inside the frame in its own segment.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "render/DynamicSourceComp.h"
#include "render/RenderContext.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/DynamicTemplateText.h"

using namespace Orrin::Core;

namespace {

// The frame host (a solid layer: type bit 0x40) with the picture-frame effect, the frame picture and the
// content layer, both switched off: the host draws them.
std::string framedLayers(const std::string& contentId) {
    return R"([{"type": 1, "uuid": "frame_picture", "source": "frame", "enabled": false, "range": [0, 0, 75]},
               {"type": 1, "uuid": "photo", "source": "placeholder", "enabled": false, "range": [0, 0, 75]},
               {"type": 65, "uuid": "frame_host", "source": "canvas", "range": [0, 0, 75],
                "effects": [{"name": "WY_Super_Frame",
                             "data": [3, "frame_picture", ")" +
           contentId + R"(", 40, 40, 40, 40, 1, 0, 0, 0, 0, 1]}]}])";
}

class PictureFrameFillTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        mConfig = std::make_unique<Config>(540, 960, 25.0, 75, "main", TemplateNormal);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mManager->isValid());
        mManager->createSolidSource(Color(0.8f, 0.7f, 0.2f, 1), 120, 120, "frame", "");
        mManager->createSolidSource(Color(0.2f, 0.2f, 0.2f, 1), 540, 960, "placeholder", "");
        mManager->createSolidSource(Color(0, 0, 0, 0), 540, 960, "canvas", "");
    }
    void TearDown() override {
        mContext.reset();
        mManager.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    DynamicSourceComp* framed(const std::string& name, const std::string& layers) {
        auto* comp = new DynamicSourceComp(mManager.get(), 540, 960, 75, name);
        rapidjson::Document doc;
        const std::string json = R"({"fps": 25, "duration": 75, "size": [540, 960], "layers": )" + layers + "}";
        doc.Parse(json.c_str());
        EXPECT_FALSE(doc.HasParseError());
        comp->loadFromJson(doc, mConfig.get());
        comp->contentLoaded();
        comp->setFillType(DynamicSourceFillPictureFrame);
        return comp;
    }
    // A picture of one colour made by ImageMagick.
    std::string picture(const std::string& colour, const std::string& size = "540x960") {
        const std::string path = mDir.file(colour.substr(1) + "_" + size + ".png");
        EXPECT_EQ(kytest::runCommand("convert -size " + size + " xc:'" + colour + "' '" + path + "'"), 0);
        return path;
    }

    // A fill-7 template folder made here: a gold frame around the content layer, one segment.
    std::string framedTemplate() {
        const std::string folder = mDir.file("framed");
        EXPECT_EQ(kytest::runCommand("mkdir -p '" + folder + "/assets' && convert -size 120x120 xc:'#D4AF37' '" +
                                     folder + "/assets/frame.png' && convert -size 540x960 xc:'#333333' '" + folder +
                                     "/assets/placeholder.png'"),
                  0);
        EXPECT_TRUE(kytest::writeText(folder + "/config.json", R"({
      "version": "2.4.0", "type": 2, "size": [540, 960], "fps": 25, "expand": 7, "bg": "#FF000000",
      "assets": [
        {"key": "placeholder", "type": 1, "name": "placeholder.png", "size": [540, 960]},
        {"key": "frame", "type": 1, "name": "frame.png", "size": [120, 120]},
        {"key": "canvas", "type": 4, "name": "#00000000", "size": [540, 960]},
        {"key": "src_k", "type": 3, "name": "src"}],
      "sources": [{"name": "src", "size": [540, 960], "fps": 25, "duration": 75, "layers": )" +
                                                                   framedLayers("photo") + R"(}],
      "segments": [{"name": "seg", "size": [540, 960], "fps": 25, "duration": 75,
                    "layers": [{"type": 1, "source": "src_k", "ui_key": "framed", "range": [0, 0, 75]}]}]
    })"));
        return folder;
    }
    // The drawn colour (RGB) at (x, y) of the context's frame.
    std::vector<uint8_t> colourAt(int64_t frame, int x, int y) {
        mContext->draw(GLTexture(), TimeUnit(frame, 25.0));
        mContext->beginReadContent();
        std::vector<uint8_t> pixel = kytest::readFramebufferRGBA(0, x, y, 1, 1);
        mContext->endReadContent();
        pixel.resize(3);
        return pixel;
    }

    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
    std::unique_ptr<RenderContext> mContext;
};

// A well-formed frame gives its content layer the file, where the template placed it; a frame
// naming no layer of the composition is refused.
TEST_F(PictureFrameFillTest, FileGoesIntoTheFramesContentLayer) {
    KY_REQUIRE_TOOLS("convert");
    WyReplaceableAssetInfo file;
    file.filePath = picture("#FF0000");

    DynamicSourceComp* comp = framed("framed", framedLayers("photo"));
    RenderAVLayer* target = nullptr;
    std::string log =
        kytest::captureLog([&] { target = comp->setNewSourceFile(file, DynamicSourceComp::defaultStartTime()); });
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->layerID(), "photo");
    EXPECT_NE(target->sourceID(), "placeholder");
    EXPECT_EQ(target->layerStartTime().frame(), 0);
    EXPECT_EQ(log.find("Illegal source comp"), std::string::npos) << log;
    EXPECT_EQ(comp->backgroundLayer(), nullptr);

    DynamicSourceComp* bad = framed("nobody", framedLayers("nobody"));
    log = kytest::captureLog([&] { target = bad->setNewSourceFile(file, DynamicSourceComp::defaultStartTime()); });
    EXPECT_EQ(target, nullptr);
    EXPECT_NE(log.find("Illegal source comp! Replace File:" + file.filePath), std::string::npos) << log;
}

// A fill-7 template made here, exported with three pictures (one wider than the frame's opening):
// every segment shows its picture inside the frame, the frame's border around it.
TEST_F(PictureFrameFillTest, TemplateShowsEachFileInsideTheFrame) {
    KY_REQUIRE_TOOLS("convert");
    const std::string folder = framedTemplate();
    const std::vector<std::string> colours = {"#FF0000", "#00FF00", "#0000FF"};
    std::vector<std::string> paths = {picture(colours[0]), picture(colours[1]), picture(colours[2], "300x200")};
    Config config(folder + "/");
    ASSERT_TRUE(config.isValid());
    config.mReplaceableAssetInfos = kytest::userFiles(paths);
    std::string log;
    log = kytest::captureLog([&] { mContext = std::make_unique<RenderContext>(&config, false, 0u, -1); });
    ASSERT_TRUE(mContext->isValid());
    EXPECT_EQ(log.find("Illegal source comp"), std::string::npos) << log;
    ASSERT_EQ(mContext->durationFrame(), 225);
    for (size_t i = 0; i < colours.size(); ++i) {
        const int frame = static_cast<int>(i) * 75 + 30;
        SCOPED_TRACE(frame);
        mContext->draw(GLTexture(), TimeUnit(int64_t{frame}, 25.0));
        mContext->beginReadContent();
        const std::vector<uint8_t> inside = kytest::readFramebufferRGBA(0, 270, 480, 1, 1);
        const std::vector<uint8_t> border = kytest::readFramebufferRGBA(0, 20, 480, 1, 1);
        mContext->endReadContent();
        const unsigned want = std::stoul(colours[i].substr(1), nullptr, 16);
        EXPECT_NEAR(inside[0], int(want >> 16), 4);
        EXPECT_NEAR(inside[1], int((want >> 8) & 0xFF), 4);
        EXPECT_NEAR(inside[2], int(want & 0xFF), 4);
        EXPECT_NEAR(border[0], 0xD4, 4);
        EXPECT_NEAR(border[1], 0xAF, 4);
        EXPECT_NEAR(border[2], 0x37, 4);
    }
    mContext.reset();
}

// A video in the frame plays: its segment is drawn again as the video moves on (a red second,
// then blue), beside a still in the next segment.
TEST_F(PictureFrameFillTest, VideoInTheFramePlays) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    const std::string folder = framedTemplate();
    const std::string video = mDir.file("red_blue.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -filter_complex 'color=c=red:s=320x480:r=25:d=1[a];"
                                 "color=c=blue:s=320x480:r=25:d=2[b];[a][b]concat=n=2:v=1' -pix_fmt yuv420p '" +
                                 video + "'"),
              0);
    Config config(folder + "/");
    ASSERT_TRUE(config.isValid());
    config.mReplaceableAssetInfos = kytest::userFiles({video, picture("#00FF00")});
    mContext = std::make_unique<RenderContext>(&config, false, 0u, -1);
    ASSERT_TRUE(mContext->isValid());
    const std::vector<uint8_t> early = colourAt(5, 270, 480);
    const std::vector<uint8_t> later = colourAt(45, 270, 480);
    EXPECT_GT(early[0], 200);
    EXPECT_LT(early[2], 60);
    EXPECT_LT(later[0], 60);
    EXPECT_GT(later[2], 200);
    const std::vector<uint8_t> still = colourAt(75 + 30, 270, 480);
    EXPECT_GT(still[1], 200);
    EXPECT_LT(still[0], 60);
    mContext.reset();
}

}  // namespace
