// The blend-mode library: names, texts, and every mode's GLSL run on Mesa against a reference
// written from the formulas.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "foundation/CoreLog.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"
#include "gl/blend/BlendReference.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using blendref::reference;
using blendref::RGB;
using blendref::vividLightf;

// ---- Inputs: 8-bit colours, so that the shader sees exactly the values the reference uses ----

struct Pair {
    std::array<uint8_t, 3> base;
    std::array<uint8_t, 3> blend;
};

// Builds 12 * 12 = 144 grid pairs and five special ones. The index steps 7 and 5 share no factor
// with 12, and the other channels are only shifted, so in each channel every base value meets
// every blend value. For i = 1 and j = 1 the pair is base (1, 100, 160) and blend (1, 128, 128).
std::vector<Pair> inputs() {
    // 127 and 128 lie just below and just above one half (0.498 and 0.502), where formulas that
    // branch at 0.5 change sides.
    const uint8_t v[] = {0, 1, 32, 64, 100, 127, 128, 160, 200, 230, 254, 255};
    // Has to equal the number of values in v, since the indices below are wrapped by it.
    constexpr int n = 12;
    std::vector<Pair> pairs;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            pairs.push_back({{v[i], v[(i + 3) % n], v[(i * 7) % n]}, {v[j], v[(j + 5) % n], v[(j * 5 + 1) % n]}});
        }
    }
    // Greys, black and white on either side, and equal colours.
    pairs.push_back({{200, 40, 90}, {100, 100, 100}});
    pairs.push_back({{200, 40, 90}, {0, 0, 0}});
    pairs.push_back({{10, 240, 90}, {255, 255, 255}});
    pairs.push_back({{77, 77, 77}, {200, 30, 60}});
    pairs.push_back({{90, 180, 30}, {90, 180, 30}});
    return pairs;
}

float unit(uint8_t v) { return static_cast<float>(v) / 255.0f; }

// Each pair is drawn as one point, its colours passed as vertex attributes: exact floats reach the
// mode function (8-bit texture sampling may round on a software rasteriser).
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec3 baseIn;\n"
    "attribute vec3 blendIn;\n"
    "varying vec3 baseColor;\n"
    "varying vec3 blendColor;\n"
    "void main() {\n"
    "    baseColor = baseIn;\n"
    "    blendColor = blendIn;\n"
    "    gl_PointSize = 1.0;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// The mode's text goes between the varyings and main(), so it must define the function called here
// and bring no main() of its own. Alpha is the constant 1, so a pixel that was drawn reads back
// with 255 in its fourth byte.
std::string fragmentFor(const std::string& defines, const std::string& function) {
    return "varying vec3 baseColor;\n"
           "varying vec3 blendColor;\n" +
           defines + "void main() { gl_FragColor = vec4(" + function + "(baseColor, blendColor), 1.0); }\n";
}

