// Compositions drawn on headless GL and read back: blend and opacity against ImageMagick, the
// background of an empty main composition, luma track mattes against ImageMagick -fx, nested
// compositions collapsed and not, and compositions that would contain themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comp/CompGLTest.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "gl/Driver.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

constexpr int kW = 16;
constexpr int kH = 8;

// rows top first; a colour per column so that the row order does not matter.
std::vector<uint8_t> columns(const std::function<std::array<uint8_t, 4>(int)>& colour) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto c = colour(x);
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    }
    return rgba;
}

int maxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool alphaOnly = false) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (alphaOnly && i % 4 != 3) continue;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

class CompDrawTest : public kytest::CompGLTest {
protected:
    void SetUp() override {
        kytest::CompGLTest::SetUp();
        make(kW, kH, false);
    }
    void textureSource(const std::string& key, const std::vector<uint8_t>& rgba) {
        kytest::CompGLTest::textureSource(key, rgba, kW, kH);
    }
    std::string picture(const std::string& name, const std::vector<uint8_t>& rgba) {
        const std::string path = mDir.file(name);
        EXPECT_TRUE(kytest::writeMagickPicture(path, rgba, kW, kH));
        return path;
    }

    kytest::TempDir mDir;
};

const std::vector<uint8_t> kLower = columns([](int x) {
    return std::array<uint8_t, 4>{uint8_t(40 + 12 * x), 180, 90, 255};
});
const std::vector<uint8_t> kUpper = columns([](int x) {
    return std::array<uint8_t, 4>{200, uint8_t(250 - 10 * x), 128, 255};
});

TEST_F(CompDrawTest, EmptyMainCompositionShowsTheBackground) {
    const std::vector<uint8_t> white(kW * kH * 4, 255);
    EXPECT_EQ(maxDiff(drawAndRead(), white), 0);
    mManager->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    const std::vector<uint8_t> blue = columns([](int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
    EXPECT_LE(maxDiff(drawAndRead(), blue), 1);
}

TEST_F(CompDrawTest, OrdinaryCompositionDrawsTransparentAndNeverDrawnOneSaysSo) {
    RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->flipPassEnabled());
    const std::string log = kytest::captureLog([&] { EXPECT_EQ(inner->getOutputTexture().id, 0u); });
    EXPECT_NE(log.find("Comp inner cannot get the output texture!"), std::string::npos) << log;
    inner->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    EXPECT_FALSE(inner->flipPassDrawn());
    const GLTexture out = inner->getOutputTexture();
    ASSERT_NE(out.id, 0u);
    EXPECT_EQ(kytest::readTextureRGBA(out.id, kW, kH), std::vector<uint8_t>(kW * kH * 4, 0));
    // After unprepare the next draw makes its textures again.
    inner->unprepare();
    inner->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    EXPECT_NE(inner->getOutputTexture().id, 0u);
}

TEST_F(CompDrawTest, CopyClonesLayersIntoTheTemplateGroup) {
    textureSource("lower", kLower);
    textureSource("upper", kUpper);
    RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
    ASSERT_NE(inner, nullptr);
    inner->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    load(inner, R"({"layers": [{"type": 1, "uuid": "low", "source": "lower", "range": [0, 10]},
        {"type": 4, "uuid": "cam", "range": [0, 10]}]})");
    auto* sticker = new RenderAVLayer(inner);
    rapidjson::Document d = kytest::parseJson(R"({"uuid": "up", "source": "upper", "range": [0, 10], "blend": 3})");
    sticker->loadFromJson(d, mConfig.get());
    inner->addLayer(sticker, false, LayerGroupTypeSticker);
    inner->contentLoaded();
    RenderComp copy(*inner);
    EXPECT_NE(copy.name(), inner->name());
    EXPECT_EQ(mManager->comp(copy.name()), &copy);
    EXPECT_EQ(copy.width(false), kW);
    EXPECT_EQ(copy.durationFrame(), 10);
    EXPECT_EQ(copy.flipPass(), nullptr);
    ASSERT_EQ(copy.layers().size(), 3u);
    EXPECT_EQ(copy.groupRange(LayerGroupTypeTemplate), (std::vector<int>{0, 3}));
    EXPECT_EQ(copy.cameraLayers().size(), 1u);
    auto* clone = static_cast<RenderAVLayer*>(copy.layer("low"));
    ASSERT_NE(clone->avSource(), nullptr);
    EXPECT_NE(clone->sourceID(), "lower");
    EXPECT_EQ(clone->parentComp(), &copy);
    EXPECT_EQ(clone->avSource()->sourceType(), AVSource::SourceTypeTexture);
    EXPECT_EQ(static_cast<RenderAVLayer*>(copy.layer("up"))->blendMode(), BlendModeMultiply);
    mManager->removeComp(copy.name(), false);
}

