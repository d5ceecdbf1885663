// GPU text sources against the builder's own picture, against each other, and their per-frame
// bookkeeping (dirty flags, atlas and program rebuilds, frame index), read back from headless GL.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TextAnimTestUtil.h"
#include "TextTestUtil.h"
#include "foundation/math/Affine.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "support/TextReference.h"
#include "template/Config.h"
#include "template/RenderSettings.h"
#include "text/TextAnimatorGroup.h"
#include "text/TextProviderFactory.h"
#include "text/TextSourceProvider.h"
#include "text/TextSourceProvider2.h"
#include "text/TextSourceProviderPrecise.h"

using namespace Orrin::Core;

namespace {

// Top-down RGBA bytes of a frame texture.
struct Picture {
    // Width and height stay 0 and the bytes stay empty when a draw hands out no texture;
    // trimmedBox then returns its all-zero box.
    int width = 0;
    int height = 0;
    // Four bytes per pixel in the order R, G, B, A, rows packed without padding, so the size is
    // width * height * 4.
    std::vector<uint8_t> rgba;
    // Does no bounds check: callers keep x below width and y below height. The cast to size_t
    // comes before the multiplication, so the offset is not computed in int.
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Edge length in pixels of the texture behind a text rectangle: rounded up, and 10 for an empty or
// negative edge, so 10.2 gives 11 and 0 gives 10. draw() reads back with these lengths, so they
// must agree with how the provider sizes its target, which
// TextRectangleRoundsOutwardAndSizesTheTarget checks.
int side(float s) {
    const int n = static_cast<int>(std::ceil(s));
    return n <= 0 ? 10 : n;
}

// A provider whose protected state a test may set and read.
template <class Base>
class Probe : public Base {
public:
    using Base::Base;
    // Sets the rectangle with no text laid out, so that rounding and target sizing can be tested
    // on their own.
    void setTextRect(const Rect& r) { this->mTextRect = r; }
    // Feeds hand-made records straight into the geometry step, past the animators, which allows
    // values that a preset could not hold, such as NaN.
    void geometry(const std::vector<AnimationData>& records) { this->buildVertexBuffer(records); }
    GLRenderDestination* target() const { return this->mDestination; }
};

// Bounds (x0, y0, x1, y1 exclusive) of the pixels with alpha above 8; all zero when none.
std::vector<int> trimmedBox(const Picture& p) {
    // The minima start at the largest int and the maxima at -1, so the first inked pixel sets all
    // four. A single pixel at (3, 5) yields {3, 5, 4, 6}.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y)[3] > 8) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
        }
    }
    // A maximum still at -1 means no pixel passed. As the right edge is exclusive, ink always
    // makes element 2 at least 1, which is why tests compare trimmedBox(...)[2] with 0 to ask
    // whether something was drawn.
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1, y1};
}

// Premultiplied 0..1 channel value, so that colours under zero alpha do not count.
double premultiplied(const uint8_t* px, int channel) {
    // Alpha is returned unscaled. A colour byte of 128 under alpha 128 gives 0.502 * 0.502, about
    // 0.25, and under alpha 0 any colour gives 0.
    if (channel == 3) return px[3] / 255.0;
    return px[channel] / 255.0 * px[3] / 255.0;
}

// RMSE over the premultiplied channels of a and b, aligned at their trimmed boxes' origins, over
// the larger of the two boxes.
double trimmedRmse(const Picture& a, const Picture& b, int firstChannel = 0) {
    // Lining up the two boxes takes out differences in the margin around the ink, so the result
    // measures shape and colour, not placement within the picture.
    const std::vector<int> ba = trimmedBox(a), bb = trimmedBox(b);
    const int w = std::max(ba[2] - ba[0], bb[2] - bb[0]), h = std::max(ba[3] - ba[1], bb[3] - bb[1]);
    static const uint8_t kClear[4] = {0, 0, 0, 0};
    // Positions past the right or bottom edge of a picture read as transparent, which happens when
    // the other box is larger. The box origin and the offsets are never negative, so only the
    // upper bounds need a test.
    auto pixel = [](const Picture& p, const std::vector<int>& box, int x, int y) {
        const int px = box[0] + x, py = box[1] + y;
        return (px < p.width && py < p.height) ? p.at(px, py) : kClear;
    };
    double sum = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Starting at channel 3 compares coverage alone; starting at 0 compares colour and
            // coverage together.
            for (int c = firstChannel; c < 4; ++c) {
                const double d = premultiplied(pixel(a, ba, x, y), c) - premultiplied(pixel(b, bb, x, y), c);
                sum += d * d;
            }
        }
    }
    // The divisor counts the channels compared: w * h for alpha alone, 4 * w * h for all four. Two
    // pictures without ink have w * h of 0 and count as equal, which avoids dividing 0 by 0.
    // Callers that must see ink check for it separately.
    return w * h == 0 ? 0.0 : std::sqrt(sum / ((4.0 - firstChannel) * w * h));
}

// Largest channel difference between pixels that are opaque in both pictures (aligned as above).
int opaqueColourDifference(const Picture& a, const Picture& b) {
    const std::vector<int> ba = trimmedBox(a), bb = trimmedBox(b);
    // The smaller of the two extents keeps both reads inside their own boxes, so at() needs no
    // guard here.
    const int w = std::min(ba[2] - ba[0], bb[2] - bb[0]), h = std::min(ba[3] - ba[1], bb[3] - bb[1]);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = a.at(ba[0] + x, ba[1] + y);
            const uint8_t* q = b.at(bb[0] + x, bb[1] + y);
            // Pixels that are not fully opaque in both pictures are left out, because edge colours
            // depend on what they were blended with. At alpha 255 the raw bytes equal the
            // premultiplied ones, so they can be compared directly. With no shared opaque pixel
            // the result is 0.
            if (p[3] < 255 || q[3] < 255) continue;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
        }
    }
    return worst;
}

