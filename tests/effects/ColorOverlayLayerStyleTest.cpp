// The colour overlay layer style against ImageMagick's colorize, its record reading and its
// frame lookup, drawn through a composition on headless GL.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "comp/RenderLayerStyle.h"
#include "effects/StyleTestUtil.h"
#include "effects/styles/ColorOverlayLayerStyle.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

class ColorOverlayLayerStyleTest : public kytest::StyleGLTest {
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 48;

    // An RGBA picture by ImageMagick: a colour gradient under a radial alpha that is opaque in
    // the middle and fully transparent in the corners.
    std::string makeInput() {
        const std::string in = mDir.file("in.png");
        EXPECT_EQ(kytest::runCommand(
                      "convert -size 64x48 gradient:'#3060c0'-'#e0a020' \\( -size 64x48 "
                      "radial-gradient:white-black -level 0,70% \\) -alpha off -compose CopyOpacity -composite "
                      "PNG32:'" +
                      in + "'"),
                  0);
        return in;
    }
    // The picture as a layer with one colour overlay record; the frame drawn, rows top first.
    std::vector<uint8_t> overlay(const std::string& in, const std::string& record) {
        makeAt(kW, kH, 100);
        textureSource("pic", kytest::magickRGBA(in), kW, kH);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic", "range": [0, 10],
            "layerStyles": [{"name": "solidFill/enabled", "data": )" +
                   record + "}]}]}");
        return drawFrame(0);
    }

    kytest::TempDir mDir;
};

TEST_F(ColorOverlayLayerStyleTest, NormalRedEqualsImageMagickColorizeAndKeepsAlpha) {
    KY_REQUIRE_TOOLS("convert", "compare");
    const std::string in = makeInput();
    const std::vector<uint8_t> ours = overlay(in, "[0, 1, 0, 0, 1]");
    const std::string oursPath = mDir.file("ours.png");
    ASSERT_TRUE(kytest::writeMagickPicture(oursPath, ours, kW, kH));
    const std::string ref = mDir.file("ref.png");
    ASSERT_EQ(
        kytest::runCommand("convert '" + in + "' -channel RGB -fill red -colorize 100 +channel PNG32:'" + ref + "'"),
        0);
    std::string ae;
    kytest::runCommand("compare -metric AE -fuzz 1% '" + oursPath + "' '" + ref + "' null: 2>&1", &ae);
    EXPECT_EQ(std::stod(ae), 0.0) << ae;
    const std::vector<uint8_t> reference = kytest::magickRGBA(ref);
    EXPECT_EQ(kytest::channel(ours, 3), kytest::channel(reference, 3));
    // The picture really holds every kind of pixel the formula treats apart.
    const std::vector<uint8_t> alpha = kytest::channel(reference, 3);
    EXPECT_NE(std::count(alpha.begin(), alpha.end(), 0), 0);
    EXPECT_NE(std::count(alpha.begin(), alpha.end(), 255), 0);
}

TEST_F(ColorOverlayLayerStyleTest, HalfTransparentColourGivesTheMeanOnOpaquePixels) {
    KY_REQUIRE_TOOLS("convert");
    const std::string in = makeInput();
    const std::vector<uint8_t> ours = overlay(in, "[0, 1, 0, 0, 0.5]");
    const std::vector<uint8_t> source = kytest::magickRGBA(in);
    const std::vector<uint8_t> reference = kytest::magickRGBA(in, "-channel RGB -fill red -colorize 50 +channel");
    int opaque = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        EXPECT_EQ(ours[i + 3], source[i + 3]) << i / 4;
        if (source[i + 3] != 255) continue;
        ++opaque;
        for (size_t c = 0; c < 3; ++c) {
            const int mean = (source[i + c] + (c == 0 ? 255 : 0) + 1) / 2;
            ASSERT_NEAR(ours[i + c], mean, 1)
                << "pixel " << i / 4 << " channel " << c << " ours " << int(ours[i]) << "," << int(ours[i + 1]) << ","
                << int(ours[i + 2]) << "," << int(ours[i + 3]);
            ASSERT_NEAR(ours[i + c], reference[i + c], 1) << "pixel " << i / 4 << " channel " << c;
        }
    }
    EXPECT_GT(opaque, 100);
}

