#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/frame/SuperFrame.h"
#include "source/AVSource.h"
#include "source/MediaFixtures.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

Picture solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Picture p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    return p;
}

Picture opaque(Picture p) {
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

SuperFrame::StretchInfo margins(int m, int type) {
    SuperFrame::StretchInfo info;
    for (int& v : info.margin) v = m;
    info.frameScaleType = type;
    return info;
}

// A layer JSON of the frame effect on a host layer "host" showing source "host".
std::string hostLayer(const std::string& data) {
    return R"({"type": 1, "uuid": "host", "source": "host", "range": [0, 1000],
               "effects": [{"name": "WY_Super_Frame", "data": )" +
           data + "}]}";
}
// A layer the effect reads, switched off so that only the host is drawn.
std::string hiddenLayer(const std::string& id) {
    return R"({"type": 1, "uuid": ")" + id + R"(", "source": ")" + id + R"(", "range": [0, 1000], "enabled": false})";
}

// ffmpeg's crop of a w x h RGBA picture.
Picture ffmpegCrop(const Picture& rgba, int w, int h, int cw, int ch, int x, int y) {
    return kytest::ffmpegFilter(
        rgba, w, h,
        "crop=" + std::to_string(cw) + ":" + std::to_string(ch) + ":" + std::to_string(x) + ":" + std::to_string(y));
}

class SuperFrameTest : public kytest::EffectHarness {};

// Tile counts and strip sizes: a 60 x 60 frame picture with margins 10 over 200 x 100.
TEST(SuperFrameGeometry, TileCountsAndStripSizes) {
    struct Case {
        int type;
        Vec2 picture;
        double nx, ny;
        size_t vertices;
    };
    const std::vector<Case> cases = {
        {3, Vec2(60, 60), 2, 2, 34},
        {6, Vec2(60, 60), 5.5, 3, 114},
        {4, Vec2(60, 60), 5.5, 2, 84},
        {5, Vec2(60, 60), 2, 3, 50},
        {1, Vec2(60, 60), 2, 2, 34},
        // No inner part to tile: stretched.
        {6, Vec2(20, 20), 2, 2, 34},
        // A count within 0.001 of a whole number is that number: (200 - 20) / 45 + 1 = 5.
        {6, Vec2(65, 60), 5, 3, 14 + 2 * (1 + 16 + 1) + 8 * 4 + 8 * 2},
    };
    const Rect frame(0, 0, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.picture.x);
        const SuperFrame::StretchInfo info = margins(10, c.type);
        const SuperFrame::Tiles tiles = SuperFrame::tileCounts(frame, c.picture, info);
        EXPECT_DOUBLE_EQ(tiles.nx, c.nx);
        EXPECT_DOUBLE_EQ(tiles.ny, c.ny);
        std::vector<float> strip;
        SuperFrame::calculateVertexAndTextureCoords(frame, c.picture, info, strip);
        EXPECT_EQ(strip.size(), c.vertices * SuperFrame::kFloatsPerVertex);
    }
    // Type 6: the fifth tile of the first row is half a tile: it ends at the inner right edge with
    // u halfway across the picture's inner part.
    std::vector<float> strip;
    SuperFrame::calculateVertexAndTextureCoords(frame, Vec2(60, 60), margins(10, 6), strip);
    const float* v = &strip[size_t(1 + 4 * 4 + 2) * SuperFrame::kFloatsPerVertex];
    EXPECT_FLOAT_EQ(v[0], 190.0f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    EXPECT_FLOAT_EQ(v[3], 0.5f);
    EXPECT_FLOAT_EQ(v[4], 1.0f - 10.0f / 60.0f);
    // A malformed picture whose inner part is a fraction of a pixel stays bounded.
    SuperFrame::calculateVertexAndTextureCoords(Rect(0, 0, 4000, 4000), Vec2(20.01f, 20.01f), margins(10, 6), strip);
    EXPECT_LT(strip.size(), size_t(2) * 1024 * 1024 * SuperFrame::kFloatsPerVertex);
}

// Cover crops the content centrally; fit letterboxes it, and the frame hugs it; stretch fills.
TEST(SuperFrameGeometry, ContentPlacementAndFrameRectangle) {
    SuperFrame::StretchInfo info;
    std::vector<float> v;
    info.contentScaleType = SuperFrame::ContentCover;
    SuperFrame::contentVertices(Vec2(200, 100), Vec2(300, 100), info, v);
    ASSERT_EQ(v.size(), 4u * SuperFrame::kFloatsPerVertex);
    EXPECT_FLOAT_EQ(v[3], 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(v[6 + 3], 5.0f / 6.0f);
    info.contentScaleType = SuperFrame::ContentFit;
    info.inset[0] = info.inset[1] = info.inset[2] = info.inset[3] = 5;
    for (int& m : info.margin) m = 10;
    SuperFrame::contentVertices(Vec2(200, 100), Vec2(300, 100), info, v);
    // Area (15, 15, 170, 70); s = min(170 / 300, 70 / 100): 170 x 56.67 centred.
    EXPECT_FLOAT_EQ(v[0], 15.0f);
    EXPECT_NEAR(v[1], 15.0f + (70.0f - 100.0f * 170.0f / 300.0f) / 2, 1e-4);
    const Rect hug = SuperFrame::frameRect(Vec2(200, 100), Vec2(300, 100), info);
    EXPECT_FLOAT_EQ(hug.x, 0.0f);
    EXPECT_NEAR(hug.y, v[1] - 15.0f, 1e-4);
    EXPECT_FLOAT_EQ(hug.width, 200.0f);
    EXPECT_NEAR(hug.height, 100.0f * 170.0f / 300.0f + 30.0f, 1e-4);
    info.contentScaleType = 0;
    SuperFrame::contentVertices(Vec2(200, 100), Vec2(300, 100), info, v);
    for (float f : v) {
        if (f != 1.0f) {
            EXPECT_FLOAT_EQ(f, 0.0f);
        }
    }
}

// Nine-slice with stretch: the output's corners are the frame picture's corners (ffmpeg crop), the
// content fills the inner area; with tiling (type 6) the centre repeats the picture's inner part.
TEST_F(SuperFrameTest, NineSliceCornersEqualTheFramesAndTilesRepeat) {
    KY_REQUIRE_TOOLS("ffmpeg");
    makeLayer(200, 100);
    const Picture frame = opaque(kytest::rgbaPattern(60, 60));
    addPictureSource("frame", frame, 60, 60);
    addPictureSource("content", solid(200, 100, 10, 200, 30), 200, 100);
    addPictureSource("clear", solid(200, 100, 0, 0, 0, 0), 200, 100);
    addPictureSource("host", solid(200, 100, 0, 0, 0, 0), 200, 100);
    const Picture out = drawLayers("[" + hiddenLayer("frame") + "," + hiddenLayer("content") + "," +
                                   hostLayer(R"([3, "frame", "content", 10, 10, 10, 10, 3, 0, 0, 0, 0, 1])") + "]");
    ASSERT_EQ(out.size(), size_t(200) * 100 * 4);
    const struct { int x, y; } corners[] = {{0, 0}, {50, 0}, {0, 50}, {50, 50}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const Picture want = ffmpegCrop(frame, 60, 60, 10, 10, c.x, c.y);
        const Picture got = kytest::crop(out, 200, c.x == 0 ? 0 : 190, c.y == 0 ? 0 : 90, 10, 10);
        EXPECT_LE(kytest::maxChannelDifference(got, want), 2);
    }
    for (int y : {10, 50, 89}) {
        for (int x : {10, 100, 189}) {
            const uint8_t* p = &out[(size_t(y) * 200 + x) * 4];
            EXPECT_EQ(p[1], 200) << x << "," << y;
        }
    }

    // Tiled both ways under a transparent content: whole tiles of the inner 40 x 40 repeat.
    const Picture tiled = drawLayers("[" + hiddenLayer("frame") + "," + hiddenLayer("clear") + "," +
                                     hostLayer(R"([6, "frame", "clear", 10, 10, 10, 10, 3, 0, 0, 0, 0, 1])") + "]");
    const Picture inner = ffmpegCrop(frame, 60, 60, 40, 40, 10, 10);
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE(testing::Message() << "tile " << k << "," << r);
            // One pixel in from each tile's edges, where neighbouring tiles do not bleed in.
            const Picture got = kytest::crop(tiled, 200, 11 + 40 * k, 11 + 40 * r, 38, 38);
            EXPECT_LE(kytest::maxChannelDifference(got, kytest::crop(inner, 40, 1, 1, 38, 38)), 2);
        }
    }
    // The half tile: the left half of the inner part.
    EXPECT_LE(
        kytest::maxChannelDifference(kytest::crop(tiled, 200, 171, 11, 18, 38), kytest::crop(inner, 40, 1, 1, 18, 38)),
        2);
}

// Cover: a 300 x 100 content in a 200 x 100 area is the centre crop; fit letterboxes it and the
// frame hugs it; stretch fills the area.
TEST_F(SuperFrameTest, CoverCropsFitLetterboxesAndTheFrameHugs) {
    KY_REQUIRE_TOOLS("ffmpeg");
    makeLayer(200, 100);
    const Picture content = opaque(kytest::rgbaPattern(300, 100));
    addPictureSource("content", content, 300, 100);
    addPictureSource("frame", solid(60, 60, 250, 0, 0), 60, 60);
    addPictureSource("host", solid(200, 100, 0, 0, 0, 0), 200, 100);
    const std::string layers = hiddenLayer("content") + "," + hiddenLayer("frame") + ",";

    const Picture cover =
        drawLayers("[" + layers + hostLayer(R"([3, "", "content", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])") + "]");
    EXPECT_LE(kytest::maxChannelDifference(cover, ffmpegCrop(content, 300, 100, 200, 100, 50, 0)), 2);

    const Picture fit =
        drawLayers("[" + layers + hostLayer(R"([3, "frame", "content", 10, 10, 10, 10, 2, 0, 0, 0, 0, 1])") + "]");
    // Area (10, 10, 180, 80): the content at 0.6 is 180 x 60 at y 20; the frame (0, 10, 200, 80).
    const auto alpha = [&](int x, int y) { return fit[(size_t(y) * 200 + x) * 4 + 3]; };
    const auto red = [&](int x, int y) { return fit[(size_t(y) * 200 + x) * 4]; };
    for (int x : {0, 100, 199}) {
        EXPECT_EQ(alpha(x, 5), 0) << x;
        EXPECT_EQ(alpha(x, 95), 0) << x;
        EXPECT_EQ(red(x, 15), 250) << x;
        EXPECT_EQ(red(x, 85), 250) << x;
        EXPECT_EQ(alpha(x, 50), 255) << x;
    }
    EXPECT_EQ(red(5, 50), 250);
    EXPECT_NE(red(100, 50), 250);

    // Content order 0 and 3 draw nothing; an unknown content layer leaves the layer transparent.
    for (const char* data : {R"([3, "frame", "content", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0])",
                             R"([3, "frame", "content", 0, 0, 0, 0, 1, 0, 0, 0, 0, 3])",
                             R"([3, "frame", "nobody", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])"}) {
        SCOPED_TRACE(data);
        const Picture none = drawLayers("[" + layers + hostLayer(data) + "]");
        ASSERT_FALSE(none.empty());
        int most = 0;
        for (size_t i = 3; i < none.size(); i += 4) most = std::max<int>(most, none[i]);
        EXPECT_EQ(most, 0);
    }
}

// A video laid in by cover is asked for the part the area shows only, cut and scaled to the area
// as its frame is converted: the layer shows ffmpeg's cover of the frame of its time.
TEST_F(SuperFrameTest, ACoveredVideoIsCutToTheAreaAsItIsConverted) {
    KY_REQUIRE_TOOLS("ffmpeg");
    makeLayer(200, 100);
    kytest::TempDir dir;
    const std::string clip = dir.file("moving.mp4");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=1,gblur=sigma=3 "
                           "-c:v libx264 -crf 12 -pix_fmt yuv420p '" +
                           clip + "'"),
        0);
    ASSERT_FALSE(mManager->createAVFileSource(clip, "content", 0, "").empty());
    addPictureSource("host", solid(200, 100, 0, 0, 0, 0), 200, 100);
    const std::string layers =
        "[" + hiddenLayer("content") + "," + hostLayer(R"([3, "", "content", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])") + "]";
    Picture earlier;
    for (const int64_t frame : {5, 15}) {
        SCOPED_TRACE(frame);
        const Picture drawn = drawLayers(layers, frame);
        // Cover of 640 x 360 in 200 x 100: the middle 640 x 320 at 0.3125.
        const Picture reference =
            kytest::ffmpegFrameRGBA(clip, static_cast<double>(frame) / 25.0, 200, 100, true, 0, {0, 20, 640, 320});
        ASSERT_FALSE(reference.empty());
        EXPECT_GE(kytest::psnr(drawn, reference), 30.0);
        if (!earlier.empty()) {
            EXPECT_LT(kytest::psnr(drawn, earlier), 25.0);
        }
        earlier = drawn;
        AVSource* video = mManager->source("content");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->uploadedFrameSize(), Vec2i(200, 100));
    }
}

