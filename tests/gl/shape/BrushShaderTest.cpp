// The generated brush shaders on the real GL context: every feature set builds, and each paint
// formula is checked pixel by pixel against the same formula evaluated on the CPU.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/math/Mat4.h"
#include "gl/shape/Brush.h"
#include "gl/shape/BrushShader.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

constexpr int kW = 64;
constexpr int kH = 32;

struct Rgba {
    float r, g, b, a;
};

// CPU counterpart of GLSL smoothstep. The edges must differ, or the division has a zero divisor.
// With edges 0 and 0.3, x = 0.075 gives t = 0.25 and a result of 0.15625, while x = 0.15 gives
// exactly 0.5.
float smoothstep01(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Rgba mix(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Parameters a test gives the shader, as the shape painter would.
struct Params {
    std::vector<float> colors;  // rgba per colour
    // One entry per colour; paint() sends the size of this vector to the shader as the number of
    // stops to walk.
    std::vector<float> stops;
    // Its meaning depends on the style: end point of a linear gradient, focal point of a
    // multi-stop radial one, tile size of an image pattern. The default equals what Brush reports
    // for styles without an extent.
    Vec2 extent{-1, -1};
    Vec2 point{0, 0};
    float radius = 0;
    float strokeMult = 1;
    Mat4 paintMat;
    float flip = 1;
    GLuint texture = 0;
    // u of the anti-aliasing coordinate at the left and right canvas edges.
    float uLeft = 0.5f, uRight = 0.5f;
};

// Fixture that renders into a small offscreen texture. SetUp calls the base class first and
// TearDown calls it last, so the GL objects here are created and deleted within the base fixture's
// lifetime. The framebuffer stays bound for the whole test, which paint() relies on.
class BrushShaderTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        mTarget = kytest::makeTextureRGBA(kW, kH);
        glGenFramebuffers(1, &mFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTarget, 0);
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 0);
        // Cleared once per test and not between paints, so a test that paints several times
        // depends on the quad covering the whole canvas.
        glClear(GL_COLOR_BUFFER_BIT);
        glGenBuffers(1, &mVbo);
    }
    void TearDown() override {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &mVbo);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mFbo);
        glDeleteTextures(1, &mTarget);
        kytest::GLTest::TearDown();
    }

    // Draws the whole canvas with the shader; returns the pixels, rows bottom-up.
    std::vector<uint8_t> paint(int features, const Params& p) {
        BrushShader shader(features);
        shader.useProgram();
        EXPECT_NE(shader.program(), 0u);
        Mat4 projection;
        // Puts the origin in the middle of the canvas with y pointing down, whereas the quad's
        // corners run from (0, 0) to (kW, kH). The quad fills the canvas only once the vertex
        // stage shifts it by half the canvas size.
        projection.setOrtho(-kW / 2.0f, kW / 2.0f, kH / 2.0f, -kH / 2.0f, -1, 100);
        shader.setUniformMatrix4f("umvp", projection.elements, 1);
        shader.setUniform2f("viewPort", static_cast<float>(kW), static_cast<float>(kH));
        if (!p.colors.empty()) shader.setUniform4fv("ucolors", p.colors.data(), static_cast<int>(p.colors.size() / 4));
        if (!p.stops.empty()) shader.setUniform1fv("ucolorStops", p.stops.data(), static_cast<int>(p.stops.size()));
        shader.setUniformMatrix4f("paintMat", p.paintMat.elements, 1);
        // Read by the shader as three vec3, which the line breaks here do not show: (extent.x,
        // extent.y, strokeMult), (0, point.x, point.y) and (radius, stop count, 1). Moving a value
        // changes which component the shader sees.
        const float frag[9] = {p.extent.x, p.extent.y, p.strokeMult, 0,
                               p.point.x,  p.point.y,  p.radius,     static_cast<float>(p.stops.size()),
                               1.0f};
        shader.setUniform3fv("ufrag", frag, 3);
        shader.setUniform1f("flip_tex", p.flip);
        shader.setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(p.texture), 0);
        const float l = p.uLeft, r = p.uRight;
        // Two triangles with six floats per vertex: position x, y, z, then u, 1, 1. That gives the
        // stride of 24 bytes and the offset of 12 for the second attribute below.
        const float quad[] = {0,  0, 0, l, 1, 1, kW, 0,  0, r, 1, 1, 0, kH, 0, l, 1, 1,
                              kW, 0, 0, r, 1, 1, kW, kH, 0, r, 1, 1, 0, kH, 0, l, 1, 1};
        glBindBuffer(GL_ARRAY_BUFFER, mVbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        shader.unuseProgram();
        return kytest::readFramebufferRGBA(mFbo, 0, 0, kW, kH);
    }

    // Compares every pixel with expected(x, y) given at the pixel centre in top-left canvas
    // coordinates.
    void expectPixels(const std::vector<uint8_t>& pixels, const std::function<Rgba(float, float)>& expected,
                      int tolerance = 2) {
        int bad = 0;
        for (int row = 0; row < kH && bad < 5; ++row) {
            for (int x = 0; x < kW && bad < 5; ++x) {
                // Row 0 of the pixels read back is the bottom of the canvas, so y is turned over:
                // row 0 gives cy = 31.5 and row 31 gives 0.5.
                const float cx = x + 0.5f, cy = kH - 1 - row + 0.5f;
                const Rgba e = expected(cx, cy);
                const uint8_t* px = &pixels[(row * kW + x) * 4];
                const float want[4] = {e.r, e.g, e.b, e.a};
                for (int c = 0; c < 4; ++c) {
                    // Converts to the 8-bit value a framebuffer channel would hold, for instance
                    // 0.2 to 51, so the tolerance counts steps of 1/255.
                    const int w = static_cast<int>(std::lround(std::clamp(want[c], 0.0f, 1.0f) * 255.0f));
                    if (std::abs(px[c] - w) > tolerance) {
                        ADD_FAILURE() << "pixel (" << x << ", " << cy - 0.5f << ") channel " << c << ": " << int(px[c])
                                      << " want " << w;
                        ++bad;
                        // One wrong channel is enough to count the pixel. The loops stop at five
                        // bad pixels so that a wholly wrong image does not flood the log.
                        break;
                    }
                }
            }
        }
    }

    GLuint mTarget = 0;
    GLuint mFbo = 0;
    GLuint mVbo = 0;
};