TEST_F(CompDrawTest, HalfOpaqueMultiplyMatchesImageMagick) {
    KY_REQUIRE_TOOLS("convert");
    textureSource("lower", kLower);
    textureSource("upper", kUpper);
    load(mManager.get(), R"({"layers": [
        {"type": 1, "source": "lower", "range": [0, 10]},
        {"type": 1, "source": "upper", "range": [0, 10], "blend": 3, "transform": {"t": 0.5}}]})");
    mManager->contentLoaded();
    mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    const std::vector<uint8_t> drawn = drawAndRead();

    const std::string lower = picture("lower.png", kLower);
    const std::string upper = picture("upper.png", kUpper);
    const std::string multiplied = mDir.file("multiplied.png");
    const std::string reference = mDir.file("reference.png");
    ASSERT_EQ(
        kytest::runCommand("convert " + lower + " " + upper + " -compose multiply -composite PNG32:" + multiplied), 0);
    ASSERT_EQ(kytest::runCommand("convert " + lower + " " + multiplied +
                                 " -define compose:args=50 -compose dissolve -composite PNG32:" + reference),
              0);
    EXPECT_LE(maxDiff(drawn, kytest::magickRGBA(reference)), 2);
}

int g_clears = 0;
PFNGLCLEARPROC g_clear = nullptr;

// The frame's clear is left out while the first layer covers the composition; a later frame whose
// first layer covers less shows nothing of the earlier frames around it (the targets alternate, so
// the third frame lands on the first one's picture).
TEST_F(CompDrawTest, FirstLayerOverTheWholeCompositionSavesTheClearOnlyWhileItCovers) {
    const std::string json = R"({"layers": [
        {"type": 1, "source": "lower", "range": [0, 2]},
        {"type": 1, "source": "upper", "range": [0, 10], "blend": 3, "transform": {"p": [12, 4]}}]})";
    auto frame = [&](int64_t n) {
        mManager->draw(GLTexture(), TimeUnit(n, 25.0));
        const GLTexture out = mManager->getOutputTexture();
        const std::vector<uint8_t> rows = kytest::readTextureRGBA(out.id, kW, kH);
        return out.flip ? kytest::reverseRows(rows, kW, kH) : rows;
    };
    auto build = [&] {
        make(kW, kH, true);
        textureSource("lower", kLower);
        textureSource("upper", kUpper);
        load(mManager.get(), json);
        mManager->contentLoaded();
    };
    build();
    const std::vector<uint8_t> fresh = frame(2);
    int transparent = 0;
    for (size_t i = 3; i < fresh.size(); i += 4) transparent += fresh[i] == 0 ? 1 : 0;
    ASSERT_GT(transparent, 0);
    ASSERT_LT(transparent, kW * kH);

    build();
    OpenGLSuite* gl = Driver::GL();
    g_clear = gl->glClear;
    gl->glClear = [](GLbitfield mask) {
        ++g_clears;
        g_clear(mask);
    };
    int clears[3] = {0, 0, 0};
    std::vector<uint8_t> third;
    for (int64_t n = 0; n < 3; ++n) {
        g_clears = 0;
        third = frame(n);
        clears[n] = g_clears;
    }
    gl->glClear = g_clear;
    EXPECT_EQ(maxDiff(third, fresh), 0);
    EXPECT_EQ(clears[0], clears[1]);
    EXPECT_EQ(clears[1] + 1, clears[2]);
}

TEST_F(CompDrawTest, LumaMatteAlphaIsTheMatteLuminance) {
    KY_REQUIRE_TOOLS("convert");
    const std::vector<uint8_t> matte = columns([](int x) {
        return std::array<uint8_t, 4>{uint8_t(16 * x), uint8_t(255 - 9 * x), uint8_t(7 * x), 255};
    });
    textureSource("fill", columns([](int) { return std::array<uint8_t, 4>{255, 255, 255, 255}; }));
    textureSource("matte", matte);
    // The matte layer itself is switched off, as a template exports it.
    load(mManager.get(), R"({"layers": [
        {"type": 1, "uuid": "L", "source": "fill", "range": [0, 10], "matte": 3},
        {"type": 1, "uuid": "M", "source": "matte", "range": [0, 10], "enabled": false}]})");
    mManager->contentLoaded();
    mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    const std::vector<uint8_t> drawn = drawAndRead();

    const std::string path = picture("matte.png", matte);
    const std::string luma = mDir.file("luma.png");
    ASSERT_EQ(kytest::runCommand("convert " + path + " -fx '0.299*r+0.587*g+0.114*b' PNG32:" + luma), 0);
    const std::vector<uint8_t> reference = kytest::magickRGBA(luma);
    std::vector<uint8_t> expected(drawn.size(), 0);
    for (size_t i = 0; i + 3 < expected.size(); i += 4) expected[i + 3] = reference[i];
    EXPECT_LE(maxDiff(drawn, expected, true), 2);
}