// The frame id naming the effect's own layer: the layer's own picture is the frame.
TEST_F(SuperFrameTest, OwnLayerAsTheFrame) {
    makeLayer(200, 100);
    Picture host = solid(200, 100, 0, 0, 250);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) host[(size_t(y) * 200 + x) * 4] = 250;
    }
    addPictureSource("host", host, 200, 100);
    addPictureSource("content", solid(50, 50, 0, 250, 0), 50, 50);
    const Picture out = drawLayers("[" + hiddenLayer("content") + "," +
                                   hostLayer(R"([3, "host", "content", 10, 10, 10, 10, 3, 0, 0, 0, 0, 1])") + "]");
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(out[2], 250);
    const uint8_t* border = &out[(size_t(50) * 200 + 5) * 4];
    EXPECT_EQ(border[0], 0);
    EXPECT_EQ(border[2], 250);
    const uint8_t* middle = &out[(size_t(50) * 200 + 100) * 4];
    EXPECT_EQ(middle[1], 250);
}

// The static form must be thirteen items of their kinds: anything else is refused with a log line
// and the effect keeps no content layer.
TEST_F(SuperFrameTest, StaticDataIsCheckedWhole) {
    makeLayer(200, 100);
    const std::vector<std::string> refused = {
        R"([3, "frame", "content", 10, 10, 10, 10, 3, 0, 0, 0, 0])",
        R"([3, 7, "content", 10, 10, 10, 10, 3, 0, 0, 0, 0, 1])",
        R"([3, "frame", "content", 10, "10", 10, 10, 3, 0, 0, 0, 0, 1])",
        "[]",
    };
    for (const std::string& data : refused) {
        SCOPED_TRACE(data);
        std::unique_ptr<SuperFrame> effect;
        const std::string log = kytest::captureLog([&] { effect = loaded<SuperFrame>(R"({"data": )" + data + "}"); });
        EXPECT_NE(log.find("SuperFrame"), std::string::npos) << log;
        EXPECT_EQ(effect->getContentLayerId(), "");
        EXPECT_EQ(effect->info().frameScaleType, 3);
    }
    auto effect = loaded<SuperFrame>(R"({"data": [6, "f", "c", 1, 2, 3, 4, 2, 5, 6, 7, 8, 2]})");
    EXPECT_EQ(effect->frameLayerId(), "f");
    EXPECT_EQ(effect->getContentLayerId(), "c");
    EXPECT_EQ(effect->info().frameScaleType, 6);
    EXPECT_EQ(effect->info().margin[3], 4);
    EXPECT_EQ(effect->info().contentScaleType, 2);
    EXPECT_EQ(effect->info().inset[0], 5);
    EXPECT_EQ(effect->info().contentOrder, 2);
    EXPECT_FALSE(effect->hasAnimation());
    // A clone keeps the ids; the registry makes the effect under its name.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    auto* clone = dynamic_cast<SuperFrame*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getContentLayerId(), "c");
    EXPECT_EQ(clone->info().inset[3], 8);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("WY_Super_Frame", &layer()));
    ASSERT_NE(dynamic_cast<SuperFrame*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SuperFrame*>(made.get())->getContentLayerId(), "");
}