// Fraction of pixels of which some channel differs by more than fuzz (0..1) of the range, as
// ImageMagick's "compare -metric AE -fuzz" counts them; sizes must agree.
double differingFraction(const Picture& a, const Picture& b, double fuzz) {
    // Pictures of unequal size count as wholly different, so 1.0 fails the small limits the
    // callers set.
    if (a.width != b.width || a.height != b.height) return 1.0;
    size_t differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            double d2 = 0.0;
            for (int c = 0; c < 4; ++c) {
                const double d = premultiplied(a.at(x, y), c) - premultiplied(b.at(x, y), c);
                d2 += d * d;
            }
            // The measure is the root mean square over the four channels, not the largest single
            // difference. With fuzz 0.02, one channel off by 0.05 gives sqrt(0.0025 / 4) = 0.025
            // and counts, while one channel off by 0.03 gives 0.015 and does not.
            if (std::sqrt(d2 / 4.0) > fuzz) ++differing;
        }
    }
    // Both sides must be above zero: two empty pictures would give 0 / 0, a NaN that fails the
    // callers' EXPECT_LE.
    return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

// Unpacks the builder's 32-bit words, alpha in the top byte and blue in the lowest: 0xFF30A0F0
// becomes the bytes 30, A0, F0, FF. Rows are copied in the order they come, with no flip as in
// draw().
Picture fromImage(const TextBuilder::ImageDataS& img) {
    Picture p;
    p.width = static_cast<int>(img.width);
    p.height = static_cast<int>(img.height);
    p.rgba.resize(img.pixels.size() * 4);
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        const uint32_t w = img.pixels[i];
        p.rgba[i * 4 + 0] = static_cast<uint8_t>(w >> 16);
        p.rgba[i * 4 + 1] = static_cast<uint8_t>(w >> 8);
        p.rgba[i * 4 + 2] = static_cast<uint8_t>(w);
        p.rgba[i * 4 + 3] = static_cast<uint8_t>(w >> 24);
    }
    return p;
}

// Moves position, rotation, opacity, fill and stroke colour at once, each with four values, one
// for each of the four frames that the comparison test steps through. The selector's end changes
// too, so the set of affected glyphs varies from frame to frame.
const char* const kMoving = R"({"fps": 25, "duration": 10, "text_property": {"size": 48}, "animator": [
    {"position": {"value": [[0, 0], [6, -4], [12, -8], [18, -12]]},
     "rotate": {"value": [0, 10, 20, 30]},
     "opacity": {"value": [100, 80, 60, 40]},
     "text_fill": {"color": {"value": ["#FF2000", "#20FF00", "#0020FF", "#FFFF00"]}},
     "text_stroke": {"color": {"value": ["#0000FF", "#FF0000", "#00FF00", "#000000"]}},
     "selector": [{"type": 1, "end": {"value": [100, 50, 25, 75]}}]}]})";

class TextSourceProviderTest : public kytest::GLTest {
protected:
    // The base set-up runs first because the manager needs the fixture's GL context; TearDown
    // undoes the steps in reverse.
    void SetUp() override {
        kytest::GLTest::SetUp();
        mConfig = std::make_unique<Config>(320, 240, 25.0, 100, "main", TemplateNormal);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
    }
    void TearDown() override {
        // The manager goes before the base fixture is torn down, while the context is still there.
        // The config is left to the member destructors, so the raw pointer passed to the manager
        // outlives it.
        mManager.reset();
        kytest::GLTest::TearDown();
    }

    // Draws the prepared frame and reads the texture back top-down.
    Picture draw(TextSourceProvider& provider, bool* drew = nullptr) {
        GLTexture out;
        // Only draws what an earlier readNextFrame or geometry call prepared; it does not step the
        // animation. The return value is passed on through drew, because a provider may hand out a
        // texture and still report that nothing was drawn.
        const bool result = provider.updateTextureWithCurrentFrameData(mManager.get(), &out);
        if (drew != nullptr) *drew = result;
        Picture p;
        // Id 0 means that no texture was handed out, and the empty picture tells the caller so.
        if (out.id == 0) return p;
        const Rect r = provider.getTextRect();
        p.width = side(r.width);
        p.height = side(r.height);
        // GL returns the bottom row first, whereas Picture is top-down, so the loop below copies
        // the rows in reverse: with a height of 3, output row 0 comes from row 2 and output row 2
        // from row 0.
        const std::vector<uint8_t> rows = kytest::readTextureRGBA(out.id, p.width, p.height);
        p.rgba.resize(rows.size());
        const size_t stride = static_cast<size_t>(p.width) * 4;
        for (int y = 0; y < p.height; ++y) {
            std::copy_n(rows.begin() + static_cast<ptrdiff_t>((p.height - 1 - y) * stride), stride,
                        p.rgba.begin() + static_cast<ptrdiff_t>(y * stride));
        }
        return p;
    }

    // Declared before mManager, so that even default member destruction would release the manager
    // first.
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
};

