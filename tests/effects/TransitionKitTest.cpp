// The transition kit: its digit table against bc, the jitter steps and their interpolation, the
// two ends of a transition (outgoing alone, incoming alone), the hue pulse against a CPU YIQ
// rotation, the jitter at frequency 0, the three edge handlings, one program per edge handling
// kept across frames, and the incoming layer's source times.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/transition/PiDigits.h"
#include "effects/transition/TransitionKit.h"
#include "gl/GLShader.h"
#include "render/RenderManager.h"
#include "source/ImageLoader.h"

using namespace Orrin::Core;

namespace {

using Picture = std::vector<uint8_t>;

constexpr int kW = 64;
constexpr int kH = 48;

// Parameter-list records: index, type (3 two floats, 5 float, 6 colour, 9 text, 10 integer) and
// the JSON value (a list over frames when frames > 1).
struct Param {
    int index;
    int type;
    std::string value;
    int frames = 1;
};

std::string kitJson(const std::vector<Param>& params) {
    std::string data;
    for (const Param& p : params) {
        if (!data.empty()) data += ", ";
        data += R"({"param_index": )" + std::to_string(p.index) + R"(, "type": )" + std::to_string(p.type) +
                R"(, "frames": )" + std::to_string(p.frames) + R"(, "value": )" + p.value + "}";
    }
    return R"({"name": "WY_Transition_Kit", "original_size": [)" + std::to_string(kW) + ", " + std::to_string(kH) +
           R"(], "data": [)" + data + "]}";
}

// Four flat patches of saturated colours, opaque.
Picture patches() {
    const std::array<std::array<uint8_t, 3>, 4> colours{{{200, 40, 40}, {40, 180, 60}, {30, 60, 220}, {220, 200, 50}}};
    Picture rgba;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto& c = colours[(y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    }
    return rgba;
}

// Every pixel its own colour: red along x, green along y, blue from both; opaque.
Picture gradient() {
    Picture rgba;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5),
                                     static_cast<uint8_t>((x * 7 + y * 3) % 256), 255});
        }
    }
    return rgba;
}

// The hue turn of the colour process in double precision: YIQ, the hue angle less turn, back to
// RGB; neutral tint, saturation, brightness and contrast.
Picture turnHue(const Picture& in, double turn) {
    Picture out(in.size());
    for (size_t i = 0; i < in.size(); i += 4) {
        const double r = in[i] / 255.0, g = in[i + 1] / 255.0, b = in[i + 2] / 255.0;
        const double Y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double I = 0.595716 * r - 0.274453 * g - 0.321263 * b;
        const double Q = 0.211456 * r - 0.522591 * g + 0.31135 * b;
        const double hue = std::atan2(Q, I) - turn;
        const double chroma = std::hypot(I, Q);
        const double i2 = chroma * std::cos(hue), q2 = chroma * std::sin(hue);
        const double rgb[3] = {Y + 0.9563 * i2 + 0.6210 * q2, Y - 0.2721 * i2 - 0.6474 * q2,
                               Y - 1.1070 * i2 + 1.7046 * q2};
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
        out[i + 3] = in[i + 3];
    }
    return out;
}

// The step values as the digit table gives them: six digits from position
// floor(sin(k degrees) x 10000) (0 when negative).
float stepValue(const std::string& digits, uint32_t k, float amplitude) {
    const float product = std::sin(static_cast<float>(k) * 0.017453292f) * 10000.0f;
    const size_t start = product > 0.0f ? static_cast<size_t>(product) : 0;
    const double v = std::stod(digits.substr(start, 6));
    return static_cast<float>((v / 1e6 - 0.5) * 2.0 * amplitude);
}