TEST_F(BrushShaderTest, EveryFeatureSetBuilds) {
    const int sets[] = {0x10, 0x300, 0x602, 0x604, 0x608, 0xA20, 0xA40, 0xA80, 0x1000};
    for (int features : sets) {
        for (int aa : {0, 1}) {
            // The stencil-only set is not combined with the anti-aliasing bit; the remaining sets
            // are built both with and without it.
            if (features == 0x10 && aa) continue;
            BrushShader shader(features | aa);
            EXPECT_EQ(shader.features(), features | aa);
            shader.buildShader();
            EXPECT_NE(shader.program(), 0u) << std::hex << (features | aa);
            if (shader.program() == 0) shader.print();
            // The attribute locations are fixed for the shared vertex layout ("atcoord" is only
            // live when the stroke mask reads it).
            EXPECT_EQ(glGetAttribLocation(shader.program(), "avertex"), 0);
            if (aa) {
                EXPECT_EQ(glGetAttribLocation(shader.program(), "atcoord"), 1);
            }
        }
    }
    std::unique_ptr<BrushShader> created(BrushShader::create(0x300));
    EXPECT_EQ(created->features(), 0x300);
}

TEST_F(BrushShaderTest, StencilOnlyWritesOpaqueWhite) {
    const auto pixels = paint(0x10, Params());
    expectPixels(
        pixels,
        [](float, float) {
            // The output is a constant, so no rounding is allowed for and the tolerance is 0.
            return Rgba{1, 1, 1, 1};
        },
        0);
}

TEST_F(BrushShaderTest, SolidColourIgnoresItsOwnAlphaWithoutAntiAliasing) {
    Params p;
    p.colors = {0.2f, 0.4f, 0.6f, 0.5f};
    p.stops = {0};
    // The colour's alpha of 0.5 must not appear: without the anti-aliasing bit the shader writes
    // the separate alpha factor, which paint() sets to 1.
    expectPixels(paint(0x300, p), [](float, float) { return Rgba{0.2f, 0.4f, 0.6f, 1.0f}; });
}

TEST_F(BrushShaderTest, AntiAliasedAlphaFollowsTheStrokeMask) {
    Params p;
    p.colors = {1, 0, 0, 0.8f};
    p.stops = {0};
    p.strokeMult = 3;
    p.uLeft = 0;
    p.uRight = 1;
    expectPixels(paint(0x301, p), [&](float x, float) {
        const float u = x / kW;
        // The mask rises from zero at both edges and is cut off at 1. With a multiplier of 3 it is
        // full for u between 1/6 and 5/6, roughly x = 10.7 to 53.3, and the colour's alpha of 0.8
        // scales the result.
        const float mask = std::min(1.0f, (1.0f - std::abs(u * 2 - 1)) * 3.0f);
        return Rgba{1, 0, 0, 0.8f * mask};
    });
}

TEST_F(BrushShaderTest, TwoColourLinearGradientFollowsTheSmoothRamp) {
    const Rgba c0{1, 0, 0, 1}, c1{0, 0, 1, 1};
    Params p;
    p.colors = {c0.r, c0.g, c0.b, c0.a, c1.r, c1.g, c1.b, c1.a};
    p.stops = {0, 1};
    p.point = {8, 4};     // start
    p.extent = {56, 20};  // end
    expectPixels(paint(0x602, p), [&](float x, float y) {
        const float rx = 8 - 56.0f, ry = 4 - 20.0f;
        const float rl = std::hypot(rx, ry);
        // Projects the vector from the pixel to the start onto the gradient axis. Midway, at (32,
        // 12), this is about 25.3 of a length of 50.6, so the ramp is at 0.5. Because of the
        // absolute value, pixels behind the start mirror the ramp instead of holding the first
        // colour.
        const float dist = std::abs(((8 - x) * rx + (4 - y) * ry) / rl);
        Rgba c = mix(c0, c1, smoothstep01(0, 1, dist / rl));
        c.a = 1;
        return c;
    });
}