// Uses the builder's own CPU drawing as the reference and holds both GL providers against it,
// first by ink size, then by coverage, then by colour where both are opaque.
TEST_F(TextSourceProviderTest, UnanimatedTextMatchesTheBuilderPicture) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    struct Case {
        const char* name;
        uint32_t fill;
        float stroke;
        uint32_t strokeStyle;
    };
    // Stroke style 1 puts the outline beneath the fill and 0 puts it on top. The first two cases
    // have no outline, so the stroke colour set below must not show up in them.
    const Case cases[] = {
        {"white fill", 0xFFFFFFFFu, 0.0f, 1},
        {"coloured fill", 0xFF30A0F0u, 0.0f, 1},
        {"outline under the fill", 0xFFFFFFFFu, 3.0f, 1},
        {"outline over the fill", 0xFFF0F0F0u, 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = kytext::builder("Text Ag", 48.0f);
        builder->setFontColor(c.fill);
        builder->setStrokeWidth(c.stroke);
        builder->setStrokeColor(0xFF102030u);
        builder->setStrokeStyle(c.strokeStyle);
        kytext::ImagePtr reference(builder->drawToData(nullptr, false));
        ASSERT_NE(reference, nullptr);
        // Runs each case through both geometry paths: 3 selects the instanced provider and 2 the
        // indexed one. Both are held through the base pointer, so the checks are shared.
        for (int gles = 3; gles >= 2; --gles) {
            SCOPED_TRACE(gles == 3 ? "instanced" : "indexed");
            std::unique_ptr<TextSourceProvider> provider;
            if (gles == 3) {
                provider = std::make_unique<TextSourceProvider>(builder.get(), mManager.get(), false);
            } else {
                provider = std::make_unique<TextSourceProvider2>(builder.get(), mManager.get(), false);
            }
            ASSERT_TRUE(provider->readNextFrame(mManager.get()));
            bool drew = false;
            const Picture gl = draw(*provider, &drew);
            EXPECT_TRUE(drew);
            const Picture ref = fromImage(*reference);
            const std::vector<int> a = trimmedBox(gl), b = trimmedBox(ref);
            // One pixel of slack per axis allows for the two rasterisers placing a soft edge on
            // either side of the alpha threshold.
            EXPECT_NEAR(a[2] - a[0], b[2] - b[0], 1);
            EXPECT_NEAR(a[3] - a[1], b[3] - b[1], 1);
            // Coverage everywhere, colour where opaque. Edge colours of a non-white text lean toward the
            // white the target is cleared to, so the whole picture is compared for white text only.
            EXPECT_LT(trimmedRmse(gl, ref, 3), 0.02);
            EXPECT_LE(opaqueColourDifference(gl, ref), 3);
            if (c.fill == 0xFFFFFFFFu && c.stroke == 0.0f) {
                EXPECT_LT(trimmedRmse(gl, ref), 0.02);
            }
        }
    }
}

// Steps both providers through the same preset in lockstep and compares whole pictures without
// trimming, so a difference in placement or texture size is caught as well.
TEST_F(TextSourceProviderTest, InstancedAndIndexedProvidersDrawTheSameAnimatedFrames) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    rapidjson::Document preset = kytest::json(kMoving);
    auto builder = kytext::builder("Wave it", 48.0f);
    builder->setStrokeWidth(3.0f);
    // Each provider gets a group of its own, so stepping one cannot disturb the other. The groups
    // are declared before the providers that receive their addresses and are therefore destroyed
    // after them.
    TextAnimatorGroup group3(preset), group2(preset);
    TextSourceProvider instanced(builder.get(), mManager.get(), false);
    TextSourceProvider2 indexed(builder.get(), mManager.get(), false);
    instanced.setAnimators({&group3});
    indexed.setAnimators({&group2});
    // One bit for each of the five animated properties in the preset; the selector adds none.
    EXPECT_EQ(instanced.animationTypes(), 4u | 32u | 64u | 128u | 256u);
    for (int64_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(instanced.readNextFrame(frame, 0.0, true));
        ASSERT_TRUE(indexed.readNextFrame(frame, 0.0, true));
        const Picture a = draw(instanced), b = draw(indexed);
        ASSERT_GT(a.width, 0);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        // Allows one pixel in 200 to differ: in a picture of 200 by 60 that is 60 of 12000 pixels.
        EXPECT_LE(differingFraction(a, b, 0.02), 0.005);
        // Something is drawn.
        EXPECT_NE(trimmedBox(a)[2], 0);
    }
}

// Frame 0 takes the value 100 and frame 1 the value 0. The first must show ink, so that the empty
// second frame is known to come from the opacity and not from a failed draw.
TEST_F(TextSourceProviderTest, OpacityPresetEndsTransparent) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    rapidjson::Document preset =
        kytest::json(R"({"fps": 25, "duration": 2, "animator": [{"opacity": {"value": [100, 0]}}]})");
    auto builder = kytext::builder("Fade", 40.0f);
    TextAnimatorGroup group(preset);
    TextSourceProvider provider(builder.get(), mManager.get(), false);
    provider.setAnimators({&group});
    ASSERT_TRUE(provider.readNextFrame(0, 0.0, true));
    EXPECT_NE(trimmedBox(draw(provider))[2], 0);
    ASSERT_TRUE(provider.readNextFrame(1, 0.0, true));
    const Picture last = draw(provider);
    // The texture must still exist and have a size, otherwise the alpha scan would pass on an
    // empty picture.
    ASSERT_GT(last.width, 0);
    int maxAlpha = 0;
    // Scans the alpha bytes directly, since trimmedBox overlooks values up to 8 and the last frame
    // must be exactly transparent.
    for (size_t i = 3; i < last.rgba.size(); i += 4) maxAlpha = std::max<int>(maxAlpha, last.rgba[i]);
    EXPECT_EQ(maxAlpha, 0);
}

// 200 % times 50 % is 2.0 * 0.5 = 1.0, so the scaled text must equal the plain one. Adding the
// scales, or letting the last one win, would change the vertices.
TEST_F(TextSourceProviderTest, ScalesOfTwoAnimatorsMultiply) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    rapidjson::Document preset = kytest::json(
        R"({"fps": 25, "duration": 2, "animator": [{"scale": {"value": [[200, 200]]}}, {"scale": {"value": [[50, 50]]}}]})");
    auto builder = kytext::builder("Scale", 40.0f);
    TextAnimatorGroup group(preset);
    TextSourceProvider plain(builder.get(), mManager.get(), false);
    TextSourceProvider scaled(builder.get(), mManager.get(), false);
    scaled.setAnimators({&group});
    ASSERT_TRUE(plain.readNextFrame(0, 0.0, true));
    ASSERT_TRUE(scaled.readNextFrame(0, 0.0, true));
    // Equal sizes are asserted, not just expected, because the loop indexes both arrays by the
    // first one's length.
    ASSERT_EQ(plain.vertexData().size(), scaled.vertexData().size());
    for (size_t i = 0; i < plain.vertexData().size(); ++i) {
        EXPECT_NEAR(plain.vertexData()[i], scaled.vertexData()[i], 1e-3f) << i;
    }
    const Picture a = draw(plain), b = draw(scaled);
    // No tolerance here: when the scales cancel, the pictures must agree byte for byte.
    EXPECT_EQ(a.rgba, b.rgba);
}