// The digits of pi by bc: Machin's formula in whole numbers scaled by 10^10040, which bc works
// out in seconds.
std::string bcDigits() {
    kytest::TempDir dir;
    const std::string program = dir.file("machin.bc");
    EXPECT_TRUE(kytest::writeText(program, R"(define c(x, u) {
  auto s, t, n, k, q
  q = x * x
  t = u / x
  s = t
  k = 1
  n = 1
  while (t != 0) {
    t = t / q
    k = k + 2
    n = -n
    s = s + n * (t / k)
  }
  return s
}
u = 10^10040
4 * (4 * c(5, u) - c(239, u))
)"));
    std::string out;
    EXPECT_EQ(kytest::runCommand("BC_LINE_LENGTH=0 bc -q '" + program + "' </dev/null", &out), 0);
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c < '0' || c > '9'; }), out.end());
    return out;
}

// The same digits from bc's own arc tangent at the scale that gives them; minutes of work, so
// run by hand (--gtest_also_run_disabled_tests).
std::string bcArcTangentDigits() {
    std::string out;
    EXPECT_EQ(kytest::runCommand("echo 'scale=10030; 4*a(1)' | bc -l", &out), 0);
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '.' || c == '\\' || c == '\n'; }),
              out.end());
    return out;
}

class TransitionKitTest : public kytest::LayerEffectTest {
protected:
    // Layer "T" (hidden) shows next, layer "L" shows own and carries the kit of params; the
    // render's first frame made (and with it the transparent picture).
    TransitionKit* kitOn(const Picture& own, const Picture& next, const std::vector<Param>& params, int ratio = 100) {
        makeAt(kW, kH, ratio);
        linearSource("next", next, kW, kH);
        linearSource("pic", own, kW, kH);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "T", "source": "next", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10], "effects": [)" +
                   kitJson(params) + "]}]}");
        drawFrame(0);
        RenderLayer* layer = mManager->layer("L");
        return layer != nullptr ? dynamic_cast<TransitionKit*>(layer->getEffectByIndex(0)) : nullptr;
    }
};

TEST(TransitionKitDigitsTest, TableIsTheFirstDigitsOfPiAsBcGivesThem) {
    KY_REQUIRE_TOOLS("bc");
    const std::string digits = bcDigits();
    ASSERT_GE(digits.size(), PiDigits::kCount);
    EXPECT_EQ(std::string(PiDigits::kText), digits.substr(0, PiDigits::kCount));
    EXPECT_EQ(std::string(PiDigits::kText).size(), size_t{10021});
}

TEST(TransitionKitDigitsTest, DISABLED_TableIsWhatBcArcTangentGivesAtScale10030) {
    KY_REQUIRE_TOOLS("bc");
    const std::string digits = bcArcTangentDigits();
    ASSERT_GE(digits.size(), PiDigits::kCount);
    EXPECT_EQ(std::string(PiDigits::kText), digits.substr(0, PiDigits::kCount));
}

TEST(TransitionKitJitterTest, StepsReadSixDigitsWhereTheSineOfTheirNumberPoints) {
    const std::string digits = PiDigits::kText;
    float out[2] = {};
    TransitionKit::GetDstValueForIndex(0, out, 1, 10.0f);
    EXPECT_NEAR(out[0], -3.71682f, 1e-5f);
    // Two values of step n are values 2n and 2n + 1 of the single series.
    for (uint32_t n : {0u, 1u, 7u, 89u, 90u, 179u, 180u, 359u, 1000u, 123456u}) {
        TransitionKit::GetDstValueForIndex(n, out, 2, 4.0f);
        EXPECT_NEAR(out[0], stepValue(digits, 2 * n, 4.0f), 1e-5f) << n;
        EXPECT_NEAR(out[1], stepValue(digits, 2 * n + 1, 4.0f), 1e-5f) << n;
        float single = 0.0f;
        TransitionKit::GetDstValueForIndex(2 * n + 1, &single, 1, 4.0f);
        EXPECT_EQ(single, out[1]) << n;
    }
    // Every value lies in [-amplitude, amplitude).
    for (uint32_t k = 0; k < 720; ++k) {
        TransitionKit::GetDstValueForIndex(k, out, 1, 1.0f);
        EXPECT_GE(out[0], -1.0f);
        EXPECT_LT(out[0], 1.0f);
    }
}