// Evaluates a mode function on chosen colours: run() draws pair k as a point on pixel k of a
// one-row texture and reads the row back, so the four bytes from k * 4 on belong to pair k.
class BlendModesGLTest : public kytest::GLTest {
protected:
    // Runs the mode's GLSL over the pairs; returns RGBA bytes per pair, empty when the shader failed.
    std::vector<uint8_t> run(const std::string& defines, const std::string& function, const std::vector<Pair>& pairs) {
        const int n = static_cast<int>(pairs.size());
        std::vector<float> positions, base, blend;
        for (int k = 0; k < n; ++k) {
            // Puts the point on the centre of pixel k. With n = 4 and k = 1, x is 3 / 4 - 1 =
            // -0.25, which the viewport maps to 1.5, the middle of pixel 1. A y of 0 is the middle
            // of the single row.
            positions.insert(positions.end(),
                             {(2.0f * static_cast<float>(k) + 1.0f) / static_cast<float>(n) - 1.0f, 0.0f});
            for (int c = 0; c < 3; ++c) {
                base.push_back(unit(pairs[static_cast<size_t>(k)].base[static_cast<size_t>(c)]));
                blend.push_back(unit(pairs[static_cast<size_t>(k)].blend[static_cast<size_t>(c)]));
            }
        }
        GLuint target = kytest::makeTextureRGBA(n, 1);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, n, 1);
        // Cleared to zero, alpha included, so a point that missed its pixel cannot pass for a
        // drawn one where the tests expect 255 in all four bytes.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        std::vector<uint8_t> out;
        GLShader shader(kVertex, fragmentFor(defines, function));
        // Registered before useProgram(), because GL applies attribute bindings only when a
        // program is linked.
        shader.addAttributeBinding("position", 0);
        shader.useProgram();
        // Program 0 means the shader did not build. Then out stays empty, which callers detect by
        // its size, and the clean-up below still runs.
        if (shader.program() != 0) {
            // The calls take no element count, so the arrays can only be read when drawing: the
            // three vectors must stay alive and unchanged until glDrawArrays().
            shader.setAttribute2fv("position", positions.data(), 0);
            shader.setAttribute3fv("baseIn", base.data(), 0);
            shader.setAttribute3fv("blendIn", blend.data(), 0);
            glDrawArrays(GL_POINTS, 0, n);
            // Left enabled, the attributes would still refer to these local vectors after run()
            // has returned.
            for (const char* name : {"position", "baseIn", "blendIn"}) {
                shader.disableVertexAttributeArray(name);
            }
            shader.unuseProgram();
            out = kytest::readFramebufferRGBA(fbo, 0, 0, n, 1);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        return out;
    }
};

TEST_F(BlendModesGLTest, EveryModeCompilesAndMatchesItsFormula) {
    const auto pairs = inputs();
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        const auto m = static_cast<BlendMode>(mode);
        SCOPED_TRACE(BlendModes::GetBlendDisplayName(m));
        const auto out = run(BlendModes::GetBlendDefineStr(m), BlendModes::GetBlendName(m), pairs);
        // Stops the test before the loop below would index an empty result. Being fatal, it also
        // leaves the remaining modes unchecked.
        ASSERT_EQ(out.size(), pairs.size() * 4) << "shader of mode " << mode << " did not build";
        for (size_t k = 0; k < pairs.size(); ++k) {
            const RGB b{unit(pairs[k].base[0]), unit(pairs[k].base[1]), unit(pairs[k].base[2])};
            const RGB s{unit(pairs[k].blend[0]), unit(pairs[k].blend[1]), unit(pairs[k].blend[2])};
            const RGB expected = reference(mode, b, s);
            for (int c = 0; c < 3; ++c) {
                const int got = out[k * 4 + static_cast<size_t>(c)];
                if (mode == BlendModeHardMix) {
                    // Only 0 or 1; the threshold itself is not compared where it is a rounding away.
                    ASSERT_TRUE(got == 0 || got == 255) << got;
                    if (std::fabs(vividLightf(b[static_cast<size_t>(c)], s[static_cast<size_t>(c)]) - 0.5f) < 1e-4f) {
                        continue;
                    }
                }
                // The 8-bit target clamps what the shader writes, so the reference is clamped as
                // well: a result of 1.2 is stored as 255, not 306.
                const float want = std::clamp(expected[static_cast<size_t>(c)], 0.0f, 1.0f) * 255.0f;
                // The stored byte is rounded and the wanted value is not, which alone can put them
                // half a step apart. The rest of the tolerance is for differences in the
                // arithmetic.
                EXPECT_NEAR(got, want, 1.01f) << "mode " << mode << " pair " << k << " channel " << c;
            }
        }
    }
}