// A rotation of 90 degrees at an amount of 50 % must turn each glyph by 45. The test rebuilds that
// turn from the plain provider's quads and compares the corners with those of the animated one.
TEST_F(TextSourceProviderTest, HalfWeightRotationTurnsAboutTheBaselineCentre) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    rapidjson::Document preset = kytest::json(R"({"fps": 25, "duration": 2, "animator": [{"rotate": {"value": [90]},
        "selector": [{"type": 1, "options": {"amount": {"value": [50]}}}]}]})");
    auto builder = kytext::builder("Hi", 40.0f);
    builder->setStrokeWidth(2.0f);  // a non-zero pad
    TextAnimatorGroup group(preset);
    TextSourceProvider plain(builder.get(), mManager.get(), false);
    TextSourceProvider turned(builder.get(), mManager.get(), false);
    turned.setAnimators({&group});
    ASSERT_TRUE(plain.readNextFrame(0, 0.0, true));
    ASSERT_TRUE(turned.readNextFrame(0, 0.0, true));
    const auto& layout = plain.getLayoutData();
    ASSERT_EQ(layout.size(), 2u);
    // The atlas rectangle is the advance width plus a pad on both sides, so half the excess is the
    // pad; a stroke width of 2 gives a pad of 2.
    const float pad = (layout[0].atlasRect.width - static_cast<float>(layout[0].advance.width)) / 2.0f;
    EXPECT_NEAR(pad, 2.0f, 1e-4f);
    // Floats per glyph in the instanced data: four leading ones, then the six of a 2 x 3 matrix,
    // which is why the matrix pointers below start at offset 4.
    const size_t stride = 10;
    for (size_t g = 0; g < 2; ++g) {
        const float* m0 = &plain.vertexData()[g * stride + 4];
        const float* m1 = &turned.vertexData()[g * stride + 4];
        // The unanimated glyph quad is its grown rectangle: x' = a x + tx, y' = d y + ty.
        const Rect r(m0[2], m0[5], m0[0], m0[4]);
        // The rectangle above is read from the scale and translation entries only, which holds
        // just when both cross terms are zero.
        EXPECT_NEAR(m0[1], 0.0f, 1e-5f);
        EXPECT_NEAR(m0[3], 0.0f, 1e-5f);
        // The pivot lies halfway across the quad and on the baseline. The quad's top was raised by
        // the pad, so the baseline is pad plus ascent below it.
        const Vec2 pivot(r.x + r.width / 2.0f, r.y + pad + layout[g].ascent);
        Affine expected(true);
        // Passing the pivot as both points with a scale of 1 leaves that point where it is and
        // turns the rest around it.
        expected.set(pivot, pivot, Vec2(1.0f, 1.0f), 45.0f);
        // Maps the corners of the unit square through both matrices: the plain corner, turned by
        // the expected transform, must land on the animated corner.
        for (const Vec2 corner : {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}) {
            const Vec2 flat(m0[0] * corner.x + m0[1] * corner.y + m0[2], m0[3] * corner.x + m0[4] * corner.y + m0[5]);
            const Vec2 want = expected.getTransform(flat);
            const Vec2 got(m1[0] * corner.x + m1[1] * corner.y + m1[2], m1[3] * corner.x + m1[4] * corner.y + m1[5]);
            EXPECT_NEAR(got.x, want.x, 1e-3f);
            EXPECT_NEAR(got.y, want.y, 1e-3f);
        }
        // The pivot itself stays.
        const float angle = std::atan2(m1[3], m1[0]) * 180.0f / 3.14159265f;
        // The first matrix column is the image of the quad's x axis, so the arc tangent of its y
        // over its x is the angle turned. This catches a wrong angle even if the corner
        // differences are small.
        EXPECT_NEAR(angle, 45.0f, 1e-3f);
    }
}

// Starts from a builder that has a font but no content, so reading fails until text is supplied.
// The index stays at -1 through both failures, and the first success gives 0, not 2.
TEST_F(TextSourceProviderTest, FrameIndexAdvancesOnlyOnSuccess) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    TextBuilder empty(TextBuilder::kFontCacheNone);
    empty.setFontFromFile(kytext::kSans, "", "");
    TextSourceProvider provider(&empty, mManager.get(), false);
    EXPECT_EQ(provider.frameIndex(), -1);
    EXPECT_FALSE(provider.readNextFrame(mManager.get()));
    EXPECT_FALSE(provider.readNextFrame(mManager.get()));
    EXPECT_EQ(provider.frameIndex(), -1);
    // Nothing to draw: the empty texture, no target.
    GLTexture out(7, true);
    // The texture comes in with id 7, so an id of 0 afterwards proves that the call reset it.
    // Having nothing to draw still counts as success here.
    EXPECT_TRUE(provider.updateTextureWithCurrentFrameData(mManager.get(), &out));
    EXPECT_EQ(out.id, 0u);
    empty.setContent("Now");
    // The content was changed on the builder directly, behind the provider's back, so the rebuild
    // has to be requested by hand.
    provider.markRebuildTextMap();
    EXPECT_TRUE(provider.readNextFrame(mManager.get()));
    EXPECT_EQ(provider.frameIndex(), 0);
    EXPECT_TRUE(provider.readNextFrame(mManager.get()));
    EXPECT_EQ(provider.frameIndex(), 1);
}