TEST(TransitionKitJitterTest, ResultsHoldAtWholeStepsAndMixBetweenThem) {
    float step[3] = {};
    for (uint32_t n = 0; n < 3; ++n) TransitionKit::GetDstValueForIndex(n, &step[n], 1, 2.0f);
    struct Case {
        float seconds;
        float frequency;
        float expected;
    } cases[] = {
        {0.0f, 5.0f, step[0]},
        {3.7f, 0.0f, step[0]},
        {0.25f, 4.0f, step[1]},
        {0.3f, 5.0f, 0.5f * (step[1] + step[2])},
        {0.125f, 2.0f, 0.75f * step[0] + 0.25f * step[1]},
        {-2.0f, 0.0f, step[0]},
    };
    for (const Case& c : cases) {
        float out = 0.0f;
        TransitionKit::GetResultForFrame(c.seconds, &out, 1, 2.0f, c.frequency);
        EXPECT_NEAR(out, c.expected, 1e-5f) << c.seconds << " s at " << c.frequency;
    }
    // Far steps stay finite.
    float far = 0.0f;
    TransitionKit::GetResultForFrame(1.0e30f, &far, 1, 2.0f, 1.0e4f);
    EXPECT_TRUE(std::isfinite(far));

    struct Progress {
        float p;
        TransitionKit::ActionMode mode;
        float expected;
    } progress[] = {
        {0.0f, TransitionKit::ActionOutAndBack, 0.0f}, {0.25f, TransitionKit::ActionOutAndBack, 0.5f},
        {0.5f, TransitionKit::ActionOutAndBack, 1.0f}, {1.0f, TransitionKit::ActionOutAndBack, 0.0f},
        {0.3f, TransitionKit::ActionOneWay, 0.3f},     {1.0f, static_cast<TransitionKit::ActionMode>(7), 1.0f},
    };
    for (const Progress& c : progress) EXPECT_FLOAT_EQ(TransitionKit::ActionProgress(c.p, c.mode), c.expected);
}

TEST_F(TransitionKitTest, ProgressZeroShowsTheOutgoingPictureWhateverTheMove) {
    const Picture own = gradient();
    TransitionKit* kit = kitOn(own, patches(),
                               {{1, 9, R"("T")"},
                                {3, 5, "0"},
                                {5, 3, "[32, 24]"},
                                {6, 5, "30"},
                                {7, 5, "-20"},
                                {9, 5, "50"},
                                {12, 5, "40"},
                                {16, 5, "6"},
                                {19, 5, "3"},
                                {23, 5, "40"},
                                {29, 5, "50"},
                                {30, 5, "25"}});
    ASSERT_NE(kit, nullptr);
    const Picture out = drawAlone(kit, own, kW, kH);
    EXPECT_LE(kytest::maxChannelDifference(out, own), 1);
}

TEST_F(TransitionKitTest, ProgressOneOneWayWithoutJitterShowsTheIncomingPictureAtRest) {
    // Incoming from layer T, and from the own layer's source before effects (not the picture that
    // reaches the effect).
    const Picture next = patches();
    for (const char* target : {R"("T")", R"("L")"}) {
        const Picture own = gradient();
        TransitionKit* kit = kitOn(own, next,
                                   {{1, 9, target},
                                    {3, 5, "100"},
                                    {5, 3, "[32, 24]"},
                                    {6, 5, "30"},
                                    {7, 5, "-20"},
                                    {8, 10, "2"},
                                    {9, 5, "50"},
                                    {10, 5, "-25"},
                                    {11, 10, "2"},
                                    {12, 5, "40"},
                                    {13, 10, "2"}});
        ASSERT_NE(kit, nullptr);
        const Picture expected = std::string(target) == R"("T")" ? next : own;
        const Picture out = drawAlone(kit, Picture(own.size(), 90), kW, kH);
        EXPECT_LE(kytest::maxChannelDifference(out, expected), 1) << target;
    }
}

