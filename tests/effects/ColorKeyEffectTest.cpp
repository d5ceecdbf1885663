/*
 * Checks the chroma key and the multiple colour key by drawing flat pictures through them and
 * comparing the pixels read back with a model computed on the CPU. The fixture gives each test a
 * render manager and an 8 x 8 layer; its keyed helper uploads a picture, draws it and returns the
 * centre pixel, which is held against fixed values or against modelKey. Other tests cover setter
 * ranges, values read from JSON by frame, the render targets kept for thinning and feathering,
 * copying through the registry, and a layer that runs a blur before the key. Effects draw with GL
 * objects, so tests that draw call unprepare on them before the fixture takes the layer and
 * manager down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/key/ChromaKeyEffect.h"
#include "effects/key/MultipleColorKeyEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using Rgba = std::array<uint8_t, 4>;

Color colorOf(const Rgba& c) { return Color(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f); }

// The key written out from its definition, for a flat picture (where the five-tap distance equals
// the pixel's own): chroma distance, alpha factor and spill factor with exponent 1.5.
Rgba modelKey(const Rgba& pixel, const std::vector<Color>& keys, float similarity, float smoothness, float spill) {
    // Maps a colour to its Cb and Cr, both scaled to 0..1. The r, g and b weights of each row sum
    // to zero, so every grey lands on the neutral point 0.501961 (128 / 255) whatever its
    // brightness, and only hue and saturation separate a pixel from a key.
    auto chroma = [](const Color& c) {
        return std::array<double, 2>{-0.100644 * c.r - 0.338572 * c.g + 0.439216 * c.b + 0.501961,
                                     0.439216 * c.r - 0.398942 * c.g - 0.040274 * c.b + 0.501961};
    };
    const Color p = colorOf(pixel);
    const auto cp = chroma(p);
    // Starts beyond any possible chroma distance, so the first key replaces it. With an empty key
    // list it stays this large, both factors clamp to 1 and the pixel comes back unchanged.
    double distance = 1e9;
    for (const Color& key : keys) {
        // The nearest key decides: for 60,200,120 the distances are about 0.308 to green and 0.555
        // to blue, so only green counts.
        const auto ck = chroma(key);
        distance = std::min(distance, std::hypot(cp[0] - ck[0], cp[1] - ck[1]));
    }
    // Similarity is in thousandths of a chroma unit. Alpha and spill share this base, so a pixel
    // within the similarity radius gets a negative base and both factors become 0.
    const double base = distance - similarity / 1000.0;
    // Smoothness is the width of the alpha ramp and must not be 0 here, since 0 / 0 would pass
    // through the clamp as NaN. For 40,220,80 against green with 150 and 70 the distance is about
    // 0.202, the base 0.052 and the alpha 0.74 to the power 1.5, about 0.64.
    const double alpha = std::pow(std::clamp(base / (smoothness / 1000.0), 0.0, 1.0), 1.5);
    // Spill has its own ramp, usually wider than the alpha one, so a pixel can be fully opaque and
    // still lose colour: 90,180,90 against green has a base of about 0.189, which gives alpha 1
    // but a spill factor of only about 0.5 at a spill of 300.
    const double s = std::pow(std::clamp(base / (spill / 1000.0), 0.0, 1.0), 1.5);
    // The weights sum to 1, so a neutral pixel equals its own grey and the spill mix cannot change
    // it. That is why white can be expected back exactly.
    const double grey = std::clamp(0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b, 0.0, 1.0);
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return {byte(grey * (1 - s) + p.r * s), byte(grey * (1 - s) + p.g * s), byte(grey * (1 - s) + p.b * s),
            byte(p.a * alpha)};
}

// Holds the layer that the effects under test are attached to. The layer has to be sized before a
// draw, and tests that need another size or manager reset or replace it themselves.
class ColorKeyEffectTest : public kytest::RenderManagerTest {
protected:
    static constexpr int kSize = 8;

    void SetUp() override {
        kytest::RenderManagerTest::SetUp();
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().reset(Vec2i(kSize, kSize));
    }
    void TearDown() override {
        // The layer was built on the manager's pointer, so it goes before the base class takes the
        // manager down.
        mLayer.reset();
        kytest::RenderManagerTest::TearDown();
    }
    // The effect's output for a flat picture of one colour: its centre pixel.
    Rgba keyed(RenderEffect& effect, const Rgba& color, int64_t frame = 0) {
        const auto pixels = kytest::solidRGBA(kSize, kSize, color);
        const GLuint texture = kytest::engineTexture(kSize, kSize, pixels);
        effect.draw(GLTexture(texture, false), TimeUnit(frame, 25.0));
        const auto out = kytest::readTextureRGBA(effect.getOutputTexture().id, kSize, kSize);
        glDeleteTextures(1, &texture);
        // Row 4, column 4 of the 8 x 8 read-back, byte 144. The centre stays clear of the
        // picture's edges, where neighbouring taps could differ.
        const size_t at = static_cast<size_t>((kSize / 2 * kSize + kSize / 2) * 4);
        return {out[at], out[at + 1], out[at + 2], out[at + 3]};
    }
    static void expectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& what) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
    }

    std::unique_ptr<RenderLayer> mLayer;
};

TEST_F(ColorKeyEffectTest, KeyChromaMatchesFfmpegBt709) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::vector<Rgba> colors = {{0, 255, 0, 255},     {0, 0, 255, 255},    {255, 0, 0, 255},
                                      {255, 255, 255, 255}, {0, 0, 0, 255},      {128, 128, 128, 255},
                                      {255, 128, 0, 255},   {51, 102, 204, 255}, {20, 200, 90, 255}};
    kytest::TempDir dir;
    std::vector<uint8_t> rgb;
    // Copies three of the four bytes, because the rgb24 input has no alpha.
    for (const Rgba& c : colors) rgb.insert(rgb.end(), c.begin(), c.begin() + 3);
    ASSERT_TRUE(kytest::writeBytes(dir.file("in.rgb"), rgb.data(), rgb.size()));
    const int n = static_cast<int>(colors.size());
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(n) + "x1 -i '" +
                           dir.file("in.rgb") + "' -vf scale=out_color_matrix=bt709,format=yuv444p -f rawvideo '" +
                           dir.file("out.yuv") + "'"),
        0);
    // The picture is n x 1 in 4:4:4, so the file is three planes of n bytes: Y, then Cb from n,
    // then Cr from 2n. Subsampled chroma would blend neighbouring colours and break the comparison
    // by index.
    const auto yuv = kytest::readBytes(dir.file("out.yuv"));
    ASSERT_EQ(yuv.size(), static_cast<size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
        ChromaKeyEffect key(mLayer.get());
        key.setKeyColor(colorOf(colors[static_cast<size_t>(i)]));
        EXPECT_NEAR(key.chromaKey().x * 255.0f, yuv[static_cast<size_t>(n + i)], 1.0f) << "Cb of colour " << i;
        EXPECT_NEAR(key.chromaKey().y * 255.0f, yuv[static_cast<size_t>(2 * n + i)], 1.0f) << "Cr of colour " << i;
    }
    // A new effect already keys pure green. Its pair follows from the chroma weights: 0.501961 -
    // 0.338572 = 0.163389 and 0.501961 - 0.398942 = 0.103019.
    ChromaKeyEffect green(mLayer.get());
    EXPECT_NEAR(green.chromaKey().x, 0.163389f, 1e-5f);
    EXPECT_NEAR(green.chromaKey().y, 0.103019f, 1e-5f);
}

TEST_F(ColorKeyEffectTest, ChromaKeyRemovesTheKeyAndGreysItsSpill) {
    const std::vector<Rgba> pixels = {{0, 255, 0, 255},   {255, 255, 255, 255}, {0, 0, 255, 255},
                                      {255, 0, 0, 255},   {60, 200, 60, 255},   {90, 180, 90, 255},
                                      {40, 220, 80, 255}, {110, 160, 110, 200}};
    ChromaKeyEffect key(mLayer.get());
    EXPECT_EQ(keyed(key, {0, 255, 0, 255})[3], 0);
    expectNear(keyed(key, {255, 255, 255, 255}), {255, 255, 255, 255}, 0, "white");
    for (const Rgba& p : pixels) {
        // The model gets 150, 70 and 300 because the effect has had no setter called and runs on
        // its defaults. The picked pixels cover removed, partly transparent, spill-reduced and
        // untouched results, and the last one checks that a source alpha of 200 carries through.
        expectNear(keyed(key, p), modelKey(p, {Color(0, 1, 0, 1)}, 150, 70, 300), 2,
                   "pixel " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
    }
    // Blue key: now blue goes and green stays.
    key.setKeyColor(Color(0, 0, 1, 1));
    EXPECT_EQ(keyed(key, {0, 0, 255, 255})[3], 0);
    EXPECT_EQ(keyed(key, {0, 255, 0, 255})[3], 255);
    key.unprepare();
}

TEST_F(ColorKeyEffectTest, MultipleKeyRemovesEveryKeyColour) {
    MultipleColorKeyEffect key(mLayer.get());
    key.setKeyColor({Color(0, 1, 0, 1), Color(0, 0, 1, 1)});
    EXPECT_EQ(keyed(key, {0, 255, 0, 255})[3], 0);
    EXPECT_EQ(keyed(key, {0, 0, 255, 255})[3], 0);
    expectNear(keyed(key, {255, 255, 255, 255}), {255, 255, 255, 255}, 0, "white");
    expectNear(keyed(key, {255, 0, 0, 255}), {255, 0, 0, 255}, 0, "red");
    const Rgba between = {60, 200, 120, 255};
    expectNear(keyed(key, between), modelKey(between, {Color(0, 1, 0, 1), Color(0, 0, 1, 1)}, 150, 70, 300), 2,
               "between");
    // Four colours: only three key; one colour again leaves the other pairs unused.
    key.setKeyColor({Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), Color(1, 1, 1, 1)});
    EXPECT_EQ(key.keyColors().size(), 3u);
    // White is the fourth colour in the list, so it would come out with alpha 0 if it were used as
    // a key.
    EXPECT_EQ(keyed(key, {255, 255, 255, 255})[3], 255);
    key.setKeyColor({Color(1, 0, 0, 1)});
    // Chroma values stay roughly within 0..1, so a pair at 9,9 is too far away to be the nearest
    // key for any pixel. This is how unused slots are kept from keying.
    EXPECT_EQ(key.chromaKeys()[1], Vec2(9, 9));
    EXPECT_EQ(key.chromaKeys()[2], Vec2(9, 9));
    EXPECT_EQ(keyed(key, {0, 255, 0, 255})[3], 255);
    // No key colour at all keys nothing.
    key.setKeyColor({});
    expectNear(keyed(key, {0, 255, 0, 255}), {0, 255, 0, 255}, 0, "no key");
    EXPECT_EQ(key.matchName(), "WY_MULTIPLE_COLOR_KEY");
    MultipleColorKeyEffect copy(key);
    EXPECT_EQ(copy.matchName(), "WY_MULTIPLE_COLOR_KEY");
    key.unprepare();
}

TEST_F(ColorKeyEffectTest, SettersClampAsDocumented) {
    struct Case {
        float in;
        float similarity, smoothness, spill, thin;
    };
    // Similarity, smoothness and spill are held to 1..1000, edge thin and feather to 0..10. An
    // input of 25 therefore passes the first three unchanged but stops at 10 for the other two.
    const std::vector<Case> cases = {{0.0f, 1, 1, 1, 0},
                                     {-3.0f, 1, 1, 1, 0},
                                     {5.0f, 5, 5, 5, 5},
                                     {25.0f, 25, 25, 25, 10},
                                     {5000.0f, 1000, 1000, 1000, 10}};
    ChromaKeyEffect chroma(mLayer.get());
    MultipleColorKeyEffect multiple(mLayer.get());
    for (const Case& c : cases) {
        chroma.setSimilarity(c.in), chroma.setSmoothness(c.in), chroma.setSpillReduce(c.in), chroma.setEdgeThin(c.in);
        chroma.setEdgeFeather(static_cast<int>(c.in));
        multiple.setSimilarity(c.in), multiple.setSmoothness(c.in), multiple.setSpillReduce(c.in);
        multiple.setEdgeThin(c.in), multiple.setEdgeFeather(static_cast<int>(c.in));
        for (const auto& [similarity, smoothness, spill, thin, feather] :
             {std::array<float, 5>{chroma.similarity(), chroma.smoothness(), chroma.spillReduce(), chroma.edgeThin(),
                                   chroma.edgeFeather()},
              std::array<float, 5>{multiple.similarity(), multiple.smoothness(), multiple.spillReduce(),
                                   multiple.edgeThin(), multiple.edgeFeather()}}) {
            EXPECT_EQ(similarity, c.similarity) << c.in;
            EXPECT_EQ(smoothness, c.smoothness) << c.in;
            EXPECT_EQ(spill, c.spill) << c.in;
            EXPECT_EQ(thin, c.thin) << c.in;
            EXPECT_EQ(feather, c.thin) << c.in;
        }
    }
    // The independent form starts from other defaults, and its smoothness of 0 lies below the
    // minimum of 1 that the setter enforces.
    MultipleColorKeyEffect tool(mManager.get(), true);
    EXPECT_EQ(tool.similarity(), 10.0f);
    EXPECT_EQ(tool.smoothness(), 0.0f);
}

TEST_F(ColorKeyEffectTest, ZeroSmoothnessAndSpillFromTheListStayDefined) {
    // List values are used as they stand: similarity, smoothness and spill of 0 put a pure key
    // pixel exactly on the edge (0 / 0 without the floor on the divisors).
    const auto doc = kytest::json(R"({"data": [
        {"param_index": 2, "type": 5, "frames": 1, "value": 0},
        {"param_index": 3, "type": 5, "frames": 1, "value": 0},
        {"param_index": 4, "type": 5, "frames": 1, "value": 0}]})");
    ChromaKeyEffect key(mLayer.get());
    key.loadFromJson(doc, mConfig.get());
    const Rgba green = keyed(key, {0, 255, 0, 255});
    // The list value bypasses the setter's minimum of 1, so the shader really does receive 0.
    EXPECT_EQ(key.smoothness(), 0.0f);
    // The distance is 0, so alpha and spill are both 0 and the colour turns fully grey: 0.7152 *
    // 255 is about 182. The alpha is 0 but the colour bytes are still written, and a NaN would
    // show up in them.
    expectNear(green, {182, 182, 182, 0}, 1, "green on the edge");
    expectNear(keyed(key, {255, 255, 255, 255}), {255, 255, 255, 255}, 0, "white");
    // The independent multiple key starts with smoothness and spill 0.
    MultipleColorKeyEffect tool(mManager.get(), true);
    // This effect has no layer to take a size from, so it must be given one before it draws.
    tool.setWidth(kSize);
    tool.setHeight(kSize);
    EXPECT_EQ(keyed(tool, {0, 255, 0, 255})[3], 0);
    expectNear(keyed(tool, {255, 255, 255, 255}), {255, 255, 255, 255}, 0, "white through the tool");
    key.unprepare();
    tool.unprepare();
}

TEST_F(ColorKeyEffectTest, ParametersFollowFramesAndShortRecordsAreRefused) {
    kytest::TempDir dir;
    auto folder = kytest::templateWithData(
        dir, {{"key.json", R"([{"param_index": 1, "type": 6, "frames": 1, "value": [0, 0, 1, 1]}])"}});
    // The file exists and holds a valid red key, so following the path out of the template folder
    // would show as red, distinct from the blue of key.json and the default green.
    kytest::writeText(dir.file("outside.json"),
                      R"([{"param_index": 1, "type": 6, "frames": 1, "value": [1, 0, 0, 1]}])");
    {
        const auto doc = kytest::json(R"({"name": "WY_Chroma_Key", "data": [
            {"param_index": 1, "type": 6, "frames": 2, "start_frame": 0, "value": [[0, 0, 1, 1], [1, 0, 0, 1]]},
            {"param_index": 2, "type": 5, "frames": 2, "start_frame": 0, "value": [200, 250]},
            {"param_index": 5, "type": 5, "frames": 1, "value": 4},
            {"param_index": 6, "type": 5, "frames": 1, "value": 2}]})");
        ChromaKeyEffect key(mLayer.get());
        EXPECT_TRUE(kytest::captureLog([&] { key.loadFromJson(doc, mConfig.get()); }).empty());
        key.prepareForFrame(TimeUnit(int64_t(0), 25.0));
        EXPECT_EQ(key.keyColor(), Color(0, 0, 1, 1));
        EXPECT_EQ(key.similarity(), 200.0f);
        EXPECT_EQ(key.thinWidth(), 4.0f);
        // Frame 7 is past the two listed values, so the last one holds.
        key.prepareForFrame(TimeUnit(int64_t(7), 25.0));
        EXPECT_EQ(key.keyColor(), Color(1, 0, 0, 1));
        EXPECT_EQ(key.similarity(), 250.0f);
        // A copy follows the same values.
        ChromaKeyEffect copy(key);
        // The copy was taken while the original stood at frame 7. Getting blue at frame 0 shows
        // that it carries the whole list and not just the current values.
        copy.prepareForFrame(TimeUnit(int64_t(0), 25.0));
        EXPECT_EQ(copy.keyColor(), Color(0, 0, 1, 1));
        EXPECT_EQ(copy.matchName(), "WY_Chroma_Key");
    }
    struct Case {
        std::string data;
        Color color;  // the key colour after frame 0
        bool logs;
    };
    const std::vector<Case> cases = {
        {"\"key.json\"", Color(0, 0, 1, 1), false},
        {"\"../outside.json\"", Color(0, 1, 0, 1), true},
        {R"([{"param_index": 1, "type": 6, "frames": 1, "value": [0, 0]}])", Color(0, 1, 0, 1), true},
        {R"([{"param_index": 1, "type": 5, "frames": 1, "value": 0.5}])", Color(0, 1, 0, 1), true},
        {R"([{"param_index": 1, "type": 6, "frames": 2, "value": [[0, 0, 1, 1], [0, "1", 0, 1]]}])", Color(0, 1, 0, 1),
         true},
        {R"([{"param_index": 1, "type": 6, "value": [0, 0, 1, 1]}])", Color(0, 1, 0, 1), true},
        {R"([{"param_index": 2, "type": 9, "frames": 1, "value": "wide"}])", Color(0, 1, 0, 1), true},
    };
    for (const Case& c : cases) {
        ChromaKeyEffect key(mLayer.get());
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { key.loadFromJson(doc, folder.get()); });
        key.prepareForFrame(TimeUnit(int64_t(0), 25.0));
        EXPECT_EQ(key.keyColor(), c.color) << c.data;
        // No accepted case sets similarity, so it must remain at the default 150. For the last
        // case, which targets similarity with a bad record, this is the check that matters.
        EXPECT_EQ(key.similarity(), 150.0f) << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
    }
}

TEST_F(ColorKeyEffectTest, EdgeThinAndFeatherUseTargetsOnlyWhenNeeded) {
    makeManager(64, 32, 50);
    // The layer is built again so that it belongs to the manager just made. The third argument,
    // 50, halves sizes: the 16 x 16 layer is drawn at 8 x 8, which matches what keyed reads back.
    mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
    mLayer->layerSizeExtendData().reset(Vec2i(2 * kSize, 2 * kSize));
    ChromaKeyEffect key(mLayer.get());
    key.setEdgeThin(0.1f);  // 0.05 after the ratio: no erosion
    keyed(key, {0, 255, 0, 255});
    EXPECT_EQ(key.passes().keyTarget(), nullptr);
    key.setEdgeThin(2.0f);  // 1 output pixel, straight into the destination
    keyed(key, {255, 255, 255, 255});
    EXPECT_EQ(key.thinWidth(), 1.0f);
    ASSERT_NE(key.passes().keyTarget(), nullptr);
    EXPECT_EQ(key.passes().edgeTarget(), nullptr);
    key.setEdgeFeather(4);  // 2 output pixels: the fresh feather keeps radius 4
    expectNear(keyed(key, {255, 255, 255, 255}), {255, 255, 255, 255}, 0, "thin and feather");
    ASSERT_NE(key.passes().edgeTarget(), nullptr);
    ASSERT_NE(key.passes().blurRender(), nullptr);
    EXPECT_EQ(key.passes().blurRender()->sampleRadius(), 4);
    key.setEdgeFeather(6);
    keyed(key, {255, 255, 255, 255});
    key.setEdgeFeather(4);
    keyed(key, {255, 255, 255, 255});
    // The feather is 4 here as it was above, yet the radius read is 6. It depends on the sequence
    // of draws and not on the current feather alone, so these draws must keep their order.
    EXPECT_EQ(key.passes().blurRender()->sampleRadius(), 6);
    // A changed canvas makes the targets again at the new size.
    mLayer->layerSizeExtendData().reset(Vec2i(4 * kSize, 4 * kSize));
    keyed(key, {255, 255, 255, 255});
    // The layer is now 32 wide and the ratio of 0.5 gives 16. Only the target's size is checked
    // after this draw.
    EXPECT_EQ(key.passes().keyTarget()->width(), 2 * kSize);
    key.setEdgeThin(0.0f);
    key.setEdgeFeather(0);
    keyed(key, {255, 255, 255, 255});
    // Targets are dropped once neither edge step needs them, not merely left unused.
    EXPECT_EQ(key.passes().keyTarget(), nullptr);
    EXPECT_EQ(key.passes().edgeTarget(), nullptr);
    key.unprepare();
}

TEST_F(ColorKeyEffectTest, ErosionThinsAKeyedBorder) {
    // A white square on green: after the key its border pixels lose alpha under erosion.
    constexpr int n = 16;
    auto pixels = kytest::solidRGBA(n, n, {0, 255, 0, 255});
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * n + x) * 4)];
            p[0] = p[1] = p[2] = 255;
        }
    }
    mLayer->layerSizeExtendData().reset(Vec2i(n, n));
    ChromaKeyEffect key(mLayer.get());
    // Captures the effect by reference, so the same call gives the result before and after the
    // edge setting changes.
    auto alphaAt = [&](int x, int y) {
        const GLuint texture = kytest::engineTexture(n, n, pixels);
        key.draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        const auto out = kytest::readTextureRGBA(key.getOutputTexture().id, n, n);
        glDeleteTextures(1, &texture);
        return out[static_cast<size_t>((y * n + x) * 4 + 3)];
    };
    EXPECT_GT(alphaAt(5, 8), 200);
    EXPECT_EQ(alphaAt(8, 8), 255);
    key.setEdgeThin(2.0f);
    // Column 5 is the second column of the square, which starts at 4, so a thinning of 2 reaches
    // the keyed green at column 3. The point 8,8 is at least four pixels from any green and keeps
    // its full alpha.
    EXPECT_LT(alphaAt(5, 8), 60);
    EXPECT_EQ(alphaAt(8, 8), 255);
    key.unprepare();
}

TEST_F(ColorKeyEffectTest, RegistryCreatesAndClonesTheChromaKey) {
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect("WY_Chroma_Key", mLayer.get()));
    auto* key = dynamic_cast<ChromaKeyEffect*>(effect.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->matchName(), "WY_Chroma_Key");
    key->setSimilarity(300.0f);
    // Declared before the copy so that it is destroyed after it, since the copy keeps a pointer to
    // this layer as its parent.
    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(key, &other));
    auto* copied = dynamic_cast<ChromaKeyEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->similarity(), 300.0f);
    EXPECT_EQ(copied->parent(), &other);
}

}  // namespace

namespace {

TEST_F(ColorKeyEffectTest, TemplateLayerChainsTheBlurAndTheKey) {
    const auto doc = kytest::json(R"({"effects": [
        {"name": "ADBE Gaussian Blur 2", "data": 3},
        {"name": "WY_Chroma_Key", "data": [{"param_index": 2, "type": 5, "frames": 1, "value": 100}]}]})");
    RenderLayer layer(mManager.get(), 0, false);
    layer.loadFromJson(doc, mConfig.get());
    ASSERT_EQ(layer.numEffects(), 2u);
    ASSERT_NE(dynamic_cast<ChromaKeyEffect*>(layer.getEffectByName("WY_Chroma_Key")), nullptr);
    // The blur was listed under its "ADBE" name but is found under the "WY" one, so lookups must
    // use the latter.
    ASSERT_NE(layer.getEffectByName("WY_Gaussian_Blur"), nullptr);
    layer.layerSizeExtendData().reset(Vec2i(kSize, kSize));
    for (const auto& [input, alpha] : {std::pair<Rgba, int>{{0, 255, 0, 255}, 0}, {{255, 255, 255, 255}, 255}}) {
        const GLuint texture = kytest::engineTexture(kSize, kSize, kytest::solidRGBA(kSize, kSize, input));
        layer.draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        const auto out = kytest::readTextureRGBA(layer.getOutputTexture().id, kSize, kSize);
        ASSERT_EQ(out.size(), static_cast<size_t>(kSize * kSize * 4));
        // Starts at byte 3 and steps by 4 to visit the alpha of every pixel. The input is flat, so
        // the blur before the key must not make the borders differ from the centre.
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], alpha) << "pixel " << i / 4;
        glDeleteTextures(1, &texture);
    }
    EXPECT_EQ(dynamic_cast<ChromaKeyEffect*>(layer.getEffectByName("WY_Chroma_Key"))->similarity(), 100.0f);
    layer.unprepare();
}

}  // namespace