TEST_F(TextSourceProviderTest, TextRectangleRoundsOutwardAndSizesTheTarget) {
    struct Case {
        Rect rect;
        Rect rounded;
        int width, height;
    };
    // The origin is floored and the size is rounded up on its own. Thus y 2.5 with height 3
    // becomes y 2 with height 3, not 4, although the old bottom edge was 5.5. An empty rectangle
    // stays empty, yet its target is 10 by 10.
    const Case cases[] = {
        {Rect(1.5f, 2.5f, 10.2f, 3.0f), Rect(1, 2, 11, 3), 11, 3},
        {Rect(-0.5f, -2.2f, 0.4f, 5.0f), Rect(-1, -3, 1, 5), 1, 5},
        {Rect(0, 0, 0, 0), Rect(0, 0, 0, 0), 10, 10},
    };
    TextBuilder builder("x", TextBuilder::kFontCacheNone);
    builder.setFontFromFile(kytext::kSans, "", "");
    Probe<TextSourceProvider> provider(&builder, mManager.get(), false);
    for (const Case& c : cases) {
        provider.setTextRect(c.rect);
        const Rect r = provider.getTextRect();
        EXPECT_FLOAT_EQ(r.x, c.rounded.x);
        EXPECT_FLOAT_EQ(r.y, c.rounded.y);
        EXPECT_FLOAT_EQ(r.width, c.rounded.width);
        EXPECT_FLOAT_EQ(r.height, c.rounded.height);
        // The same provider serves every case, so each new rectangle has to be marked as a change;
        // otherwise the update could hand back the previous target.
        provider.markTextAnimChanged();
        GLTexture out;
        // No atlas: the target is cleared and handed out, and the step reports no drawing.
        EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(mManager.get(), &out));
        ASSERT_NE(provider.target(), nullptr);
        EXPECT_EQ(provider.target()->width(), c.width);
        EXPECT_EQ(provider.target()->height(), c.height);
        // The target's texture is handed out even though the call returned false, so callers must
        // not take false to mean that there is no texture.
        EXPECT_EQ(out.id, provider.target()->texture());
    }
}

// Going from no outline to an outline changes the shader source and needs a new program, while
// going from width 2 to 3 only changes a value. The build count tells the two apart.
TEST_F(TextSourceProviderTest, StrokeSwitchRebuildsTheProgramAndWidthChangeDoesNot) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    auto builder = kytext::builder("Edge", 40.0f);
    TextSourceProvider provider(builder.get(), mManager.get(), false);
    // One frame with a new stroke width: overrides first, then the read that applies them, then
    // the draw. The overrides object lives until all three steps are done.
    auto step = [&](float width) {
        UserTextData user;
        user.setStrokeWidth(width);
        provider.setUserTextData(&user);
        EXPECT_TRUE(provider.readNextFrame(mManager.get()));
        draw(provider);
    };
    ASSERT_TRUE(provider.readNextFrame(mManager.get()));
    draw(provider);
    EXPECT_EQ(provider.shaderBuildCount(), 1u);
    // Without an outline the fragment source does not mention the stroke colour at all; after the
    // first step it must.
    EXPECT_EQ(provider.shader()->fragmentSource().find("stroke_color"), std::string::npos);
    step(2.0f);
    EXPECT_EQ(provider.shaderBuildCount(), 2u);
    EXPECT_NE(provider.shader()->fragmentSource().find("stroke_color"), std::string::npos);
    step(3.0f);
    EXPECT_EQ(provider.shaderBuildCount(), 2u);
    // The override is written through to the builder, so the builder's own width changes with it.
    EXPECT_FLOAT_EQ(builder->strokeWidth(), 3.0f);
}

// Passing equal overrides again must not count as a change, so 100 frames need one atlas, one
// program and one texture.
TEST_F(TextSourceProviderTest, UnchangedTextBuildsTheAtlasOnce) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    auto builder = kytext::builder("Same", 40.0f);
    TextSourceProvider provider(builder.get(), mManager.get(), false);
    UserTextData user;
    user.setContent("Same text");
    user.setStrokeWidth(1.0f);
    GLTexture first;
    for (int frame = 0; frame < 100; ++frame) {
        // The owner hands its overrides in on every frame, change mask and all.
        provider.setUserTextData(&user);
        ASSERT_TRUE(provider.readNextFrame(mManager.get()));
        GLTexture out;
        ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(mManager.get(), &out));
        // The first frame's texture becomes the yardstick: later frames must return the same id,
        // which means that the target was not recreated.
        if (frame == 0) first = out;
        EXPECT_EQ(out.id, first.id);
        // The update clears the dirty state, so it must be false after each frame, although the
        // overrides were set again just before.
        EXPECT_FALSE(provider.changed());
    }
    EXPECT_EQ(provider.atlasBuildCount(), 1u);
    EXPECT_EQ(provider.shaderBuildCount(), 1u);
    EXPECT_EQ(builder->content(), "Same text");
    // A new value is a change: one more atlas.
    user.setContent("Other");
    provider.setUserTextData(&user);
    ASSERT_TRUE(provider.readNextFrame(mManager.get()));
    // The count rises on reading alone, with no draw in between: the atlas is rebuilt in
    // readNextFrame.
    EXPECT_EQ(provider.atlasBuildCount(), 2u);
}