// A matte picture smaller than the composition is placed by its own layer: the ramp covers the
// top-left quarter and the rest of the composition lies outside the matte (no coverage).
TEST_F(CompDrawTest, MatteSmallerThanTheCompositionIsPlacedByItsLayer) {
    constexpr int kCompW = 320, kCompH = 240, kMatteW = 160, kMatteH = 120;
    struct Case {
        int type;
        bool inverted;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE("matte type " + std::to_string(c.type));
        make(kCompW, kCompH, true);
        std::vector<uint8_t> red(size_t(kCompW) * kCompH * 4, 0);
        for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
        kytest::CompGLTest::textureSource("red", red, kCompW, kCompH);
        // White whose alpha (for the luma types, whose grey) ramps along x; half as strong in
        // the lower half, which shows the rows' order.
        const auto coverageAt = [&](int x, int y) { return double(x) / (kMatteW - 1) * (y < kMatteH / 2 ? 1.0 : 0.5); };
        std::vector<uint8_t> ramp;
        for (int y = 0; y < kMatteH; ++y) {
            for (int x = 0; x < kMatteW; ++x) {
                const uint8_t a = uint8_t(std::lround(255.0 * coverageAt(x, y)));
                const bool luma = c.type >= 3;
                ramp.insert(ramp.end(), {luma ? a : uint8_t(255), luma ? a : uint8_t(255), luma ? a : uint8_t(255),
                                         luma ? uint8_t(255) : a});
            }
        }
        kytest::CompGLTest::textureSource("ramp", ramp, kMatteW, kMatteH);
        load(mManager.get(), R"({"layers": [
            {"type": 1, "uuid": "L", "source": "red", "range": [0, 10], "matte": )" +
                                 std::to_string(c.type) + R"(},
            {"type": 1, "uuid": "M", "source": "ramp", "range": [0, 10], "enabled": false}]})");
        mManager->contentLoaded();
        const std::vector<uint8_t> drawn = drawAndRead();
        ASSERT_EQ(drawn.size(), size_t(kCompW) * kCompH * 4);
        const auto alphaAt = [&](int x, int y) { return int(drawn[(size_t(y) * kCompW + x) * 4 + 3]); };
        const auto expectedAt = [&](int x, int y) {
            const double coverage = x < kMatteW && y < kMatteH ? coverageAt(x, y) : 0.0;
            return int(std::lround(255.0 * (c.inverted ? 1.0 - coverage : coverage)));
        };
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {120, 40}, {40, 100}, {150, 10}, {2, 2}, {120, 100}, {240, 60}, {120, 180}, {300, 220}}) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_NEAR(alphaAt(x, y), expectedAt(x, y), 3);
            if (alphaAt(x, y) > 8) {
                EXPECT_GT(drawn[(size_t(y) * kCompW + x) * 4], 200);
                EXPECT_LT(drawn[(size_t(y) * kCompW + x) * 4 + 1], 8);
            }
        }
        TearDown();
        SetUp();
    }
}