// Per-frame lists from a data file, each with its own start frame; a list left out keeps its
// single initial value 1; a list given without values is emptied and no longer changes its setting.
TEST_F(SuperFrameTest, PerFrameSettingsFromADataFile) {
    makeLayer(200, 100);
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(dir, {{"frame.json", R"({"frame_id": "f", "content_id": "c",
                                 "c_scale_t": {"index": 10, "value": [1, 2, 3]},
                                 "margin": {"index": 2, "value": [[1, 2, 3, 4], [5]]},
                                 "c_inset": {"index": 0, "value": [[9, 9, 9, 9]]},
                                 "c_order": {"index": 3}})"}});
    auto effect = loaded<SuperFrame>(R"({"data": "frame.json"})", config.get());
    EXPECT_TRUE(effect->hasAnimation());
    EXPECT_EQ(effect->frameLayerId(), "f");
    EXPECT_EQ(effect->getContentLayerId(), "c");
    struct Case {
        int64_t frame;
        int contentScale;
        int marginTop, marginRight;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 1, 4}, {10, 1, 5, 0}, {11, 2, 5, 0}, {12, 3, 5, 0}, {99, 3, 5, 0}}) {
        SCOPED_TRACE(c.frame);
        effect->prepareForFrame(TimeUnit(c.frame, 25.0));
        EXPECT_EQ(effect->info().frameScaleType, 1);
        EXPECT_EQ(effect->info().contentScaleType, c.contentScale);
        EXPECT_EQ(effect->info().margin[0], c.marginTop);
        EXPECT_EQ(effect->info().margin[3], c.marginRight);
        EXPECT_EQ(effect->info().inset[2], 9);
        EXPECT_EQ(effect->info().contentOrder, 1);
    }
}