TEST_F(TextSourceProviderTest, ZeroSizesAndNonFiniteValuesDrawNothing) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    {
        SCOPED_TRACE("zero text size");
        auto builder = kytext::builder("Gone", 40.0f);
        TextSourceProvider provider(builder.get(), mManager.get(), false);
        // A good frame comes first, so that the failing one has an old layout and an old picture
        // to get rid of.
        ASSERT_TRUE(provider.readNextFrame(mManager.get()));
        draw(provider);
        UserTextData user;
        user.setFontSize(0);
        provider.setUserTextData(&user);
        EXPECT_FALSE(provider.readNextFrame(mManager.get()));
        EXPECT_TRUE(provider.getLayoutData().empty());
        // Starts as true, so that the false expected below can only come from the draw.
        bool drew = true;
        const Picture p = draw(provider, &drew);
        EXPECT_FALSE(drew);
        EXPECT_EQ(trimmedBox(p)[2], 0);
    }
    {
        SCOPED_TRACE("zero preset duration and text size");
        rapidjson::Document preset = kytest::json(R"({"fps": 25, "duration": 0, "text_property": {"size": 0},
            "animator": [{"position": {"value": [[10, 10], [20, 20]]}}]})");
        auto builder = kytext::builder("Still", 40.0f);
        TextAnimatorGroup group(preset);
        TextSourceProvider provider(builder.get(), mManager.get(), false);
        provider.setAnimators({&group});
        provider.setAnimationGroupTime(25.0, 0.0);
        for (int frame = 0; frame < 3; ++frame) {
            // The result is deliberately not checked: the frame may succeed or fail, but the
            // vertices and the rectangle must be finite either way.
            provider.readNextFrame(frame, frame / 25.0, false);
            for (float v : provider.vertexData()) ASSERT_TRUE(std::isfinite(v));
            const Rect r = provider.getTextRect();
            EXPECT_TRUE(std::isfinite(r.width) && std::isfinite(r.height));
        }
    }
    {
        SCOPED_TRACE("non-finite animation value");
        auto builder = kytext::builder("NaN", 40.0f);
        Probe<TextSourceProvider> provider(builder.get(), mManager.get(), false);
        ASSERT_TRUE(provider.readNextFrame(mManager.get()));
        // One default record per laid-out glyph. Only the first is spoiled below, yet the whole
        // text's rectangle must collapse to zero width.
        std::vector<AnimationData> records(provider.getLayoutData().size());
        records[0].rotation = std::nanf("");
        provider.geometry(records);
        EXPECT_FLOAT_EQ(provider.getTextRect().width, 0.0f);
        // The geometry was built directly and not through readNextFrame, so the change is marked
        // by hand to make the draw take it up.
        provider.markTextAnimChanged();
        bool drew = true;
        draw(provider, &drew);
        EXPECT_FALSE(drew);
    }
}

// Checks the factory's choice by type, then the bare rule behind it. The instanced provider is the
// base class and the indexed one derives from it, so a null dynamic_cast is what identifies the
// instanced one.
TEST_F(TextSourceProviderTest, FactoryChoosesByGLVersion) {
    TextBuilder builder("v", TextBuilder::kFontCacheNone);
    std::unique_ptr<TextSourceProvider> onContext(
        TextProviderFactory::createTextProvider(&builder, mManager.get(), false));
    EXPECT_EQ(dynamic_cast<TextSourceProvider2*>(onContext.get()), nullptr);
    std::unique_ptr<TextSourceProvider> withoutManager(
        TextProviderFactory::createTextProvider(&builder, nullptr, false));
    // Without a render manager there is no version to ask for, and the factory settles for the
    // indexed provider.
    EXPECT_NE(dynamic_cast<TextSourceProvider2*>(withoutManager.get()), nullptr);
    // The border lies between 2 and 3: codes from 3 up use instancing.
    const struct {
        int code;
        bool instanced;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}};
    for (const auto& c : cases) EXPECT_EQ(TextProviderFactory::usesInstancing(c.code), c.instanced) << c.code;
    EXPECT_TRUE(onContext->isValid());
    EXPECT_TRUE(onContext->ownTexture());
    EXPECT_EQ(onContext->outputColorFormat(), ColorFormatRGBA);
}

// Checks the size of the interleaved vertex for different sets of animated properties, and the
// index pattern of a glyph quad.
TEST_F(TextSourceProviderTest, IndexedGeometryLayout) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    rapidjson::Document preset = kytest::json(kMoving);
    rapidjson::Document fillOnly =
        kytest::json(R"({"fps": 25, "duration": 2, "animator": [{"text_fill": {"color": {"value": ["#FF0000"]}}}]})");
    struct Case {
        const char* name;
        rapidjson::Value* preset;
        float stroke;
        int floats;
    };
    // A vertex starts with 4 floats; opacity adds 1, fill 4 and stroke 4. All three make 4 + 1 + 4
    // + 4 = 13. An animated stroke colour without an outline is left out, giving 9, and fill alone
    // gives 8.
    const Case cases[] = {
        {"no attributes", nullptr, 0.0f, 4},
        {"opacity, fill and stroke", &preset, 2.0f, 13},
        {"stroke colour without an outline", &preset, 0.0f, 9},
        {"fill only", &fillOnly, 0.0f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = kytext::builder("abc", 30.0f);
        builder->setStrokeWidth(c.stroke);
        Probe<TextSourceProvider2> provider(builder.get(), mManager.get(), false);
        std::unique_ptr<TextAnimatorGroup> group;
        if (c.preset != nullptr) {
            group = std::make_unique<TextAnimatorGroup>(*c.preset);
            provider.setAnimators({group.get()});
        }
        ASSERT_TRUE(provider.readNextFrame(mManager.get()));
        EXPECT_EQ(provider.vertexFloats(), c.floats);
        // Three glyphs with four corners each: at 13 floats per vertex that makes 156.
        EXPECT_EQ(provider.vertexData().size(), 3u * 4u * static_cast<size_t>(c.floats));
        const std::vector<uint32_t> firstGlyph(provider.indexData().begin(), provider.indexData().begin() + 6);
        EXPECT_EQ(provider.indexData().size(), 18u);
        // Two triangles per glyph, 0-1-2 and 2-0-3, which share the diagonal between corners 0 and
        // 2. Three glyphs need 18 indices.
        EXPECT_EQ(firstGlyph, (std::vector<uint32_t>{0, 1, 2, 2, 0, 3}));
        draw(provider);
        if (c.preset == &fillOnly) {
            // Fill takes location 2 when it is the only extra attribute. The query comes after the
            // draw, by which time the program has been built.
            EXPECT_EQ(provider.shader()->getAttributeLocation("fill"), 2);
        }
    }
}

TEST_F(TextSourceProviderTest, PreciseProviderCompositesLikeBlending) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    // One text has a single glyph and the other several neighbouring ones, so compositing is tried
    // both without and with adjoining glyph quads.
    for (const char* text : {"I", "Wavy"}) {
        SCOPED_TRACE(text);
        auto builder = kytext::builder(text, 48.0f);
        TextSourceProvider blended(builder.get(), mManager.get(), false);
        TextSourceProviderPrecise precise(builder.get(), mManager.get(), false);
        ASSERT_TRUE(blended.readNextFrame(mManager.get()));
        ASSERT_TRUE(precise.readNextFrame(mManager.get()));
        const Picture a = draw(blended), b = draw(precise);
        EXPECT_LE(differingFraction(a, b, 0.02), 0.005);
        // Unchanged: the same texture again without drawing.
        GLTexture again;
        EXPECT_TRUE(precise.updateTextureWithCurrentFrameData(mManager.get(), &again));
        EXPECT_NE(again.id, 0u);
    }
}