// A layer showing a composition has material from its start for the composition's length
// (backwards for a negative stretch); a picture, a layer without source and a camera always do.
TEST_F(CompDrawTest, UsableWhileTheSourceHasMaterial) {
    RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
    ASSERT_NE(inner, nullptr);
    mManager->createCompSource(inner, "innerSource", "");
    textureSource("picture", kLower);
    load(mManager.get(), R"({"layers": [
        {"type": 1, "uuid": "forward", "source": "innerSource", "range": [10, 0, 50]},
        {"type": 1, "uuid": "backward", "source": "innerSource", "range": [10, 0, 50], "stretch": -1},
        {"type": 1, "uuid": "picture", "source": "picture", "range": [10, 0, 50]},
        {"type": 1, "uuid": "none", "range": [10, 0, 50]},
        {"type": 4, "uuid": "camera", "range": [10, 0, 50]}]})");
    inner->contentLoaded();
    mManager->contentLoaded();
    // Start 0.4 s, the composition 10 frames at 25 fps: 0.4 s long.
    struct Case {
        double t;
        bool forward;
        bool backward;
    } table[] = {
        {-0.1, false, false},       {0.0, false, true},  {0.2, false, true},  {0.4 - 2e-6, false, true},
        {0.4 - 5e-7, true, false},  {0.4, true, false},  {0.6, true, false},  {0.8 - 2e-6, true, false},
        {0.8 - 5e-7, false, false}, {0.8, false, false}, {5.0, false, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.t);
        const TimeUnit t(c.t, 25.0);
        EXPECT_EQ(mManager->layer("forward")->usableAt(t), c.forward);
        EXPECT_EQ(mManager->layer("backward")->usableAt(t), c.backward);
        EXPECT_TRUE(mManager->layer("picture")->usableAt(t));
        EXPECT_TRUE(mManager->layer("none")->usableAt(t));
        EXPECT_TRUE(mManager->layer("camera")->usableAt(t));
    }
}

TEST_F(CompDrawTest, CameraNextToTheLayerLeavesItUnmatted) {
    textureSource("fill", columns([](int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; }));
    load(mManager.get(), R"({"layers": [
        {"type": 1, "uuid": "L", "source": "fill", "range": [0, 10], "matte": 3},
        {"type": 4, "uuid": "C", "range": [0, 10]}]})");
    mManager->contentLoaded();
    mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    auto* layer = static_cast<RenderAVLayer*>(mManager->layer("L"));
    EXPECT_EQ(layer->matteLayer(), nullptr);
    const std::vector<uint8_t> drawn = drawAndRead();
    EXPECT_EQ(maxDiff(drawn, columns([](int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; })), 0);
}

// The nested layer multiplies: collapsed it multiplies the main composition's lower layer, drawn
// on its own it multiplies transparent black and covers the lower layer unchanged.
TEST_F(CompDrawTest, NestedCompositionCollapsedAndNot) {
    KY_REQUIRE_TOOLS("convert");
    for (bool collapse : {false, true}) {
        SCOPED_TRACE(collapse ? "collapsed" : "drawn on its own");
        SetUp();
        textureSource("lower", kLower);
        textureSource("upper", kUpper);
        RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
        ASSERT_NE(inner, nullptr);
        load(inner, R"({"layers": [{"type": 1, "source": "upper", "range": [0, 10], "blend": 3}]})");
        mManager->createCompSource(inner, "innerSource", "");
        load(mManager.get(), std::string(R"({"layers": [{"type": 1, "source": "lower", "range": [0, 10]},
            {"type": )") + (collapse ? "131073" : "1") +
                                 R"(, "source": "innerSource", "range": [0, 10]}]})");
        inner->contentLoaded();
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        const std::vector<uint8_t> drawn = drawAndRead();
        if (collapse) {
            const std::string multiplied = mDir.file("multiplied.png");
            ASSERT_EQ(kytest::runCommand("convert " + picture("l.png", kLower) + " " + picture("u.png", kUpper) +
                                         " -compose multiply -composite PNG32:" + multiplied),
                      0);
            EXPECT_LE(maxDiff(drawn, kytest::magickRGBA(multiplied)), 2);
        } else {
            EXPECT_LE(maxDiff(drawn, kUpper), 2);
        }
        TearDown();
    }
    SetUp();
}

// Two levels of nesting, each collapsed or not: the innermost layer multiplies whatever it is
// collapsed onto, so it reaches the main composition's lower layer only when every level between
// is collapsed; otherwise it multiplies transparent black and shows its own picture. An effect
// on the middle level changes nothing of that.
TEST_F(CompDrawTest, CollapsedCompositionsDrawAtAnyDepth) {
    KY_REQUIRE_TOOLS("convert");
    const std::string multiplied = mDir.file("multiplied.png");
    ASSERT_EQ(kytest::runCommand("convert " + picture("l.png", kLower) + " " + picture("u.png", kUpper) +
                                 " -compose multiply -composite PNG32:" + multiplied),
              0);
    const std::vector<uint8_t> bothCollapsed = kytest::magickRGBA(multiplied);
    // A middle level with an effect is drawn as a picture of its own first (its effects read it),
    // so what lies inside blends with that picture alone.
    struct Case {
        bool midCollapsed, innerCollapsed;
        const char* midEffects;
        bool reachesLower;
    };
    const Case cases[] = {
        {true, true, "", true},
        {true, true, R"(, "effects": [{"name": "WY_Gamma", "data": 1}])", false},
        {false, true, "", false},
        {true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("middle ") + (c.midCollapsed ? "collapsed" : "nested") + ", inner " +
                     (c.innerCollapsed ? "collapsed" : "nested") + c.midEffects);
        TearDown();
        SetUp();
        textureSource("lower", kLower);
        textureSource("upper", kUpper);
        RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
        RenderComp* mid = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "mid"));
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(mid, nullptr);
        load(inner, R"({"layers": [{"type": 1, "source": "upper", "range": [0, 10], "blend": 3}]})");
        mManager->createCompSource(inner, "innerSource", "");
        load(mid, std::string(R"({"layers": [{"type": )") + (c.innerCollapsed ? "131073" : "1") +
                      R"(, "source": "innerSource", "range": [0, 10]}]})");
        mManager->createCompSource(mid, "midSource", "");
        load(mManager.get(), std::string(R"({"layers": [{"type": 1, "source": "lower", "range": [0, 10]},
            {"type": )") + (c.midCollapsed ? "131073" : "1") +
                                 R"(, "source": "midSource", "range": [0, 10])" + c.midEffects + "}]}");
        inner->contentLoaded();
        mid->contentLoaded();
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        const std::vector<uint8_t> drawn = drawAndRead();
        EXPECT_LE(maxDiff(drawn, c.reachesLower ? bothCollapsed : kUpper), 2)
            << "first pixel " << int(drawn[0]) << "," << int(drawn[1]) << "," << int(drawn[2]) << "," << int(drawn[3]);
    }
}