TEST_F(BlendModesGLTest, ExactEdgesOfDodgeBurnReflectGlowPhoenixAndHue) {
    // Blend channel exactly 1 or 0 whatever the base; equal colours for Phoenix; a grey blend for Hue.
    const std::vector<Pair> ones = {{{0, 100, 255}, {255, 255, 255}}, {{17, 128, 254}, {255, 255, 255}}};
    for (int mode : {BlendModeColorDodge, BlendModeReflect}) {
        for (uint8_t v : run(BlendModes::GetBlendDefineStr(static_cast<BlendMode>(mode)),
                             BlendModes::GetBlendName(static_cast<BlendMode>(mode)), ones)) {
            // Alpha is 255 too, so the loop needs no exception for the fourth byte.
            EXPECT_EQ(v, 255) << mode;
        }
    }
    // Glow swaps the arguments: a base of exactly 1 gives 1.
    std::vector<Pair> glowOnes;
    for (const auto& p : ones) {
        glowOnes.push_back({p.blend, p.base});
    }
    for (uint8_t v : run(BlendModes::GetBlendDefineStr(BlendModeGlow), "BlendGlow", glowOnes)) {
        EXPECT_EQ(v, 255);
    }
    // The mirrored case: the usual Color Burn formula divides by blend, which is zero here, and
    // the result has to be 0 even over a base of 255.
    const std::vector<Pair> zeros = {{{0, 100, 255}, {0, 0, 0}}, {{17, 128, 254}, {0, 0, 0}}};
    const auto burn = run(BlendModes::GetBlendDefineStr(BlendModeColorBurn), "BlendColorBurn", zeros);
    ASSERT_EQ(burn.size(), 8u);
    for (size_t i = 0; i < burn.size(); ++i) {
        EXPECT_EQ(burn[i], i % 4 == 3 ? 255 : 0);
    }
    // Phoenix is min - max + 1 in its usual form, so two equal colours give exactly 1 in each
    // channel.
    for (uint8_t v : run(BlendModes::GetBlendDefineStr(BlendModePhoenix), "BlendPhoenix",
                         {{{90, 180, 30}, {90, 180, 30}}, {{0, 255, 7}, {0, 255, 7}}})) {
        EXPECT_EQ(v, 255);
    }
    // Base (200, 40, 90): lightness (200 + 40) / 2 / 255.
    const auto hue = run(BlendModes::GetBlendDefineStr(BlendModeHue), "BlendHue", {{{200, 40, 90}, {100, 100, 100}}});
    ASSERT_EQ(hue.size(), 4u);
    // The level may be one step off 120, but the three channels must be identical, since a grey
    // blend has no hue to give.
    EXPECT_NEAR(hue[0], 120, 1);
    EXPECT_EQ(hue[0], hue[1]);
    EXPECT_EQ(hue[1], hue[2]);
}

// Joins the texts of seven modes into one shader, where a function defined twice would stop the
// build. One pair yields four bytes if the shader was built and none otherwise, so the size is all
// that is checked.
TEST_F(BlendModesGLTest, FaceStickerModesCompileTogether) {
    std::string defines;
    for (int mode : {0, 1, 3, 5, 10, 12, 13}) {
        defines += BlendModes::GetBlendDefineStr(static_cast<BlendMode>(mode));
    }
    const auto out = run(defines, "BlendHardLight", {{{10, 20, 30}, {200, 100, 50}}});
    EXPECT_EQ(out.size(), 4u);
}

TEST(BlendModes, NamesAndDisplayNames) {
    // Ordered by mode number, since the loop below uses the mode as the index.
    const char* const display[] = {"Normal",     "Lighten",      "Darken",      "Multiply",     "Average",
                                   "Add",        "Subtract",     "Difference",  "Negation",     "Exclusion",
                                   "Screen",     "Overlay",      "Soft Light",  "Hard Light",   "Color Dodge",
                                   "Color Burn", "Linear Dodge", "Linear Burn", "Linear Light", "Vivid Light",
                                   "Pin Light",  "Hard Mix",     "Reflect",     "Glow",         "Phoenix",
                                   "Hue",        "Saturation",   "Color",       "Luminosity"};
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        const auto m = static_cast<BlendMode>(mode);
        EXPECT_EQ(BlendModes::GetBlendDisplayName(m), display[mode]);
        // An entry's position in the table must equal the mode it carries.
        EXPECT_EQ(StaticBlendNames[mode].mode, mode);
        // The function name is the display name without spaces, after "Blend".
        std::string squeezed = display[mode];
        // remove() moves the kept characters to the front and returns their new end, and erase()
        // cuts off what is left over: "Soft Light" becomes "SoftLight", which gives
        // "BlendSoftLight".
        squeezed.erase(std::remove(squeezed.begin(), squeezed.end(), ' '), squeezed.end());
        EXPECT_EQ(BlendModes::GetBlendName(m), "Blend" + squeezed);
    }
    // The loop works with bare numbers. These lines tie named enumerators to their texts, so a
    // renumbered enum does not go unnoticed.
    EXPECT_EQ(BlendModes::GetBlendName(BlendModeNormal), "BlendNormal");
    EXPECT_EQ(BlendModes::GetBlendName(BlendModeLuminosity), "BlendLuminosity");
    EXPECT_EQ(BlendModes::GetBlendDisplayName(BlendModeSoftLight), "Soft Light");
}