TEST_F(TransitionKitTest, OwnAdjustmentLayerShowsTheIncomingPictureItself) {
    const Picture input = patches();
    makeAt(kW, kH, 100);
    linearSource("pic", gradient(), kW, kH);
    loadLayers(R"({"layers": [{"type": 513, "uuid": "A", "source": "pic", "range": [0, 10], "effects": [)" +
               kitJson({{1, 9, R"("A")"}, {3, 5, "100"}, {5, 3, "[32, 24]"}, {8, 10, "2"}}) + "]}]}");
    drawFrame(0);
    RenderLayer* layer = mManager->layer("A");
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->isAdjustmentLayer());
    auto* kit = dynamic_cast<TransitionKit*>(layer->getEffectByIndex(0));
    ASSERT_NE(kit, nullptr);
    EXPECT_LE(kytest::maxChannelDifference(drawAlone(kit, input, kW, kH), input), 1);
}

TEST_F(TransitionKitTest, HueTurnsByHalfATurnHalfWayAndNotAtTheEnds) {
    const Picture flat = patches();
    struct Case {
        const char* progress;
        double turn;
    } cases[] = {{"50", M_PI}, {"0", 0.0}, {"100", 0.0}, {"25", M_PI / 2.0}};
    for (const Case& c : cases) {
        // The same picture on both sides, nothing moving: only the colour pulse shows.
        TransitionKit* kit =
            kitOn(flat, flat, {{1, 9, R"("T")"}, {3, 5, c.progress}, {5, 3, "[32, 24]"}, {30, 5, "50"}});
        ASSERT_NE(kit, nullptr);
        const Picture out = drawAlone(kit, flat, kW, kH);
        EXPECT_LE(kytest::maxChannelDifference(out, turnHue(flat, c.turn)), 2) << c.progress;
    }
}

TEST_F(TransitionKitTest, JitterAtFrequencyZeroStaysAtStepZero) {
    for (int ratio : {100, 50}) {
        TransitionKit* kit = kitOn(
            patches(), patches(), {{3, 5, "50"}, {5, 3, "[32, 24]"}, {16, 5, "10"}, {17, 5, "4"}, {20, 5, "1"}}, ratio);
        ASSERT_NE(kit, nullptr);
        drawAlone(kit, patches(), kW, kH);
        // 10 template pixels of an authored width equal to the layer's, at the resolution ratio.
        const float x = -0.371682f * 10.0f * ratio / 100.0f;
        EXPECT_NEAR(kit->shakePositionValue().x, x, 1e-4f) << ratio;
        EXPECT_EQ(kit->shakePositionValue().y, kit->shakePositionValue().x) << ratio;
        EXPECT_NEAR(kit->shakeRotationValue(), -0.371682f * 4.0f, 1e-4f) << ratio;
    }
}

TEST_F(TransitionKitTest, EdgeHandlingLeavesEmptyRepeatsOrMirrorsTheMovedPicture) {
    // Half-way out and back with a move of half the width and no incoming layer: the outgoing
    // picture, moved 32 pixels right, mixed half and half with transparent black.
    const Picture own = gradient();
    struct Case {
        const char* menu;
        int (*column)(int x);
    } cases[] = {
        {"1", [](int x) { return x < kW / 2 ? -1 : x - kW / 2; }},
        {"2", [](int x) { return x < kW / 2 ? x + kW / 2 : x - kW / 2; }},
        {"3", [](int x) { return x < kW / 2 ? kW / 2 - 1 - x : x - kW / 2; }},
    };
    for (const Case& c : cases) {
        TransitionKit* kit = kitOn(own, own, {{2, 10, c.menu}, {3, 5, "50"}, {5, 3, "[32, 24]"}, {6, 5, "50"}});
        ASSERT_NE(kit, nullptr);
        const Picture out = drawAlone(kit, own, kW, kH);
        Picture expected(out.size(), 0);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int from = c.column(x);
                if (from < 0) continue;
                for (int k = 0; k < 4; ++k) {
                    expected[(static_cast<size_t>(y) * kW + x) * 4 + k] =
                        static_cast<uint8_t>(std::lround(own[(static_cast<size_t>(y) * kW + from) * 4 + k] * 0.5));
                }
            }
        }
        EXPECT_LE(kytest::maxChannelDifference(out, expected), 1) << "menu " << c.menu;
        EXPECT_EQ(kit->layerMode(), std::stoi(c.menu) - 1);
    }
}