// Compositions of three sizes nested two deep, each level collapsed or not, each moved by its
// layer: the innermost picture lies where the two moves put it, at its own size. A collapsed
// composition draws straight into the one that shows it, so at every depth it must take the
// size of the composition drawn into, not of the one it lies in.
TEST_F(CompDrawTest, CollapsedCompositionsOfOtherSizesLieWhereTheirLayersPutThem) {
    constexpr int kMainW = 40, kMainH = 32, kMidW = 30, kMidH = 20;
    std::vector<uint8_t> ramp;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) ramp.insert(ramp.end(), {uint8_t(20 + 12 * x), uint8_t(30 * y), 160, 255});
    }
    // Moved by (4, 2) inside the middle level, which is moved by (3, 5) inside main.
    std::vector<uint8_t> placed(static_cast<size_t>(kMainW * kMainH * 4), 0);
    for (int y = 0; y < kH; ++y) {
        std::copy_n(&ramp[static_cast<size_t>(y * kW * 4)], kW * 4,
                    &placed[static_cast<size_t>(((y + 7) * kMainW + 7) * 4)]);
    }
    // An identity effect on either level draws that level as a picture of its own first.
    const std::string gamma = R"(, "effects": [{"name": "WY_Gamma", "data": 1}])";
    struct Case {
        bool midCollapsed, innerCollapsed;
        std::string midEffects, innerEffects;
    };
    const std::vector<Case> cases = {{false, false, "", ""}, {true, false, "", ""},   {false, true, "", ""},
                                     {true, true, "", ""},   {true, true, gamma, ""}, {true, true, "", gamma}};
    for (const auto& [midCollapsed, innerCollapsed, midEffects, innerEffects] : cases) {
        SCOPED_TRACE(std::string("middle ") + (midCollapsed ? "collapsed" : "nested") + midEffects + ", inner " +
                     (innerCollapsed ? "collapsed" : "nested") + innerEffects);
        make(kMainW, kMainH, true);
        kytest::CompGLTest::textureSource("ramp", ramp, kW, kH);
        RenderComp* inner = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "inner"));
        RenderComp* mid = mManager->comp(mManager->createPreComp(kMidW, kMidH, 10, 25.0, "mid"));
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(mid, nullptr);
        load(inner, R"({"layers": [{"type": 1, "source": "ramp", "range": [0, 10]}]})");
        mManager->createCompSource(inner, "innerSource", "");
        load(mid, std::string(R"({"layers": [{"type": )") + (innerCollapsed ? "131073" : "1") +
                      R"(, "source": "innerSource", "range": [0, 10], "transform": {"p": [4, 2]})" + innerEffects +
                      "}]}");
        mManager->createCompSource(mid, "midSource", "");
        load(mManager.get(), std::string(R"({"layers": [{"type": )") + (midCollapsed ? "131073" : "1") +
                                 R"(, "source": "midSource", "range": [0, 10], "transform": {"p": [3, 5]})" +
                                 midEffects + "}]}");
        inner->contentLoaded();
        mid->contentLoaded();
        mManager->contentLoaded();
        EXPECT_LE(maxDiff(drawAndRead(), placed), 1);
        TearDown();
        SetUp();
    }
}