// The frame and content layers' sources are asked for their frames through the effect, also when
// the layers themselves are switched off (the composition skips them); the own layer is not.
TEST_F(SuperFrameTest, SourceTimesOfTheFrameAndContentLayers) {
    KY_REQUIRE_TOOLS("ffmpeg");
    makeLayer(200, 100);
    kytest::TempDir dir;
    const std::string video = dir.file("clip.mp4");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=64x32:d=2:r=25 -pix_fmt yuv420p '" + video + "'"),
        0);
    ASSERT_EQ(mManager->createAVFileSource(video, "content", 0.0, ""), "content");
    ASSERT_EQ(mManager->createAVFileSource(video, "host", 0.0, ""), "host");
    drawLayers("[" + hiddenLayer("content") + "," +
               hostLayer(R"([3, "host", "content", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])") + "]");
    RenderLayer* host = mManager->layer("host");
    ASSERT_NE(host, nullptr);
    RenderEffect* effect = host->getEffectByName("WY_Super_Frame");
    ASSERT_NE(effect, nullptr);
    std::map<std::string, std::vector<double>> times;
    effect->generateSourceTime(TimeUnit(int64_t{10}, 25.0), times);
    EXPECT_EQ(times.count("content"), 1u);
    EXPECT_EQ(times.count("host"), 0u);
}

}  // namespace