TEST(BlendModes, TextsEndWithTheModeFunction) {
    // Captures return type, name and parameter list. It only matches a definition whose opening
    // brace follows the parameters on the same line, so the GLSL texts have to keep that layout.
    const std::regex definition(R"((vec3|float) (\w+)\(([^)]*)\) \{)");
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        const auto m = static_cast<BlendMode>(mode);
        const std::string text = BlendModes::GetBlendDefineStr(m);
        // Fatal, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        // The text is pasted into shaders that have these parts themselves. The search is for
        // plain substrings, so a longer identifier that contains one of the words fails too.
        EXPECT_EQ(text.find("uniform"), std::string::npos);
        EXPECT_EQ(text.find("precision"), std::string::npos);
        EXPECT_EQ(text.find("main"), std::string::npos);
        // Overwritten at each match, so after the loop they describe the last definition in the
        // text, which has to be the mode's own function.
        std::string lastName, lastSignature, lastType;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), definition); it != std::sregex_iterator(); ++it) {
            lastType = (*it)[1];
            lastName = (*it)[2];
            lastSignature = (*it)[3];
            // rfind() with position 0 can only match at the start, so this picks the float
            // functions whose names begin with "Blend". Those must end in "f" and take one channel
            // of each colour.
            if (lastType == "float" && lastName.rfind("Blend", 0) == 0) {
                EXPECT_EQ(lastName.back(), 'f') << lastName;
                EXPECT_EQ(lastSignature, "float base, float blend") << lastName;
            }
        }
        EXPECT_EQ(lastName, BlendModes::GetBlendName(m));
        EXPECT_EQ(lastType, "vec3");
        EXPECT_EQ(lastSignature, "vec3 base, vec3 blend");
    }
}

TEST(BlendModes, ValuesOutsideTheTable) {
    // The first number past the table, whose last mode is 28. Texts and display names are empty
    // for such a value, while GetBlendName() falls back to "BlendNormal" and logs it.
    const auto outside = static_cast<BlendMode>(29);
    EXPECT_EQ(BlendModes::GetBlendDefineStr(outside), "");
    EXPECT_EQ(BlendModes::GetBlendDisplayName(outside), "");
    EXPECT_EQ(BlendModes::GetBlendDisplayName(static_cast<BlendMode>(-1)), "");
    EXPECT_TRUE(BlendModes::IsValidBlendMode(28));
    EXPECT_FALSE(BlendModes::IsValidBlendMode(29));
    EXPECT_FALSE(BlendModes::IsValidBlendMode(-1));
    EXPECT_EQ(BlendModes::ValidBlendMode(12), BlendModeSoftLight);

    // Starts as something other than the expected BlendModeNormal, so the check below proves that
    // the call set it.
    BlendMode clamped = BlendModeLuminosity;
    std::string name;
    const std::string log = kytest::captureLog([&] {
        clamped = BlendModes::ValidBlendMode(40);
        name = BlendModes::GetBlendName(static_cast<BlendMode>(-3));
    });
    EXPECT_EQ(clamped, BlendModeNormal);
    EXPECT_EQ(name, "BlendNormal");
    EXPECT_NE(log.find("blend mode 40 is out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("blend mode -3 is out of range"), std::string::npos) << log;
}

}  // namespace