// A collapsed composition smaller than the one it lies in, with a picture whose rows differ: an
// identity effect of each family leaves the layer's picture as drawn without it (upright; the
// pin within its resampling), and a gamma of 2 changes only its colours, as pow(c, 2).
TEST_F(CompDrawTest, CollapsedCompositionKeepsItsPictureUprightThroughItsEffects) {
    constexpr int kMainW = 40, kMainH = 32, kInnerW = 24, kInnerH = 16;
    std::vector<uint8_t> ramp;
    for (int y = 0; y < kInnerH; ++y) {
        for (int x = 0; x < kInnerW; ++x) {
            ramp.insert(ramp.end(), {uint8_t(20 + 9 * x), uint8_t(15 * y), uint8_t(y < kInnerH / 2 ? 200 : 40), 255});
        }
    }
    const std::string w = std::to_string(kMainW), h = std::to_string(kMainH);
    auto drawWith = [&](const std::string& effects) {
        make(kMainW, kMainH, true);
        kytest::CompGLTest::textureSource("ramp", ramp, kInnerW, kInnerH);
        RenderComp* inner = mManager->comp(mManager->createPreComp(kInnerW, kInnerH, 10, 25.0, "inner"));
        EXPECT_NE(inner, nullptr);
        if (inner == nullptr) return std::vector<uint8_t>();
        load(inner, R"({"layers": [{"type": 1, "source": "ramp", "range": [0, 10]}]})");
        mManager->createCompSource(inner, "innerSource", "");
        load(mManager.get(), R"({"layers": [{"type": 131073, "source": "innerSource", "range": [0, 10], "effects": [)" +
                                 effects + "]}]}");
        inner->contentLoaded();
        mManager->contentLoaded();
        return drawAndRead();
    };
    const std::vector<uint8_t> plain = drawWith("");
    // Without effects the picture lies upright where the layer puts it: the source's rows, top first.
    int left = kMainW, top = kMainH;
    for (int y = 0; y < kMainH; ++y) {
        for (int x = 0; x < kMainW; ++x) {
            if (plain[static_cast<size_t>((y * kMainW + x) * 4 + 3)] == 0) continue;
            left = std::min(left, x);
            top = std::min(top, y);
        }
    }
    ASSERT_LE(left + kInnerW, kMainW);
    ASSERT_LE(top + kInnerH, kMainH);
    std::vector<uint8_t> placed(plain.size(), 0);
    for (int y = 0; y < kInnerH; ++y) {
        std::copy_n(&ramp[static_cast<size_t>(y * kInnerW * 4)], kInnerW * 4,
                    &placed[static_cast<size_t>(((top + y) * kMainW + left) * 4)]);
    }
    ASSERT_LE(maxDiff(plain, placed), 1);

    const std::vector<std::pair<const char*, std::string>> identities = {
        {"gamma 1", R"({"name": "WY_Gamma", "data": 1})"},
        {"tint 0", R"({"name": "ADBE Tint", "data": [0, 0, 0, 1, 1, 1, 1, 1, 0]})"},
        {"blur 0", R"({"name": "WY_Gaussian_Blur", "data": 0})"},
        {"tile 100 %", R"({"name": "ADBE Tile", "data": [)" + std::to_string(kMainW / 2) + ", " +
                           std::to_string(kMainH / 2) + ", 100, 100, 100, 100, 0, 0, 0]}"},
        {"identity corner pin",
         R"({"name": "ADBE Corner Pin", "data": [0, 0, )" + w + ", 0, 0, " + h + ", " + w + ", " + h + "]}"},
    };
    for (const auto& [what, effect] : identities) {
        SCOPED_TRACE(what);
        EXPECT_LE(maxDiff(drawWith(effect), plain), 1);
    }
    std::vector<uint8_t> squared = plain;
    for (size_t i = 0; i < squared.size(); ++i) {
        if (i % 4 != 3) squared[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(plain[i] / 255.0, 2.0)));
    }
    EXPECT_LE(maxDiff(drawWith(R"({"name": "WY_Gamma", "data": 2})"), squared), 1);
}

