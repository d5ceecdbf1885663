// The composite pass on the real context: placement over the composition, the copy of what lies
// outside the layer, blend modes against the CPU reference, track mattes, the anti-aliased edge of
// rotated layers, the stencil, 3-D, adjustment and depth-peeling paths, and shader rebuilds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "PixelTestUtil.h"
#include "RenderTestUtil.h"
#include "comp/RenderLayer.h"
#include "foundation/TimeUnit.h"
#include "gl/CompositeRenderPass.h"
#include "gl/DeferredClear.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLShader.h"
#include "gl/PictureInTarget.h"
#include "gl/blend/BlendModes.h"
#include "gl/blend/BlendReference.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::pixelAt;
using kytest::Pixels;
using kytest::samePixel;

class CompositeRenderPassTest : public kytest::RenderManagerTest {
protected:
    void TearDown() override {
        mLayer.reset();
        for (GLuint t : mTextures) {
            glDeleteTextures(1, &t);
        }
        for (GLuint r : mRenderbuffers) {
            glDeleteRenderbuffers(1, &r);
        }
        if (mManager != nullptr) {
            while (mManager->frameBufferManager()->popDestination(true) != nullptr) {}
        }
        kytest::RenderManagerTest::TearDown();
    }

    // A composition of width x height holding one layer of the given type flags.
    void makeComp(int width, int height, int64_t type = RenderLayer::kTypeAV) {
        mLayer.reset();
        makeManager(width, height);
        mManager->setCompSize(width, height);
        mLayer = std::make_unique<RenderLayer>(mManager.get(), type, false);
        mWidth = width;
        mHeight = height;
    }
    std::unique_ptr<CompositeRenderPass> makePass(BlendMode mode = BlendModeNormal,
                                                  TrackMatteType matte = TrackMatteNone) {
        auto pass = std::make_unique<CompositeRenderPass>(mLayer.get(), mode, matte, 0, 0, false);
        pass->setProjection(mManager->orthoProjection());
        return pass;
    }
    GLTexture texture(int width, int height, const Pixels& pixels) {
        const GLuint id = kytest::makeTextureRGBA(width, height, pixels.data());
        mTextures.push_back(id);
        return GLTexture(id, false);
    }
    // The composition's write target, filled with fill.
    GLRenderDestination* target(std::array<uint8_t, 4> fill = {0, 0, 0, 0}) {
        GLRenderDestination* destination = mManager->frameBufferManager()->pushDestination(mWidth, mHeight);
        glClearColor(fill[0] / 255.0f, fill[1] / 255.0f, fill[2] / 255.0f, fill[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return destination;
    }
    Pixels finish(GLRenderDestination* destination) {
        Pixels out = kytest::readTextureRGBA(destination->texture(), mWidth, mHeight);
        mManager->frameBufferManager()->popDestination(true);
        return out;
    }
    // Rotation by degrees about the composition centre, in the centred GL frame the pass uses.
    static Mat4 rotatedAboutCentre(float degrees, float layerWidth, float layerHeight, float compWidth,
                                   float compHeight) {
        Mat4 rotation;
        rotation.setZRotation(degrees * 3.14159265f / 180.0f);
        Mat4 centre;
        // The layer quad starts at the composition's top-left corner; move its centre to the
        // composition's centre first.
        centre.setTranslate(compWidth / 2.0f - layerWidth / 2.0f, -(compHeight / 2.0f - layerHeight / 2.0f), 0.0f);
        return rotation * centre;
    }

    // Scaled by scale and turned by degrees about its centre, put on the composition's centre.
    static Mat4 scaledAboutCentre(float scale, float degrees, float layerWidth, float layerHeight, float compWidth,
                                  float compHeight) {
        Mat4 size;
        size.setScale(scale, scale, 1.0f);
        Mat4 rotation;
        rotation.setZRotation(degrees * 3.14159265f / 180.0f);
        Mat4 centre;
        centre.setTranslate(compWidth / 2.0f - layerWidth / 2.0f, -(compHeight / 2.0f - layerHeight / 2.0f), 0.0f);
        return rotation * size * centre;
    }
    // The layer picture of rows top first as a linear texture (whose first row is the bottom one).
    GLTexture layerTexture(int width, int height, const Pixels& rowsDown) {
        Pixels rowsUp;
        for (int y = height - 1; y >= 0; --y) {
            rowsUp.insert(rowsUp.end(), rowsDown.begin() + static_cast<std::ptrdiff_t>(y) * width * 4,
                          rowsDown.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 4);
        }
        const GLTexture made = texture(width, height, rowsUp);
        // Linear, as the sources a layer draws are made.
        glBindTexture(GL_TEXTURE_2D, made.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return made;
    }
    // The layer of rowsDown (w x h) placed as scaledAboutCentre, drawn on a clear target.
    Pixels drawPlaced(CompositeRenderPass& pass, const GLTexture& source, int w, int h, float scale, float degrees) {
        pass.setSourceTexture(source);
        pass.setSourceSize(w, h);
        pass.setTransform(scaledAboutCentre(scale, degrees, float(w), float(h), float(mWidth), float(mHeight)));
        GLRenderDestination* destination = target();
        pass.draw(GLTexture(), mTime);
        return finish(destination);
    }

    std::unique_ptr<RenderLayer> mLayer;
    std::vector<GLuint> mTextures;
    std::vector<GLuint> mRenderbuffers;
    int mWidth = 0;
    int mHeight = 0;
    TimeUnit mTime;
};

// The composition draws y down: read-back row r is the picture's row r from the top, while an
// uploaded layer picture has its top row last. Layer pixel (x, y) shows source row (h - 1 - y).

TEST_F(CompositeRenderPassTest, HalfSizeLayerLeavesThePixelsOutsideItsQuadUntouched) {
    makeComp(32, 32);
    const Pixels previous = kytest::randomRGBA(32, 32, 1, true);
    const Pixels source = kytest::randomRGBA(16, 16, 2, true);
    const GLTexture previousTexture = texture(32, 32, previous);
    auto pass = makePass();
    pass->setSourceTexture(texture(16, 16, source));
    pass->setSourceSize(16, 16);
    EXPECT_FALSE(pass->checkFullScreenDraw());

    const std::array<uint8_t, 4> green = {0, 255, 0, 255};
    for (bool withPrevious : {false, true}) {
        SCOPED_TRACE(withPrevious ? "over a previous texture" : "no previous texture");
        GLRenderDestination* destination = target(green);
        pass->draw(withPrevious ? previousTexture : GLTexture(), mTime);
        const Pixels out = finish(destination);
        int wrong = 0;
        for (int row = 0; row < 32; ++row) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x < 16 && row < 16;
                const uint8_t* got = pixelAt(out, 32, x, row);
                const uint8_t* want = inside         ? pixelAt(source, 16, x, 15 - row)
                                      : withPrevious ? pixelAt(previous, 32, x, row)
                                                     : green.data();
                if (!samePixel(got, want, inside ? 1 : 0)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CompositeRenderPassTest, FullCoverTestWithAQuarterPixelTolerance) {
    makeComp(40, 30);
    auto pass = makePass();
    EXPECT_TRUE(pass->checkFullScreenDraw());
    struct Case {
        float dx;
        float dy;
        bool covers;
    } cases[] = {{0.0f, 0.0f, true}, {0.2f, 0.0f, true}, {0.0f, -0.2f, true}, {2.0f, 0.0f, false}, {0.0f, 1.0f, false}};
    for (const Case& c : cases) {
        Mat4 shift;
        shift.setTranslate(c.dx, c.dy, 0.0f);
        pass->setTransform(shift);
        EXPECT_EQ(pass->checkFullScreenDraw(), c.covers) << c.dx << "," << c.dy;
    }
    Mat4 scale;
    scale.setScale(2.0f, 2.0f, 1.0f);  // larger than the composition: still covers it
    pass->setTransform(scale);
    EXPECT_TRUE(pass->checkFullScreenDraw());

    // Covering the composition, every pixel comes from the composite shader.
    pass->setTransform(Mat4());
    const Pixels source = kytest::randomRGBA(40, 30, 3, true);
    pass->setSourceTexture(texture(40, 30, source));
    GLRenderDestination* destination = target({0, 255, 0, 255});
    pass->draw(texture(40, 30, kytest::solidRGBA(40, 30, {9, 9, 9, 255})), mTime);
    const Pixels out = finish(destination);
    for (int row = 0; row < 30; ++row) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_TRUE(samePixel(pixelAt(out, 40, x, row), pixelAt(source, 40, x, 29 - row), 1)) << x << "," << row;
        }
    }
}

// A target whose clear was put off: a first layer over all of it makes the clear needless (every
// pixel is the layer's, whatever the target held); one over part of it gets the clear first.
TEST_F(CompositeRenderPassTest, DeferredClearIsSkippedOnlyUnderAQuadCoveringTheTarget) {
    makeComp(32, 32);
    const Pixels full = kytest::randomRGBA(32, 32, 4, true);
    const Pixels half = kytest::randomRGBA(16, 16, 5, true);
    const std::array<uint8_t, 4> green = {0, 255, 0, 255};
    for (BlendMode mode : {BlendModeNormal, BlendModeMultiply}) {
        for (bool covering : {true, false}) {
            SCOPED_TRACE(std::string(covering ? "covering" : "half size") + " mode " + std::to_string(int(mode)));
            auto pass = makePass(mode);
            pass->setDrawAsFinal(true);
            const int size = covering ? 32 : 16;
            pass->setSourceTexture(texture(size, size, covering ? full : half));
            pass->setSourceSize(size, size);
            GLRenderDestination* destination = target(green);
            DeferredClear::defer(destination);
            pass->draw(GLTexture(), mTime);
            EXPECT_FALSE(DeferredClear::pending(destination));
            const Pixels out = finish(destination);
            int wrong = 0;
            for (int row = 0; row < 32; ++row) {
                for (int x = 0; x < 32; ++x) {
                    const bool inside = x < size && row < size;
                    const uint8_t transparent[4] = {0, 0, 0, 0};
                    const uint8_t* want = !inside    ? transparent
                                          : covering ? pixelAt(full, 32, x, 31 - row)
                                                     : pixelAt(half, 16, x, 15 - row);
                    if (!samePixel(pixelAt(out, 32, x, row), want, inside ? 1 : 0)) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(CompositeRenderPassTest, EveryModeOverSemiTransparentContentMatchesTheReference) {
    makeComp(16, 16);
    const Pixels previous = kytest::randomRGBA(16, 16, 4, false);
    const Pixels source = kytest::randomRGBA(16, 16, 5, false);
    const GLTexture previousTexture = texture(16, 16, previous);
    auto pass = makePass();
    pass->setSourceTexture(texture(16, 16, source));
    pass->setAlpha(0.6f);
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        SCOPED_TRACE(BlendModes::GetBlendDisplayName(static_cast<BlendMode>(mode)));
        pass->setBlendMode(static_cast<BlendMode>(mode));
        GLRenderDestination* destination = target();
        pass->draw(previousTexture, mTime);
        const Pixels out = finish(destination);
        int wrong = 0;
        for (int row = 0; row < 16; ++row) {
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = pixelAt(previous, 16, x, row);
                const uint8_t* s = pixelAt(source, 16, x, 15 - row);
                const blendref::RGBA prev{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
                const blendref::RGBA src{s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f * 0.6f};
                const blendref::RGBA want = blendref::over(mode, prev, src);
                const uint8_t* got = pixelAt(out, 16, x, row);
                for (size_t c = 0; c < 4; ++c) {
                    if (mode == BlendModeHardMix && c < 3) {
                        continue;  // a threshold: checked by the blend-pass test on opaque input
                    }
                    if (std::fabs(got[c] - std::clamp(want[c], 0.0f, 1.0f) * 255.0f) > 1.5f && ++wrong < 4) {
                        ADD_FAILURE() << x << "," << row << " channel " << c << ": " << int(got[c]) << " expected "
                                      << want[c] * 255.0f;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CompositeRenderPassTest, AlphaAndLumaMattes) {
    makeComp(32, 32);
    // The matte is drawn at composition size: its top half one colour, its bottom half another.
    // Like a layer picture it is uploaded top row last, and it covers the composition as that
    // layer would show.
    const std::array<uint8_t, 4> top = {255, 255, 255, 255};
    const std::array<uint8_t, 4> bottom = {255, 0, 0, 128};
    Pixels matte;
    for (int row = 0; row < 32; ++row) {
        const Pixels line = kytest::solidRGBA(32, 1, row < 16 ? bottom : top);
        matte.insert(matte.end(), line.begin(), line.end());
    }
    const GLTexture matteTexture = texture(32, 32, matte);
    const float redLuma = 0.299f;
    const float bottomAlpha = 128.0f / 255.0f;
    struct Case {
        TrackMatteType type;
        float topFactor;
        float bottomFactor;
    } cases[] = {
        {TrackMatteAlpha, 1.0f, bottomAlpha},
        {TrackMatteAlphaInverted, 0.0f, 1.0f - bottomAlpha},
        {TrackMatteLuma, 1.0f, redLuma * bottomAlpha},
        {TrackMatteLumaInverted, 0.0f, 1.0f - redLuma * bottomAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto pass = makePass(BlendModeNormal, c.type);
        pass->setSourceTexture(texture(32, 32, kytest::solidRGBA(32, 32, {40, 80, 120, 255})));
        pass->setMatteTexture(matteTexture);
        pass->setMatteSize(Vec2(32, 32));
        pass->setMatteTransform(Mat4());
        GLRenderDestination* destination = target();
        pass->draw(GLTexture(), mTime);
        const Pixels out = finish(destination);
        for (int row = 0; row < 32; row += 5) {
            for (int x = 0; x < 32; x += 7) {
                const float factor = row < 16 ? c.topFactor : c.bottomFactor;
                ASSERT_NEAR(pixelAt(out, 32, x, row)[3], factor * 255.0f, 1.5f) << x << "," << row;
            }
        }
    }
}

TEST_F(CompositeRenderPassTest, MatteOutsideItsSquareDegenerateAndOpacity) {
    makeComp(32, 32);
    const GLTexture white = texture(32, 32, kytest::solidRGBA(32, 32, {255, 255, 255, 255}));
    const GLTexture source = texture(32, 32, kytest::solidRGBA(32, 32, {40, 80, 120, 255}));
    auto pass = makePass(BlendModeNormal, TrackMatteLuma);
    pass->setSourceTexture(source);
    pass->setMatteTexture(white);
    pass->setMatteSize(Vec2(32, 32));

    // The matte layer moved 16 pixels right: the left half lies outside the matte.
    Mat4 moved;
    moved.setTranslate(16.0f, 0.0f, 0.0f);
    pass->setMatteTransform(moved);
    EXPECT_FALSE(pass->matteDegenerate());
    GLRenderDestination* destination = target();
    pass->draw(GLTexture(), mTime);
    Pixels out = finish(destination);
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(pixelAt(out, 32, x, 10)[3], x < 16 ? 0 : 255) << x;
    }

    // Half the matte opacity halves a white luma matte.
    pass->setMatteTransform(Mat4());
    pass->setMatteAlpha(0.5f);
    destination = target();
    pass->draw(GLTexture(), mTime);
    out = finish(destination);
    EXPECT_NEAR(pixelAt(out, 32, 5, 5)[3], 128, 1);

    // A matte squashed flat has opacity 0.
    Mat4 flat;
    flat.setScale(0.0f, 1.0f, 1.0f);
    pass->setMatteTransform(flat);
    EXPECT_TRUE(pass->matteDegenerate());
    pass->setMatteAlpha(1.0f);
    destination = target();
    pass->draw(GLTexture(), mTime);
    out = finish(destination);
    EXPECT_EQ(pixelAt(out, 32, 20, 20)[3], 0);

    // Without a matte type a matte texture is not kept.
    auto plain = makePass();
    plain->setMatteTexture(white);
    EXPECT_EQ(plain->matteTexture().id, 0u);
}

// Pixels whose alpha lies strictly between 0 and 255, and their largest distance from the
// boundary of the rotated square.
struct EdgeCount {
    int partial = 0;
    float farthest = 0.0f;
    int wrongInside = 0;
};

EdgeCount countEdge(const Pixels& out, int comp, float side, float degrees) {
    EdgeCount count;
    const float a = degrees * 3.14159265f / 180.0f;
    for (int row = 0; row < comp; ++row) {
        for (int x = 0; x < comp; ++x) {
            // Pixel centre relative to the centre, y up; into the square's own frame.
            const float px = x + 0.5f - comp / 2.0f;
            const float py = comp / 2.0f - (row + 0.5f);
            const float u = std::cos(a) * px + std::sin(a) * py;
            const float v = -std::sin(a) * px + std::cos(a) * py;
            const float distance = std::max(std::fabs(u), std::fabs(v)) - side / 2.0f;  // < 0 inside
            const uint8_t alpha = pixelAt(out, comp, x, row)[3];
            if (alpha > 0 && alpha < 255) {
                ++count.partial;
                count.farthest = std::max(count.farthest, std::fabs(distance));
            } else if ((distance < -1.5f && alpha != 255) || (distance > 1.5f && alpha != 0)) {
                ++count.wrongInside;
            }
        }
    }
    return count;
}

TEST_F(CompositeRenderPassTest, RotatedLayerGetsAnAntiAliasedEdge) {
    makeComp(64, 64);
    const float side = 32.0f;
    auto pass = makePass();
    pass->setSourceTexture(texture(32, 32, kytest::solidRGBA(32, 32, {200, 150, 100, 255})));
    pass->setSourceSize(32, 32);
    struct Case {
        float degrees;
        bool drawEdge;
        bool expectEdge;
    } cases[] = {{30.0f, true, true}, {0.0f, true, false}, {30.0f, false, false}, {-12.5f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, edge " << c.drawEdge);
        pass->setDrawEdge(c.drawEdge);
        pass->setTransform(rotatedAboutCentre(c.degrees, side, side, 64.0f, 64.0f));
        EXPECT_EQ(pass->checkRotation(), c.degrees != 0.0f);
        GLRenderDestination* destination = target();
        pass->draw(GLTexture(), mTime);
        const EdgeCount count = countEdge(finish(destination), 64, side, c.degrees);
        EXPECT_EQ(count.wrongInside, 0);
        if (c.expectEdge) {
            // Every side of 32 pixels gets a fringe along its whole length.
            EXPECT_GT(count.partial, 4 * 25);
            EXPECT_LE(count.farthest, 1.0f);
            EXPECT_EQ(pass->edgeBuilder().result().size(), 60u);
        } else {
            EXPECT_EQ(count.partial, 0);
        }
    }
}

TEST_F(CompositeRenderPassTest, RotatedQuadUsesTheInnerRingOfTheEdge) {
    makeComp(64, 64);
    auto pass = makePass();
    pass->setSourceTexture(texture(1, 1, {1, 2, 3, 255}));
    pass->setSourceSize(32, 32);
    pass->setTransform(rotatedAboutCentre(45.0f, 32, 32, 64, 64));
    GLRenderDestination* destination = target();
    pass->draw(GLTexture(), mTime);
    finish(destination);
    const std::vector<float>& quad = pass->vertices();
    ASSERT_EQ(quad.size(), 24u);
    const std::vector<Vec2>& inner = pass->edgeBuilder().innerVertices();
    ASSERT_EQ(inner.size(), 4u);
    const int order[4] = {1, 2, 0, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quad[static_cast<size_t>(k * 6)], inner[static_cast<size_t>(order[k])].x);
        EXPECT_FLOAT_EQ(quad[static_cast<size_t>(k * 6 + 1)], inner[static_cast<size_t>(order[k])].y);
        EXPECT_FLOAT_EQ(quad[static_cast<size_t>(k * 6 + 5)], 1.0f);
    }
    // Inner corner 0 lies half a pixel (times 1.01) inside (0, 0).
    EXPECT_NEAR(inner[0].x, 0.505f, 1e-4f);
    EXPECT_NEAR(inner[0].y, 0.505f, 1e-4f);
}

TEST_F(CompositeRenderPassTest, StencilLimitsTheDrawToTheMaskCoverage) {
    makeComp(32, 16);
    const Pixels previous = kytest::randomRGBA(32, 16, 6, true);
    const GLTexture previousTexture = texture(32, 16, previous);
    const std::array<uint8_t, 4> colour = {10, 200, 30, 255};
    auto pass = makePass();
    pass->setSourceTexture(texture(32, 16, kytest::solidRGBA(32, 16, colour)));
    pass->setEnableStencil(true);

    GLRenderDestination* destination = target();
    GLuint stencil = 0;
    glGenRenderbuffers(1, &stencil);
    mRenderbuffers.push_back(stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, 32, 16);
    destination->setAttachment(GLRenderDestination::Attachment(GL_STENCIL_ATTACHMENT), static_cast<int>(stencil),
                               false);
    // A mask's coverage: non-zero in the left half.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 16);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearStencil(0);

    pass->draw(previousTexture, mTime);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    destination->removeAttachment(GLRenderDestination::Attachment(GL_STENCIL_ATTACHMENT));
    const Pixels out = finish(destination);
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* want = x < 16 ? colour.data() : pixelAt(previous, 32, x, row);
            ASSERT_TRUE(samePixel(pixelAt(out, 32, x, row), want)) << x << "," << row;
        }
    }
}

TEST_F(CompositeRenderPassTest, ThreeDLayerDiscardsTransparentPixelsAndRestoresDepthState) {
    makeComp(16, 16, RenderLayer::kTypeAV | RenderLayer::kType3D);
    // Left half transparent, right half opaque blue (source columns).
    Pixels source;
    for (int i = 0; i < 16 * 16; ++i) {
        const Pixels p = (i % 16) < 8 ? Pixels{0, 0, 0, 0} : Pixels{0, 0, 255, 255};
        source.insert(source.end(), p.begin(), p.end());
    }
    auto pass = makePass();
    pass->setSourceTexture(texture(16, 16, source));
    GLRenderDestination* destination = target({255, 0, 0, 255});
    pass->draw(GLTexture(), mTime);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    EXPECT_NE(pass->createVertexShader().find("camera"), std::string::npos);
    const Pixels out = finish(destination);
    EXPECT_TRUE(samePixel(pixelAt(out, 16, 2, 8), Pixels{255, 0, 0, 255}.data()));  // discarded: kept
    EXPECT_TRUE(samePixel(pixelAt(out, 16, 12, 8), Pixels{0, 0, 255, 255}.data()));
}

TEST_F(CompositeRenderPassTest, AdjustmentLayerAndDrawAsFinalAlphas) {
    for (bool adjustment : {false, true}) {
        SCOPED_TRACE(adjustment ? "adjustment layer" : "plain layer");
        makeComp(4, 4, RenderLayer::kTypeAV | (adjustment ? RenderLayer::kTypeAdjustment : 0));
        auto pass = makePass();
        pass->setSourceTexture(texture(4, 4, kytest::solidRGBA(4, 4, {0, 0, 255, 128})));
        GLRenderDestination* destination = target();
        pass->draw(texture(4, 4, kytest::solidRGBA(4, 4, {255, 0, 0, 255})), mTime);
        const Pixels out = finish(destination);
        // Plain: 0.5 + 1 * (1 - 0.5) = 1. Adjustment: 0.5 + 1 * (1 - 1) = 0.5.
        EXPECT_NEAR(pixelAt(out, 4, 1, 1)[3], adjustment ? 128 : 255, 1);
    }

    // Not final: no opacity, the layer's own alpha. The text changes only at the next rebuild.
    makeComp(4, 4);
    auto pass = makePass();
    pass->setSourceTexture(texture(4, 4, kytest::solidRGBA(4, 4, {0, 0, 255, 255})));
    pass->setAlpha(0.5f);
    const GLTexture red = texture(4, 4, kytest::solidRGBA(4, 4, {255, 0, 0, 255}));
    GLRenderDestination* destination = target();
    pass->draw(red, mTime);
    EXPECT_NEAR(finish(destination)[2], 128, 1);  // half blue over red, final
    pass->setDrawAsFinal(false);
    EXPECT_FALSE(pass->shaderDirty());
    pass->setBlendMode(BlendModeMultiply);
    pass->setBlendMode(BlendModeNormal);  // forces a rebuild
    destination = target();
    pass->draw(red, mTime);
    const Pixels out = finish(destination);
    EXPECT_EQ(out[2], 255);  // opacity left out: the blue layer alone
    EXPECT_EQ(out[3], 255);
}

TEST_F(CompositeRenderPassTest, EveryResampleModeReadsAUniformTextureUnchanged) {
    makeComp(8, 8);
    auto pass = makePass(BlendModeNormal, TrackMatteLuma);
    pass->setSourceTexture(texture(8, 8, kytest::solidRGBA(8, 8, {30, 60, 90, 255})));
    pass->setMatteTexture(texture(8, 8, kytest::solidRGBA(8, 8, {255, 255, 255, 255})));
    pass->setMatteSize(Vec2(8, 8));
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        pass->setResampleMode(static_cast<LayerResampleMode>(mode));
        EXPECT_EQ(pass->resampleMode(), mode);
        GLRenderDestination* destination = target();
        pass->draw(GLTexture(), mTime);
        const Pixels out = finish(destination);
        ASSERT_NE(pass->shader()->program(), 0u);
        EXPECT_TRUE(samePixel(pixelAt(out, 8, 4, 4), Pixels{30, 60, 90, 255}.data(), 1));
    }
    // Advanced resampling off in the render manager: plain reads whatever is asked.
    mManager->setEnableAdvanceResample(false);
    pass->setResampleMode(LayerResampleBell);
    EXPECT_EQ(pass->resampleMode(), LayerResampleNone);
}

// A layer drawn unscaled on whole pixels reads its texture one texel a pixel (then sampled
// nearest, which costs a software rasteriser less): every pixel is the source's own, the texture
// keeps its filters. Any other placement or size is read as before.
TEST_F(CompositeRenderPassTest, AnUnscaledLayerOnWholePixelsIsReadOneTexelAPixel) {
    makeComp(32, 32);
    const Pixels source = kytest::randomRGBA(12, 10, 7, true);
    const GLTexture sourceTexture = texture(12, 10, source);
    const GLTexture denser = texture(24, 20, kytest::randomRGBA(24, 20, 8, true));
    // Linear, as the sources a layer draws are made.
    glBindTexture(GL_TEXTURE_2D, sourceTexture.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    struct Case {
        const char* name;
        float dx, dy, scale, degrees;
        bool denserTexture;
        bool oneToOne;
    };
    const Case cases[] = {
        {"whole-pixel offset", 5.0f, 7.0f, 1.0f, 0.0f, false, true},
        {"at the origin", 0.0f, 0.0f, 1.0f, 0.0f, false, true},
        {"half-pixel offset", 5.5f, 7.0f, 1.0f, 0.0f, false, false},
        {"half size", 5.0f, 7.0f, 0.5f, 0.0f, false, false},
        {"double size", 5.0f, 7.0f, 2.0f, 0.0f, false, false},
        {"quarter turn", 5.0f, 7.0f, 1.0f, 90.0f, false, false},
        {"texture denser than the layer", 5.0f, 7.0f, 1.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        pass->setSourceTexture(c.denserTexture ? denser : sourceTexture);
        pass->setSourceSize(12, 10);
        Mat4 move;
        move.setTranslate(c.dx, -c.dy, 0.0f);
        Mat4 size;
        size.setScale(c.scale, c.scale, 1.0f);
        Mat4 turn;
        turn.setZRotation(c.degrees * 3.14159265f / 180.0f);
        pass->setTransform(move * turn * size);
        GLRenderDestination* destination = target();
        EXPECT_EQ(pass->readsSourceOneToOne(pass->checkRotation()), c.oneToOne);
        pass->draw(GLTexture(), mTime);
        const Pixels out = finish(destination);
        GLint min = 0;
        GLint mag = 0;
        glBindTexture(GL_TEXTURE_2D, sourceTexture.id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        EXPECT_EQ(min, GL_LINEAR);
        EXPECT_EQ(mag, GL_LINEAR);
        if (!c.oneToOne) continue;
        int wrong = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const int sx = x - static_cast<int>(c.dx);
                const int sy = y - static_cast<int>(c.dy);
                const bool inside = sx >= 0 && sx < 12 && sy >= 0 && sy < 10;
                const Pixels empty = {0, 0, 0, 0};
                const uint8_t* expected = inside ? pixelAt(source, 12, sx, 10 - 1 - sy) : empty.data();
                if (!samePixel(pixelAt(out, 32, x, y), expected, 0)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A layer shown at half its size or larger, flat or turned, is read with one filtered read a
// pixel as it always was: the same bits whether reads by area are allowed or not, and at one and a
// half times its size the linear filter's own formula.
TEST_F(CompositeRenderPassTest, ALayerShownAtHalfItsSizeOrLargerIsReadAsBefore) {
    makeComp(48, 48);
    constexpr int kW = 20;
    constexpr int kH = 16;
    const Pixels picture = kytest::randomRGBA(kW, kH, 11, true);
    const GLTexture source = layerTexture(kW, kH, picture);
    struct Case {
        float scale, degrees;
    };
    for (const Case& c : {Case{1.0f, 0.0f}, Case{1.5f, 0.0f}, Case{0.6f, 0.0f}, Case{0.5f, 0.0f}, Case{1.0f, 30.0f},
                          Case{0.5f, 30.0f}, Case{2.0f, -20.0f}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.scale << ", turned " << c.degrees);
        auto pass = makePass();
        const Pixels allowed = drawPlaced(*pass, source, kW, kH, c.scale, c.degrees);
        target();
        const CompositeRenderPass::AreaRead read = pass->areaRead(Vec2i(kW, kH));
        mManager->frameBufferManager()->popDestination(true);
        EXPECT_FALSE(read.footprint);
        EXPECT_EQ(read.size, Vec2i(kW, kH));
        CompositeRenderPass::setAreaReadsAllowed(false);
        auto plain = makePass();
        const Pixels before = drawPlaced(*plain, source, kW, kH, c.scale, c.degrees);
        CompositeRenderPass::setAreaReadsAllowed(true);
        EXPECT_EQ(kytest::maxDifference(allowed, before), 0);
        if (c.scale != 1.5f || c.degrees != 0.0f) continue;
        // Pixel (x, y) reads the layer at ((x + 0.5 - 24) / 1.5 + 10, (y + 0.5 - 24) / 1.5 + 8),
        // texel centres at whole numbers and a half, the edges clamped.
        const auto at = [&](int x, int y, int c4) {
            x = std::clamp(x, 0, kW - 1);
            y = std::clamp(y, 0, kH - 1);
            return double(pixelAt(picture, kW, x, y)[c4]);
        };
        int worst = 0;
        for (int y = 12; y < 36; ++y) {
            for (int x = 9; x < 39; ++x) {
                const double u = (x + 0.5 - 24.0) / 1.5 + 10.0 - 0.5, v = (y + 0.5 - 24.0) / 1.5 + 8.0 - 0.5;
                const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
                const double a = u - u0, b = v - v0;
                for (int k = 0; k < 4; ++k) {
                    const double want = (1 - b) * ((1 - a) * at(u0, v0, k) + a * at(u0 + 1, v0, k)) +
                                        b * ((1 - a) * at(u0, v0 + 1, k) + a * at(u0 + 1, v0 + 1, k));
                    worst = std::max(worst, int(std::lround(std::fabs(want - pixelAt(allowed, 48, x, y)[k]))));
                }
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// The footprint read's loop is as long as a flat layer's widest footprint in the texels read
// needs (two-texel steps along each axis, widened to a texel): fewer steps read the same texels
// for less work; a wider footprint, turned or halved first, takes more.
TEST_F(CompositeRenderPassTest, TheFootprintReadTakesAsManyStepsAsAFlatLayersFootprintSpans) {
    makeComp(64, 64);
    constexpr int kW = 200;
    constexpr int kH = 160;
    const GLTexture source = layerTexture(kW, kH, kytest::randomRGBA(kW, kH, 5, true));
    struct Case {
        float scale, degrees;
        bool finer;
        int steps;
    };
    // 1.67 texels a pixel: 2 steps; 4: 3; 10, halved to 5 (3 read it whole, with no margin for
    // the derivatives' rounding): 4; 4 turned by 30 degrees, 5.46: 4.
    for (const Case& c : {Case{0.6f, 0.0f, true, 2}, Case{0.25f, 0.0f, false, 3}, Case{0.1f, 0.0f, false, 4},
                          Case{0.25f, 30.0f, false, 4}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.scale << ", turned " << c.degrees);
        auto pass = makePass();
        drawPlaced(*pass, source, kW, kH, c.scale, c.degrees);
        target();
        pass->setSourceFinerThanPixels(c.finer);
        const CompositeRenderPass::AreaRead read = pass->areaRead(Vec2i(kW, kH));
        mManager->frameBufferManager()->popDestination(true);
        KY_REQUIRE_OUTSIDE(read.footprint, "derivatives in fragment shaders");
        EXPECT_EQ(read.steps, c.steps);
    }
}

// A layer of stripes and checks finer than the pixels it is shown at (a tenth of its size) is the
// mean of the layer over each pixel's footprint: flat, where the footprint is a box on the texel
// grid, and turned, where it is a turned square (the reference: 20 x 20 points a pixel, each
// the texel under it). One filtered read a pixel takes a texel of one stripe or the other.
TEST_F(CompositeRenderPassTest, ALayerShownFarSmallerIsItsMeanOverEachPixelsFootprint) {
    constexpr int kComp = 64;
    makeComp(kComp, kComp);
    constexpr int kW = 200;
    constexpr int kH = 180;
    Pixels picture;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool light = (x % 7 < 3) != (y % 9 < 4);
            const Pixels rgba = {uint8_t(light ? 240 : 20), uint8_t(light ? 200 : 60), uint8_t(x % 11 * 20), 255};
            picture.insert(picture.end(), rgba.begin(), rgba.end());
        }
    }
    const GLTexture source = layerTexture(kW, kH, picture);
    constexpr int kPoints = 20;
    struct Case {
        float scale, degrees;
        bool threeD;
        double mean, most;
    };
    // Not turned, the means are exact but for the rounding of the filtered reads' weights; turned,
    // a texel's square is taken as a box in the pixel's axes, and at a tenth the texture's halves
    // (a texel of two by two) are cut by the pixels. A 3-D layer (under the composition's own view)
    // is read the same way.
    for (const Case& c :
         {Case{0.1f, 0.0f, false, 0.5, 2.0}, Case{0.1f, 30.0f, false, 2.0, 12.0}, Case{0.3f, 0.0f, false, 0.5, 2.0},
          Case{0.3f, 30.0f, false, 1.0, 12.0}, Case{0.1f, 30.0f, true, 2.0, 12.0}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.scale << ", turned " << c.degrees << (c.threeD ? ", 3-D" : ""));
        makeComp(kComp, kComp, c.threeD ? RenderLayer::kTypeAV | RenderLayer::kType3D : RenderLayer::kTypeAV);
        const double turn = c.degrees * M_PI / 180.0;
        Pixels reference(kComp * kComp * 4, 0);
        std::vector<bool> inside(kComp * kComp, true);
        for (int py = 0; py < kComp; ++py) {
            for (int px = 0; px < kComp; ++px) {
                double sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < kPoints && inside[size_t(py * kComp + px)]; ++j) {
                    for (int i = 0; i < kPoints; ++i) {
                        // The point in the centred frame (y up), turned back and scaled back.
                        const double xc = px + (i + 0.5) / kPoints - kComp / 2.0,
                                     yc = kComp / 2.0 - (py + (j + 0.5) / kPoints);
                        const double ux = (std::cos(turn) * xc + std::sin(turn) * yc) / c.scale;
                        const double uy = (-std::sin(turn) * xc + std::cos(turn) * yc) / c.scale;
                        const double qx = ux + kW / 2.0, qy = kH / 2.0 - uy;
                        if (qx < 0 || qy < 0 || qx >= kW || qy >= kH) {
                            inside[size_t(py * kComp + px)] = false;
                            break;
                        }
                        for (int k = 0; k < 4; ++k) sum[k] += pixelAt(picture, kW, int(qx), int(qy))[k];
                    }
                }
                for (int k = 0; k < 4; ++k) {
                    reference[size_t((py * kComp + px) * 4 + k)] = uint8_t(std::lround(sum[k] / (kPoints * kPoints)));
                }
            }
        }
        // Away from the anti-aliased edge, which reaches half a pixel into the layer.
        std::vector<bool> within(inside.size(), false);
        for (int py = 1; py + 1 < kComp; ++py) {
            for (int px = 1; px + 1 < kComp; ++px) {
                bool all = true;
                for (int j = -1; j <= 1; ++j) {
                    for (int i = -1; i <= 1; ++i) all = all && inside[size_t((py + j) * kComp + px + i)];
                }
                within[size_t(py * kComp + px)] = all;
            }
        }
        const auto offReference = [&](const Pixels& drawn, int* worst) {
            double off = 0.0;
            int count = 0;
            *worst = 0;
            for (int p = 0; p < kComp * kComp; ++p) {
                if (!within[size_t(p)]) continue;
                ++count;
                for (int k = 0; k < 4; ++k) {
                    const int d = std::abs(int(drawn[size_t(p * 4 + k)]) - int(reference[size_t(p * 4 + k)]));
                    off += d;
                    *worst = std::max(*worst, d);
                }
            }
            EXPECT_GT(count, 100);
            return off / (4.0 * std::max(count, 1));
        };
        auto pass = makePass();
        const Pixels drawn = drawPlaced(*pass, source, kW, kH, c.scale, c.degrees);
        int worst = 0;
        const double mean = offReference(drawn, &worst);
        EXPECT_LE(mean, c.mean);
        EXPECT_LE(worst, c.most);
        // The read as it was, for comparison: far off.
        CompositeRenderPass::setAreaReadsAllowed(false);
        auto plain = makePass();
        const Pixels before = drawPlaced(*plain, source, kW, kH, c.scale, c.degrees);
        CompositeRenderPass::setAreaReadsAllowed(true);
        int worstBefore = 0;
        const double meanBefore = offReference(before, &worstBefore);
        EXPECT_GT(worstBefore, 80);
        EXPECT_GT(meanBefore, 15.0);
    }
}

TEST_F(CompositeRenderPassTest, OutOfRangeTemplateValuesAreLoggedAndReplaced) {
    makeComp(4, 4);
    std::unique_ptr<CompositeRenderPass> pass;
    const std::string log = kytest::captureLog([&] {
        pass = makePass(static_cast<BlendMode>(40), static_cast<TrackMatteType>(9));
        pass->setResampleMode(static_cast<LayerResampleMode>(7));
    });
    EXPECT_NE(log.find("blend mode 40 is out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("track matte type 9 is out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("resample mode 7 is out of range"), std::string::npos) << log;
    EXPECT_EQ(pass->blendMode(), BlendModeNormal);
    EXPECT_EQ(pass->matteType(), TrackMatteNone);
    EXPECT_EQ(pass->resampleMode(), LayerResampleNone);
    // The layer is still drawn.
    pass->setSourceTexture(texture(4, 4, kytest::solidRGBA(4, 4, {1, 2, 3, 255})));
    GLRenderDestination* destination = target();
    pass->draw(GLTexture(), mTime);
    EXPECT_TRUE(samePixel(finish(destination).data(), Pixels{1, 2, 3, 255}.data()));
}

TEST_F(CompositeRenderPassTest, ShaderRebuildRules) {
    makeComp(4, 4);
    auto pass = makePass();
    const GLTexture source = texture(4, 4, kytest::solidRGBA(4, 4, {1, 2, 3, 255}));
    const GLTexture a = texture(4, 4, kytest::solidRGBA(4, 4, {0, 0, 0, 255}));
    const GLTexture b = texture(4, 4, kytest::solidRGBA(4, 4, {0, 0, 0, 255}));
    pass->setSourceTexture(source);
    target();
    pass->draw(a, mTime);
    EXPECT_FALSE(pass->shaderDirty());
    EXPECT_NE(pass->shader()->fragmentSource().find("previousColor"), std::string::npos);
    const GLShader* first = pass->shader();
    pass->draw(b, mTime);  // another non-zero previous texture keeps the shader
    EXPECT_EQ(pass->shader(), first);
    pass->draw(GLTexture(), mTime);  // none: rebuilt without previousColor
    EXPECT_EQ(pass->shader()->fragmentSource().find("previousColor"), std::string::npos);

    pass->setBlendMode(BlendModeNormal);
    pass->setMatteType(TrackMatteNone);
    pass->setResampleMode(LayerResampleNone);
    pass->setUseScreenTexture(false);
    EXPECT_FALSE(pass->shaderDirty());
    pass->setOITLastDepthTexture(5);
    EXPECT_TRUE(pass->shaderDirty());
    pass->draw(GLTexture(), mTime);
    pass->setOITLastDepthTexture(6);
    EXPECT_FALSE(pass->shaderDirty());
    pass->setOITLastDepthTexture(0);
    EXPECT_TRUE(pass->shaderDirty());
    for (auto change : {+[](CompositeRenderPass& p) { p.setBlendMode(BlendModeScreen); },
                        +[](CompositeRenderPass& p) { p.setMatteType(TrackMatteAlpha); },
                        +[](CompositeRenderPass& p) { p.setResampleMode(LayerResampleBilinear); },
                        +[](CompositeRenderPass& p) { p.setUseScreenTexture(true); }}) {
        pass->draw(GLTexture(), mTime);
        EXPECT_FALSE(pass->shaderDirty());
        change(*pass);
        EXPECT_TRUE(pass->shaderDirty());
    }

    // unprepare releases the shader and the copy pass; the next draw makes them again.
    pass->draw(GLTexture(), mTime);
    ASSERT_NE(pass->copyPass(), nullptr);
    pass->unprepare();
    EXPECT_EQ(pass->shader(), nullptr);
    EXPECT_EQ(pass->copyPass(), nullptr);
    EXPECT_TRUE(pass->shaderDirty());
    EXPECT_TRUE(pass->vertices().empty());
    pass->draw(GLTexture(), mTime);
    EXPECT_NE(pass->shader(), nullptr);
    EXPECT_NE(pass->copyPass(), nullptr);
    mManager->frameBufferManager()->popDestination(true);
}

TEST_F(CompositeRenderPassTest, ScreenTextureIsReadAtTheFragmentsOwnPosition) {
    makeComp(16, 16);
    const Pixels screen = kytest::randomRGBA(16, 16, 7, true);
    auto pass = std::make_unique<CompositeRenderPass>(mLayer.get(), BlendModeNormal, TrackMatteNone, 0, 0, true);
    pass->setProjection(mManager->orthoProjection());
    pass->setSourceTexture(texture(16, 16, screen));
    pass->setSourceSize(8, 8);
    GLRenderDestination* destination = target();
    pass->draw(GLTexture(), mTime);
    const Pixels out = finish(destination);
    for (int row = 0; row < 8; ++row) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_TRUE(samePixel(pixelAt(out, 16, x, row), pixelAt(screen, 16, x, row), 1)) << x << "," << row;
        }
    }
    EXPECT_EQ(pixelAt(out, 16, 12, 12)[3], 0);
}

TEST_F(CompositeRenderPassTest, DepthPeelingKeepsOnlyFragmentsInFrontOfTheLastLayer) {
    makeComp(4, 4);
    auto depthTexture = [&](float value) {
        GLuint id = 0;
        glGenTextures(1, &id);
        mTextures.push_back(id);
        glBindTexture(GL_TEXTURE_2D, id);
        const std::vector<float> depth(16, value);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return id;
    };
    auto pass = makePass();
    pass->setSourceTexture(texture(4, 4, kytest::solidRGBA(4, 4, {7, 8, 9, 255})));
    // The composition's projection (near -1, far 100) puts the layer at window depth
    // (1 - 99 / 101) / 2 = 0.0099: in front of 1.0 and 0.02, behind 0.005; 0 means nothing was
    // peeled.
    struct Case {
        float lastDepth;
        bool drawn;
    } cases[] = {{1.0f, true}, {0.02f, true}, {0.005f, false}, {0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastDepth);
        pass->setOITLastDepthTexture(depthTexture(c.lastDepth));
        GLRenderDestination* destination = target({50, 50, 50, 255});
        pass->draw(GLTexture(), mTime);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        const Pixels out = finish(destination);
        const Pixels want = c.drawn ? Pixels{7, 8, 9, 255} : Pixels{50, 50, 50, 255};
        EXPECT_TRUE(samePixel(pixelAt(out, 4, 1, 1), want.data())) << int(out[4]) << "," << int(out[7]);
    }
    EXPECT_NE(pass->createFragmentShader().find("uniform highp sampler2D lastDepthTexture;"), std::string::npos);
}

// Blending onto the picture where it lies (read by framebuffer fetch, or from a copy of the box
// the layer covers) gives the very pixels of drawing into a fresh target over a whole copy of the
// previous texture: every blend mode, a translucent layer smaller than the composition, straight
// and rotated (with its edge strip), over a semi-transparent picture.
TEST_F(CompositeRenderPassTest, InPlaceBlendMatchesTheCopiedPictureForEveryMode) {
    makeComp(48, 40);
    const Pixels previous = kytest::randomRGBA(48, 40, 11, false);
    const Pixels source = kytest::randomRGBA(20, 16, 12, false);
    const GLTexture previousTexture = texture(48, 40, previous);
    const bool haveFetch = PictureInTarget::framebufferFetch();
    PictureInTarget picture;
    auto pass = makePass();
    pass->setSourceTexture(texture(20, 16, source));
    pass->setSourceSize(20, 16);
    pass->setAlpha(0.7f);
    Mat4 shifted;
    shifted.setTranslate(9.0f, -7.0f, 0.0f);
    struct Placement {
        const char* name;
        Mat4 transform;
    } placements[] = {{"shifted", shifted}, {"rotated", rotatedAboutCentre(27.0f, 20.0f, 16.0f, 48.0f, 40.0f)}};
    for (const Placement& placement : placements) {
        pass->setTransform(placement.transform);
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            pass->setBlendMode(static_cast<BlendMode>(mode));
            GLRenderDestination* fresh = target({0, 0, 0, 0});
            pass->setPictureInTarget(nullptr);
            pass->draw(previousTexture, mTime);
            const Pixels want = finish(fresh);
            for (bool fetch : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << placement.name << ", " << BlendModes::GetBlendDisplayName(static_cast<BlendMode>(mode))
                             << (fetch ? ", framebuffer fetch" : ", copied box"));
                if (fetch && !haveFetch) continue;
                PictureInTarget::setFramebufferFetchAllowed(fetch);
                GLRenderDestination* holding = target();
                glBindTexture(GL_TEXTURE_2D, holding->texture());
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 48, 40, GL_RGBA, GL_UNSIGNED_BYTE, previous.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                pass->setPictureInTarget(&picture);
                pass->draw(previousTexture, mTime);
                pass->setPictureInTarget(nullptr);
                const Pixels got = finish(holding);
                PictureInTarget::setFramebufferFetchAllowed(true);
                int wrong = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    if (got[i] != want[i] && ++wrong < 4) {
                        ADD_FAILURE() << "pixel " << i / 4 % 48 << "," << i / 4 / 48 << " channel " << i % 4 << ": "
                                      << int(got[i]) << " expected " << int(want[i]);
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

TEST_F(CompositeRenderPassTest, TheCopiedBoxCoversOnlyTheLayer) {
    makeComp(64, 64);
    PictureInTarget::setFramebufferFetchAllowed(false);
    PictureInTarget picture;
    auto pass = makePass();
    pass->setSourceTexture(texture(1, 1, {10, 20, 30, 128}));
    pass->setSourceSize(8, 8);
    Mat4 shift;
    shift.setTranslate(20.0f, -30.0f, 0.0f);  // pixels [20, 28) x [30, 38), rows from the top
    pass->setTransform(shift);
    // The copy texture starts as the first copy leaves it: fill the target and copy it whole once.
    GLRenderDestination* holding = target({50, 60, 70, 255});
    const GLTexture copy = picture.copyBox(64, 64, 0, 0, 64, 64);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    pass->setPictureInTarget(&picture);
    pass->draw(texture(64, 64, kytest::solidRGBA(64, 64, {0, 0, 255, 255})), mTime);
    pass->setPictureInTarget(nullptr);
    finish(holding);
    PictureInTarget::setFramebufferFetchAllowed(true);
    const Pixels copied = kytest::readTextureRGBA(copy.id, 64, 64);
    int copiedPixels = 0;
    for (int row = 0; row < 64; ++row) {
        for (int x = 0; x < 64; ++x) {
            const bool blue = pixelAt(copied, 64, x, row)[2] == 255;
            copiedPixels += blue ? 1 : 0;
            if (blue) {
                EXPECT_TRUE(x >= 18 && x < 30 && row >= 28 && row < 40) << x << "," << row;
            }
        }
    }
    EXPECT_GE(copiedPixels, 64);
}

TEST(CompositeRenderPassDevice, DepthSamplerPrecisionByMachineName) {
    struct Case {
        const char* machine;
        bool low;
    } cases[] = {
        {"iPhone7,2", true}, {"iPhone10,3", false}, {"iPad7,3", false},  {"x86_64", false},
        {"iPhone7", false},  {"iPhoneX,1", false},  {"iPhone,1", false}, {"iPhone99999999999,1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(neddLowP(c.machine), c.low) << c.machine;
    }
}

}  // namespace