// Colour emoji of a template text are drawn in their own colours, as PIL draws them from the colour
// emoji face; the fill colour (white) stays on the letters. Every provider alike.
TEST_F(TextSourceProviderTest, ColourEmojiKeepTheirColours) {
    const std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    KY_REQUIRE_TOOLS(kytext::kSans, emoji);
    KY_REQUIRE_PIL_RAQM();
    const std::string party = "\xF0\x9F\x8E\x89\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    // The colour face's only strike is 109 pixels.
    const kytest::ColourPicture pil = kytest::pilText(emoji, 0, 109, party, true);
    // The reference has to hold a real amount of colour, since the bounds on the GL pictures are
    // derived from it; an empty or grey reference would make them meaningless.
    ASSERT_FALSE(pil.rgba.empty());
    const int pilColoured = kytest::colouredPixels(pil.rgba);
    const std::array<double, 3> pilMean = kytest::meanColour(pil.rgba);
    ASSERT_GT(pilColoured, 1000);
    auto builder = kytext::builder("Party " + party, 48.0f);
    builder->setFontColor(0xFFFFFFFFu);
    // What the coloured pixels of a picture of 48-pixel emoji should number, from PIL's 109.
    const double expected = pilColoured * (48.0 / 109.0) * (48.0 / 109.0);
    // The expected count scales with the area: (48 / 109) squared is about 0.194, so 10000
    // coloured pixels at 109 become about 1939 at 48. The limits of 0.6 and 1.6 then accept
    // roughly 1163 to 3103, which leaves room for resampling at the edges.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        std::unique_ptr<TextSourceProvider> provider;
        if (variant == 0) provider = std::make_unique<TextSourceProvider>(builder.get(), mManager.get(), false);
        if (variant == 1) provider = std::make_unique<TextSourceProvider2>(builder.get(), mManager.get(), false);
        if (variant == 2) provider = std::make_unique<TextSourceProviderPrecise>(builder.get(), mManager.get(), false);
        ASSERT_TRUE(provider->readNextFrame(mManager.get()));
        const Picture gl = draw(*provider);
        ASSERT_GT(gl.width, 0);
        const int coloured = kytest::colouredPixels(gl.rgba);
        EXPECT_GT(coloured, expected * 0.6) << "PIL: " << pilColoured << " at 109 px";
        EXPECT_LT(coloured, expected * 1.6);
        const std::array<double, 3> mean = kytest::meanColour(gl.rgba);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], pilMean[c], 25.0) << "channel " << c;
        // The letters keep the white fill: the left third holds white ink and no colour.
        int white = 0, colouredLeft = 0;
        for (int y = 0; y < gl.height; ++y) {
            // The text starts with letters and ends with the emoji, so the left third is taken as
            // letters only.
            for (int x = 0; x < gl.width / 3; ++x) {
                const uint8_t* p = gl.at(x, y);
                if (p[3] > 200 && std::min({p[0], p[1], p[2]}) > 240) ++white;
                // A wide gap between the largest and the smallest channel marks a colour; white
                // and grey have almost none. The alpha limit keeps soft edge pixels out of both
                // counts.
                if (p[3] > 200 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80) ++colouredLeft;
            }
        }
        EXPECT_GT(white, 100);
        EXPECT_EQ(colouredLeft, 0);
    }
}

// Takes a provider from a JSON description to drawn frames, with text that changes over time, and
// then does the same with a file that does not exist.
TEST_F(TextSourceProviderTest, DescriptionFileWithDocumentAnimation) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    // The description names its font by file name alone, so the font is loaded beforehand for that
    // name to be found.
    RenderSettings::loadFontFile(kytext::kSans);
    kytest::TempDir dir;
    const std::string path = dir.file("title.json");
    ASSERT_TRUE(
        kytest::writeText(path, R"({"text_property": {"font_file": "DejaVuSans.ttf", "size": 40, "fill": "#FF0000"},
        "document": {"value": [{"index": 0, "value": "One"}, {"index": 2, "value": "Three"}]},
        "fps": 25, "duration": 10, "animator": [{"opacity": {"value": [100, 50]}}]})"));
    std::unique_ptr<TextSourceProvider> provider(TextProviderFactory::createTextProvider(path, mManager.get(), true));
    EXPECT_EQ(provider->getFilePath(), path);
    // Bit 64 also appears for the opacity in kMoving; bit 1 stands for the animated document text.
    EXPECT_EQ(provider->animationTypes(), 1u | 64u);
    // The text has keys at frames 0 and 2. Frame 1 keeps "One" and reuses the atlas, and frame 2
    // brings "Three" and with it the second build. The opacity animation alone causes no rebuild.
    const size_t atlases[] = {1, 1, 2};
    const char* const contents[] = {"One", "One", "Three"};
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(provider->readNextFrame(mManager.get()));
        EXPECT_EQ(provider->frameIndex(), frame);
        EXPECT_EQ(provider->getTextBuilder()->content(), contents[frame]);
        EXPECT_EQ(provider->atlasBuildCount(), atlases[frame]);
        EXPECT_NE(trimmedBox(draw(*provider))[2], 0);
    }
    unsigned char* atlas = provider->getCurrentFrameData();
    EXPECT_NE(atlas, nullptr);
    // The caller owns the returned bytes and releases them with free, not delete.
    std::free(atlas);

    // An unreadable description: a valid provider that hands out no texture.
    std::unique_ptr<TextSourceProvider> missing(
        TextProviderFactory::createTextProvider(dir.file("none.json"), mManager.get(), true));
    // Being valid does not mean having content: the provider exists, but each read fails and no
    // frame data is returned.
    EXPECT_TRUE(missing->isValid());
    EXPECT_FALSE(missing->readNextFrame(mManager.get()));
    GLTexture out(5, false);
    EXPECT_TRUE(missing->updateTextureWithCurrentFrameData(mManager.get(), &out));
    // The texture came in with id 5, so the 0 shows that it was reset and not merely left alone.
    EXPECT_EQ(out.id, 0u);
    EXPECT_EQ(missing->getCurrentFrameData(), nullptr);
}