TEST_F(CompDrawTest, CompositionThatContainsItselfIsRefusedAtLoading) {
    RenderComp* a = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "a"));
    RenderComp* b = mManager->comp(mManager->createPreComp(kW, kH, 10, 25.0, "b"));
    mManager->createCompSource(a, "sa", "");
    mManager->createCompSource(b, "sb", "");
    load(a, R"({"layers": [{"type": 1, "uuid": "self", "source": "sa", "range": [0, 10]},
                           {"type": 1, "uuid": "toB", "source": "sb", "range": [0, 10]}]})");
    load(b, R"({"layers": [{"type": 1, "uuid": "toA", "source": "sa", "range": [0, 10]}]})");
    load(mManager.get(), R"({"layers": [{"type": 1, "source": "sa", "range": [0, 10]}]})");
    const std::string log = kytest::captureLog([&] {
        a->contentLoaded();
        b->contentLoaded();
        mManager->contentLoaded();
    });
    EXPECT_NE(log.find("contains itself"), std::string::npos) << log;
    EXPECT_EQ(static_cast<RenderAVLayer*>(a->layer("self"))->avSource(), nullptr);
    // a shows b, so b's layer showing a closes the loop and is refused.
    EXPECT_NE(static_cast<RenderAVLayer*>(a->layer("toB"))->avSource(), nullptr);
    EXPECT_EQ(static_cast<RenderAVLayer*>(b->layer("toA"))->avSource(), nullptr);
    // The frame draws and ends.
    drawAndRead();
}

// Fills its own target with opaque blue, whatever it is given.
class BlueEffect : public RenderEffect {
public:
    explicit BlueEffect(RenderLayer* layer) : RenderEffect(layer) {}
    std::string matchName() const override { return "test/blue"; }
    void drawSelf(GLTexture, const TimeUnit&) override {
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
};

// An adjustment layer with a rectangular mask changes the inside; inverted, the outside.
TEST_F(CompDrawTest, AdjustmentLayerMaskAndItsInverse) {
    RenderEffectManager::registerEffect(
        "test/blue", [](RenderLayer* layer) -> RenderEffect* { return new BlueEffect(layer); },
        [](RenderEffect*, RenderLayer* layer) -> RenderEffect* { return new BlueEffect(layer); });
    const std::array<uint8_t, 4> red{255, 0, 0, 255};
    const std::array<uint8_t, 4> blue{0, 0, 255, 255};
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverted" : "plain");
        SetUp();
        textureSource("red", columns([&](int) { return red; }));
        const std::string rect =
            "[[{\"lines\": "
            "[[[3.75,1.75],[12.25,1.75]],[[12.25,1.75],[12.25,6.25]],[[12.25,6.25],[3.75,6.25]],[[3.75,6.25],[3.75,1."
            "75]]]}]]";
        load(mManager.get(), R"({"layers": [{"type": 1, "source": "red", "range": [0, 10]},
            {"type": 512, "uuid": "adj", "range": [0, 10], "effects": [{"name": "test/blue"}], "mask": )" +
                                 rect + "}]}");
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        auto* adjustment = static_cast<RenderAVLayer*>(mManager->layer("adj"));
        ASSERT_NE(adjustment->mask(), nullptr);
        adjustment->setMaskShapeInverse(inverse);
        const std::vector<uint8_t> drawn = drawAndRead();
        // The painter insets an anti-aliased fill by half a pixel; the outline's quarter-pixel
        // margins keep every pixel centre clearly inside or outside.
        std::vector<uint8_t> expected;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
                const auto& c = inside != inverse ? blue : red;
                expected.insert(expected.end(), c.begin(), c.end());
            }
        }
        EXPECT_LE(maxDiff(drawn, expected), 2);
        TearDown();
    }
    SetUp();
}

int g_drawCalls = 0;
PFNGLDRAWARRAYSPROC g_drawArrays = nullptr;
PFNGLDRAWELEMENTSPROC g_drawElements = nullptr;
std::atomic<bool> g_running{true};
bool g_stopNext = false;
int g_drawCallsAtStop = -1;
int g_partsDrawn = 0;

// A part of an effect drawn as a pass of its own, as a blur's or a glow's passes are.
class PartPass : public RenderPass {
public:
    explicit PartPass(PassOwner* owner) : RenderPass(owner, false, 0, 0) {}
    void drawSelf(GLTexture, const TimeUnit&) override { ++g_partsDrawn; }
};