// Records that are short or hold other values are refused with a log line and draw nothing of
// their own: the layer comes out as it went in.
TEST_F(ColorOverlayLayerStyleTest, RefusedOrMissingRecordsLeaveTheLayerUnchanged) {
    const std::vector<uint8_t> plain =
        kytest::StyleGLTest::picture(8, 8, {10, 200, 30, 255}, {90, 20, 220, 128}, 2, 2, 4);
    struct Case {
        const char* data;
        const char* log;  // nullptr: nothing to log
    } cases[] = {
        {"[0, 1, 0, 0]", "ColorOverlayLayerStyle: \"data\" needs 5 numbers; the record is refused"},
        {"[0, 1, \"0\", 0, 1]", "ColorOverlayLayerStyle: \"data\" needs 5 numbers; the record is refused"},
        {"{}", nullptr},
        {"[]", "ColorOverlayLayerStyle: \"data\" needs 5 numbers"},
    };
    for (const Case& c : cases) {
        makeAt(8, 8, 100);
        textureSource("pic", plain, 8, 8);
        const std::string log = kytest::captureLog([&] {
            loadLayers(std::string(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic", "range": [0, 10],
                "layerStyles": [{"name": "solidFill/enabled", "data": )") +
                       c.data + "}]}]}");
        });
        if (c.log != nullptr) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.data << "\n" << log;
        }
        auto* layer = static_cast<RenderAVLayer*>(mManager->layer("L"));
        ASSERT_EQ(layer->layerStyles().size(), 1u) << c.data;
        auto* style = static_cast<ColorOverlayLayerStyle*>(layer->layerStyles()[0]);
        EXPECT_TRUE(style->records().empty()) << c.data;
        EXPECT_EQ(drawFrame(0), plain) << c.data;
        EXPECT_FALSE(style->hasRecord()) << c.data;
    }
}

TEST_F(ColorOverlayLayerStyleTest, DataFileRecordsFollowTheFramesButTheFirstModeBuildsTheShader) {
    kytest::TempDir dir;
    mConfig.reset();
    mManager.reset();
    // Record 1 is too short and record 2 is not a list: both are left out of the frames.
    const std::string folder = dir.file("template");
    kytest::runCommand("mkdir -p '" + folder + "/datas'");
    ASSERT_TRUE(kytest::writeText(folder + "/datas/overlay.json",
                                  "[[0, 1, 0, 0, 1], [2, 0, 1], \"x\", [2, 0, 1, 0, 1], [2, 0, 0, 1, 1]]"));
    auto config = std::make_unique<Config>(std::string("{}"), folder + "/");
    makeAt(4, 4, 100);
    textureSource("pic", kytest::StyleGLTest::picture(4, 4, {255, 255, 255, 255}, {}, 0, 0, 0), 4, 4);
    std::string log = kytest::captureLog([&] {
        rapidjson::Document d = kytest::parseJson(R"({"layers": [{"type": 1, "uuid": "L", "source": "pic",
            "range": [0, 10], "layerStyles": [{"name": "solidFill/enabled", "data": "overlay.json"}]}]})");
        mManager->loadFromJson(d, config.get());
    });
    EXPECT_NE(log.find("ColorOverlayLayerStyle: 1 records of \"data\" hold fewer than 5 numbers"), std::string::npos)
        << log;
    auto* style =
        static_cast<ColorOverlayLayerStyle*>(static_cast<RenderAVLayer*>(mManager->layer("L"))->layerStyles()[0]);
    ASSERT_EQ(style->records().size(), 3u);
    EXPECT_TRUE(style->hasAnimation());
    // Frame 0 red in normal mode; frame 1 and every later one (past the end: the last record)
    // paint with the later colours, still in normal mode.
    const struct {
        int64_t frame;
        kytest::Rgba expected;
    } frames[] = {{0, {255, 0, 0, 255}}, {1, {0, 255, 0, 255}}, {2, {0, 0, 255, 255}}, {9, {0, 0, 255, 255}}};
    for (const auto& f : frames) {
        const std::vector<uint8_t> out = drawFrame(f.frame);
        EXPECT_EQ(pixel(out, 4, 1, 1), f.expected) << "frame " << f.frame;
        EXPECT_EQ(style->currentRecord().mode, f.frame == 0 ? BlendModeNormal : static_cast<BlendMode>(2));
        ASSERT_NE(style->shader(), nullptr);
        EXPECT_NE(style->shader()->fragmentSource().find(BlendModes::GetBlendName(BlendModeNormal) + "(p.rgb"),
                  std::string::npos);
    }
}

}  // namespace