TEST_F(TextSourceProviderTest, VerticalTextTurnsEachGlyphAQuarter) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    auto builder = kytext::builder("Up", 40.0f);
    builder->setTextDirection(1);
    TextSourceProvider instanced(builder.get(), mManager.get(), false);
    TextSourceProvider2 indexed(builder.get(), mManager.get(), false);
    ASSERT_TRUE(instanced.readNextFrame(mManager.get()));
    ASSERT_TRUE(indexed.readNextFrame(mManager.get()));
    const auto& layout = instanced.getLayoutData();
    for (size_t g = 0; g < layout.size(); ++g) {
        // (x, y) becomes (-y, x): the quad's x runs down the text and its y runs left.
        const float* m = &instanced.vertexData()[g * 10 + 4];
        // After a quarter turn the diagonal entries vanish and the size moves to the cross terms:
        // the unit x step goes down by the glyph's width and the unit y step goes left by its
        // height, hence the minus sign.
        EXPECT_NEAR(m[0], 0.0f, 1e-4f);
        EXPECT_NEAR(m[4], 0.0f, 1e-4f);
        EXPECT_NEAR(m[3], layout[g].animatedRect.width, 1e-3f);
        EXPECT_NEAR(m[1], -layout[g].animatedRect.height, 1e-3f);
    }
    const Picture a = draw(instanced), b = draw(indexed);
    EXPECT_LE(differingFraction(a, b, 0.02), 0.005);
}

// Works out the right-aligned bounds by hand from the left-aligned layout and compares them with
// what the provider reports without a new frame being read.
TEST_F(TextSourceProviderTest, UnanimatedBoundsOfRightAlignedPointText) {
    KY_REQUIRE_TOOLS(kytext::kSans);
    auto builder = kytext::builder("ab\ncdefg", 30.0f);
    TextSourceProvider provider(builder.get(), mManager.get(), false);
    ASSERT_TRUE(provider.readNextFrame(mManager.get()));
    // The unshifted lines, from the layout itself.
    const auto& layout = provider.getLayoutData();
    // Left and right are kept per line because alignment shifts each line by its own width; top
    // and bottom span both lines, as alignment does not move them vertically.
    double left[2] = {1e9, 1e9}, right[2] = {-1e9, -1e9}, top = 1e9, bottom = -1e9;
    for (const auto& d : layout) {
        // Line numbers are compared with the first glyph's rather than taken as an index, so the
        // numbering need not start at 0. The text must have exactly two lines.
        const int line = d.line == layout.front().line ? 0 : 1;
        left[line] = std::min(left[line], static_cast<double>(d.layoutRect.x));
        right[line] = std::max(right[line], static_cast<double>(d.layoutRect.x + d.layoutRect.width));
        top = std::min(top, static_cast<double>(d.layoutRect.y));
        bottom = std::max(bottom, static_cast<double>(d.layoutRect.y + d.layoutRect.height));
    }
    // The alignment changes only after the extents have been copied into plain numbers, since
    // layout is a reference to the provider's own data.
    builder->setAlignment(1);
    // Each right-aligned line ends where its unshifted box began.
    const double x0 = std::min(left[0] - (right[0] - left[0]), left[1] - (right[1] - left[1]));
    // With lines spanning 0 to 40 and 0 to 90, the shifted ones span -40 to 0 and -90 to 0, so the
    // whole runs from -90 to 0: the smallest shifted start and the largest former left edge.
    const double x1 = std::max(left[0], left[1]);
    const Rect r = provider.getPureTextRectWithoutAnim();
    EXPECT_NEAR(r.x, x0, 1e-3);
    EXPECT_NEAR(r.x + r.width, x1, 1e-3);
    EXPECT_NEAR(r.y, top, 1e-3);
    EXPECT_NEAR(r.y + r.height, bottom, 1e-3);
}

}  // namespace

// The GPU text sources of template text layers and edit text tracks lay out shaped clusters in
// visual order: the same ink as PIL's HarfBuzz layout, characters the font lacks included.
TEST_F(TextSourceProviderTest, ComplexScriptsAndFallbackMatchPilsShapedLayout) {
    const std::string cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    KY_REQUIRE_TOOLS(kytext::kSans, kytext::kDevanagari, cjk);
    KY_REQUIRE_PIL_RAQM();
    // The two fonts differ only in the last case: the builder is given a face without those
    // characters and must find another, while PIL draws with the face that has them.
    const struct {
        const char* what;
        std::string font;     // the builder's font
        std::string drawnBy;  // the face PIL draws with
        std::string text;
    } cases[] = {
        {"Arabic", kytext::kSans, kytext::kSans,
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85"},
        {"Hebrew with digits", kytext::kSans, kytext::kSans,
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 2024 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
        {"Devanagari", kytext::kDevanagari, kytext::kDevanagari,
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},
        {"Chinese after DejaVu", kytext::kSans, cjk, "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto builder = kytext::builder(c.text, 48.0f, c.font);
        TextSourceProvider provider(builder.get(), mManager.get(), false);
        ASSERT_TRUE(provider.readNextFrame(mManager.get()));
        const Picture gl = draw(provider);
        const kytest::Plane ours = kytest::alphaOf(gl.rgba, gl.width, gl.height);
        // Only coverage is compared, and by correlation rather than pixel equality, because two
        // rasterisers differ slightly at the edges. Wrong order, missing joins or empty boxes
        // would change where the ink lies and lower the value.
        EXPECT_GE(kytest::inkCorrelation(ours, kytest::pilTextAlpha(c.drawnBy, 0, 48, c.text, true)), 0.9);
    }
}