// Stops the job while it draws (as a cancel from another thread does, once g_stopNext is set),
// then draws its second part.
class StoppingEffect : public RenderEffect {
public:
    explicit StoppingEffect(RenderLayer* layer) : RenderEffect(layer), mPart(layer) {}
    std::string matchName() const override { return "test/stop"; }
    void drawSelf(GLTexture texture, const TimeUnit& time) override {
        if (g_stopNext) {
            g_running = false;
            g_drawCallsAtStop = g_drawCalls;
        }
        mPart.draw(texture, time);
    }

private:
    PartPass mPart;
};

// A job stopped while its frame draws (an export cancelled) draws nothing more of the frame,
// which it will not use: not the rest of the effect at work, the effects after it, its layer,
// the layers above nor the output pass. Every draw call is counted.
TEST_F(CompDrawTest, StoppedJobDrawsNothingAfterTheStop) {
    RenderEffectManager::registerEffect(
        "test/stop", [](RenderLayer* layer) -> RenderEffect* { return new StoppingEffect(layer); },
        [](RenderEffect*, RenderLayer* layer) -> RenderEffect* { return new StoppingEffect(layer); });
    textureSource("lower", kLower);
    textureSource("upper", kUpper);
    load(mManager.get(), R"({"layers": [
        {"type": 1, "source": "lower", "range": [0, 10],
         "effects": [{"name": "test/stop"}, {"name": "ADBE Gaussian Blur 2", "data": 2}]},
        {"type": 1, "source": "upper", "range": [0, 10], "transform": {"t": 0.5},
         "effects": [{"name": "ADBE Gaussian Blur 2", "data": 2}]}]})");
    mManager->contentLoaded();
    OpenGLSuite* gl = Driver::GL();
    g_drawArrays = gl->glDrawArrays;
    g_drawElements = gl->glDrawElements;
    gl->glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
        ++g_drawCalls;
        g_drawArrays(mode, first, count);
    };
    gl->glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
        ++g_drawCalls;
        g_drawElements(mode, count, type, indices);
    };
    mManager->getRenderSettings()->setRunningFlag(&g_running);
    // Running: every part and layer draws.
    drawAndRead();
    EXPECT_EQ(g_partsDrawn, 1);
    const int whole = g_drawCalls;
    EXPECT_GT(whole, 3);
    // Stopped in the lower layer's first effect.
    g_drawCalls = 0;
    g_partsDrawn = 0;
    g_stopNext = true;
    mManager->draw(GLTexture(), TimeUnit(int64_t{1}, 25.0));
    g_stopNext = false;
    mManager->getRenderSettings()->setRunningFlag(nullptr);
    gl->glDrawArrays = g_drawArrays;
    gl->glDrawElements = g_drawElements;
    EXPECT_GE(g_drawCallsAtStop, 0);
    EXPECT_EQ(g_partsDrawn, 0);
    EXPECT_EQ(g_drawCalls, g_drawCallsAtStop);
    // Not stopped any more, the manager draws its frames whole again.
    g_running = true;
    drawAndRead();
    EXPECT_EQ(g_partsDrawn, 1);
}

// A composition that lays its content only while it draws: its content version tells when that
// content changed.
class LaidWhileDrawnComp : public RenderComp {
public:
    using RenderComp::RenderComp;
    void draw(GLTexture texture, const TimeUnit& time) override {
        ++draws;
        RenderComp::draw(texture, time);
    }
    uint64_t contentVersion() const override { return version; }
    int draws = 0;
    uint64_t version = 1;
};

TEST_F(CompDrawTest, AHeldPictureIsDrawnAgainWhenTheContentVersionChanges) {
    // Registered with the manager, which deletes it.
    LaidWhileDrawnComp& comp = *new LaidWhileDrawnComp(mManager.get(), kW, kH, 10, "laid-while-drawn");
    comp.setFrameRate(25.0);
    ASSERT_TRUE(comp.setCurrentCompTime(TimeUnit(int64_t{3}, 25.0)));
    comp.drawUnlessHeld(true);
    EXPECT_EQ(comp.draws, 1);
    // The same time, nothing changed: the picture is kept.
    comp.drawUnlessHeld(false);
    EXPECT_EQ(comp.draws, 1);
    comp.version = 2;
    comp.drawUnlessHeld(false);
    EXPECT_EQ(comp.draws, 2) << "a changed content at the same time";
    comp.drawUnlessHeld(false);
    EXPECT_EQ(comp.draws, 2);
    comp.drawUnlessHeld(true);
    EXPECT_EQ(comp.draws, 3) << "a time moved on";
}

}  // namespace