TEST_F(TransitionKitTest, EachEdgeHandlingBuildsItsProgramOnceAcrossFrames) {
    TransitionKit* kit = kitOn(patches(), patches(), {{2, 10, "[1, 2, 1, 3]", 4}, {3, 5, "50"}});
    ASSERT_NE(kit, nullptr);
    drawAlone(kit, patches(), kW, kH, 0);
    drawAlone(kit, patches(), kW, kH, 1);
    const GLShader* plain = kit->shaderFor(0);
    const GLShader* tiled = kit->shaderFor(1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(tiled, nullptr);
    const uint32_t plainProgram = plain->program();
    const uint32_t tiledProgram = tiled->program();
    EXPECT_NE(plainProgram, 0u);
    EXPECT_NE(tiledProgram, 0u);
    drawAlone(kit, patches(), kW, kH, 2);
    drawAlone(kit, patches(), kW, kH, 3);
    EXPECT_EQ(kit->layerMode(), 2);
    EXPECT_EQ(kit->shaderFor(0), plain);
    EXPECT_EQ(kit->shaderFor(1), tiled);
    EXPECT_EQ(plain->program(), plainProgram);
    EXPECT_EQ(tiled->program(), tiledProgram);
    kit->unprepare();
    EXPECT_EQ(kit->shaderFor(0), nullptr);
}

TEST_F(TransitionKitTest, SourceTimesComeFromTheIncomingLayerOnly) {
    kytest::TempDir dir;
    const std::string png = dir.file("next.png");
    const Picture grey(8 * 8 * 4, 128);
    makeAt(kW, kH, 100);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(grey.data(), 8, 8, 32, png));
    ASSERT_EQ(mManager->createAVFileSource(png, "next", 0.0, ""), "next");
    ASSERT_EQ(mManager->createAVFileSource(png, "own", 0.0, ""), "own");
    // Two kits naming each other's layer: each asks for the other's source once, and no more.
    loadLayers(R"({"layers": [
        {"type": 1, "uuid": "T", "source": "next", "range": [0, 10],
         "effects": [)" +
               kitJson({{1, 9, R"("L")"}}) + R"(]},
        {"type": 1, "uuid": "L", "source": "own", "range": [0, 10],
         "effects": [)" +
               kitJson({{1, 9, R"("T")"}}) + R"(]},
        {"type": 1, "uuid": "S", "source": "own", "range": [0, 10],
         "effects": [)" +
               kitJson({{1, 9, R"("S")"}}) + "]}]}");
    auto kitOf = [&](const char* id) { return mManager->layer(id)->getEffectByIndex(0); };
    std::map<std::string, std::vector<double>> times;
    kitOf("L")->generateSourceTime(TimeUnit(int64_t{3}, 25.0), times);
    EXPECT_EQ(times.count("next"), 1u);
    EXPECT_EQ(times.count("own"), 0u);
    times.clear();
    kitOf("T")->generateSourceTime(TimeUnit(int64_t{3}, 25.0), times);
    EXPECT_EQ(times.count("own"), 1u);
    EXPECT_EQ(times.count("next"), 0u);
    // Its own layer's source is scheduled by the layer itself.
    times.clear();
    kitOf("S")->generateSourceTime(TimeUnit(int64_t{3}, 25.0), times);
    EXPECT_TRUE(times.empty());
}

}  // namespace