TEST_F(BrushShaderTest, RadialAndSweepGradients) {
    const Rgba c0{0, 1, 0, 1}, c1{1, 0, 1, 1};
    Params p;
    p.colors = {c0.r, c0.g, c0.b, c0.a, c1.r, c1.g, c1.b, c1.a};
    p.stops = {0, 1};
    p.point = {20, 12};
    p.radius = 30;
    expectPixels(paint(0x604, p),
                 [&](float x, float y) { return mix(c0, c1, smoothstep01(0, 1, std::hypot(x - 20, y - 12) / 30.0f)); });
    expectPixels(
        paint(0x608, p),
        [&](float x, float y) {
            float index = std::atan2(y - 12, x - 20) * 0.15915494309f;
            // Wraps the angle, measured in turns, into 0..1: a quarter turn backwards is -0.25 and
            // becomes 0.75. Unlike the two-colour linear and radial cases, the sweep blends
            // without smoothing.
            index -= std::floor(index);
            return mix(c0, c1, std::clamp(index, 0.0f, 1.0f));
        },
        3);
}

TEST_F(BrushShaderTest, MultiStopGradientsWalkTheStops) {
    const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    Params p;
    p.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    p.stops = {0, 0.3f, 1};
    p.point = {0, 0};
    p.extent = {kW, 0};
    // Applies the ramps in stop order. A ramp contributes nothing before its first stop and
    // replaces the colour completely after its second, so a single one is active at a time. For t
    // = 0.65 the first is finished and the second is halfway, giving equal parts of green and
    // blue.
    const auto walk = [&](float t) {
        Rgba c = red;
        c = mix(c, green, smoothstep01(0, 0.3f, t));
        return mix(c, blue, smoothstep01(0.3f, 1, t));
    };
    expectPixels(paint(0xA20, p), [&](float x, float) { return walk(x / kW); });

    // Radial with the focal point at the centre: the parameter is the distance over the radius.
    p.point = {32, 16};
    p.extent = {32.001f, 16};
    p.radius = 40;
    expectPixels(
        paint(0xA40, p),
        [&](float x, float y) {
            const float fx = 32.001f - x, fy = 16 - y;
            const float len = std::hypot(fx, fy);
            // Exact circle intersection from the focal point towards the pixel.
            const float fdx = 0.001f, fdy = 0;
            const float dnx = -fy / len, dny = fx / len;
            // Distance of the circle's centre from the ray through focal point and pixel. The next
            // line turns it into the distance from the focal point to the circle along that ray.
            // With the focal point almost central this is close to 40, so a pixel 20 away gets t
            // of about 0.5. Pixel centres never coincide with the focal point, so len is not zero.
            const float ctl = fdx * dnx + fdy * dny;
            const float cut = std::sqrt(40 * 40 - ctl * ctl) + (fdx * fx + fdy * fy) / len;
            return walk(std::min(1.0f, len / cut));
        },
        3);

    p.point = {32, 16};
    expectPixels(
        paint(0xA80, p),
        [&](float x, float y) {
            float index = std::atan2(y - 16, x - 32) * 0.15915494309f;
            return walk(std::clamp(index - std::floor(index), 0.0f, 1.0f));
        },
        3);
}

TEST_F(BrushShaderTest, ImagePatternRepeatsAtItsExtentAndHonoursFlip) {
    // A 4 x 4 texture of distinct colours, rows bottom-up.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) {
        texels[i * 4 + 0] = static_cast<uint8_t>(i * 16);
        texels[i * 4 + 1] = static_cast<uint8_t>(255 - i * 16);
        texels[i * 4 + 2] = static_cast<uint8_t>((i % 4) * 60);
        texels[i * 4 + 3] = 255;
    }
    const GLuint texture = kytest::makeTextureRGBA(4, 4, texels.data());
    Params p;
    p.extent = {4, 4};
    p.texture = texture;
    for (float flip : {1.0f, -1.0f}) {
        p.flip = flip;
        const auto pixels = paint(0x1000, p);
        int bad = 0;
        for (int row = 0; row < kH && bad < 5; ++row) {
            for (int x = 0; x < kW && bad < 5; ++x) {
                // Canvas rows come back bottom-up like the texture's, so an unflipped texture
                // tiles row for row; a flipped one is mirrored within each tile.
                const int texRow = flip > 0 ? row % 4 : 3 - row % 4;
                const uint8_t* want = &texels[(texRow * 4 + x % 4) * 4];
                const uint8_t* got = &pixels[(row * kW + x) * 4];
                for (int c = 0; c < 4; ++c) {
                    if (std::abs(got[c] - want[c]) > 1) {
                        ADD_FAILURE() << "flip " << flip << " pixel " << x << "," << row;
                        ++bad;
                        break;
                    }
                }
            }
        }
    }
    // The fixture does not know this texture, so the test deletes it, after the last draw that
    // samples it.
    glDeleteTextures(1, &texture);
}

}  // namespace
