// Brush factories, stop bookkeeping and image-pattern placement; brush shader feature sets and
// generated sources (no GL needed).
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "gl/shape/Brush.h"
#include "gl/shape/BrushShader.h"

using namespace Orrin::Core;

namespace {

const Color kRed(1, 0, 0, 1);
const Color kBlue(0, 0, 1, 1);

// The factories return raw pointers that the caller must delete; wrapping them here frees the
// brush when the test leaves its scope.
std::unique_ptr<Brush> own(Brush* b) { return std::unique_ptr<Brush>(b); }

TEST(BrushTest, FactoriesSetStyleGeometryAndColours) {
    struct Case {
        const char* name;
        Brush* brush;
        int style;
        Vec2 point;
        Vec2 extent;
        float radius;
        int colours;
    };
    // The brushes are created together when the table is built and are owned one at a time as the
    // loop reaches them. The loop body uses EXPECT rather than ASSERT, because leaving early would
    // leak the remaining brushes.
    const Case cases[] = {
        {"solid", Brush::solidColor(kRed), 0, {0, 0}, {-1, -1}, 0, 1},
        {"linear", Brush::linearGradient(1, 2, 3, 4, kRed, kBlue), 1, {1, 2}, {3, 4}, 0, 2},
        {"radial", Brush::radialGradient(5, 6, 7, kRed, kBlue), 2, {5, 6}, {-1, -1}, 7, 2},
        {"sweep", Brush::sweepGradient(8, 9, kRed, kBlue), 3, {8, 9}, {-1, -1}, 0, 2},
        {"complex linear", Brush::complexLinearGradient(1, 2, 3, 4), 4, {1, 2}, {3, 4}, 0, 0},
        {"complex radial", Brush::complexRadialGradient(1, 2, 3, 4, 5), 5, {1, 2}, {3, 4}, 5, 0},
        {"complex sweep", Brush::complexSweepGradient(1, 2), 6, {1, 2}, {-1, -1}, 0, 0},
        // Two-colour gradients of equal colours collapse to a solid brush.
        {"equal linear", Brush::linearGradient(1, 2, 3, 4, kRed, kRed), 0, {0, 0}, {-1, -1}, 0, 1},
        {"equal radial", Brush::radialGradient(1, 2, 3, kBlue, kBlue), 0, {0, 0}, {-1, -1}, 0, 1},
        {"equal sweep", Brush::sweepGradient(1, 2, kBlue, kBlue), 0, {0, 0}, {-1, -1}, 0, 1},
    };
    for (const Case& c : cases) {
        auto brush = own(c.brush);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brush->getStyle(), c.style);
        EXPECT_EQ(brush->getPoint(), c.point);
        EXPECT_EQ(brush->getExtent(), c.extent);
        EXPECT_FLOAT_EQ(brush->getRadius(), c.radius);
        EXPECT_EQ(brush->getColorCount(), c.colours);
        // The colour array and the count agree straight after construction. They can differ once
        // stops have been moved onto each other.
        EXPECT_EQ(static_cast<int>(brush->getColors().size()), c.colours);
        EXPECT_EQ(brush->getXform(), Mat4());
        EXPECT_FLOAT_EQ(brush->getAlpha(), 1.0f);
    }
}

// Accessors report a style mismatch through their return value, not by an exception. The solid,
// two-colour and multi-stop styles each have their own set, and a call meant for another style
// must leave the brush as it is.
TEST(BrushTest, ColourAccessorsAnswerOnlyForTheirStyles) {
    auto solid = own(Brush::solidColor(kRed));
    auto linear = own(Brush::linearGradient(0, 0, 1, 0, kRed, kBlue));
    auto complex = own(Brush::complexLinearGradient(0, 0, 1, 0));
    Color out;
    EXPECT_TRUE(solid->getSolidColor(out));
    EXPECT_EQ(out, kRed);
    EXPECT_TRUE(solid->setSolidColor(kBlue));
    EXPECT_TRUE(solid->getSolidColor(out));
    EXPECT_EQ(out, kBlue);
    EXPECT_EQ(solid->getColorCount(), 1);
    EXPECT_FALSE(solid->getSimpleGradientStartColor(out));
    EXPECT_FALSE(solid->setSimpleGradientEndColor(kRed));

    EXPECT_FALSE(linear->getSolidColor(out));
    EXPECT_FALSE(linear->setSolidColor(kRed));
    EXPECT_TRUE(linear->getSimpleGradientStartColor(out));
    EXPECT_EQ(out, kRed);
    EXPECT_TRUE(linear->getSimpleGradientEndColor(out));
    EXPECT_EQ(out, kBlue);
    const Color green(0, 1, 0, 1);
    EXPECT_TRUE(linear->setSimpleGradientEndColor(green));
    EXPECT_TRUE(linear->getSimpleGradientEndColor(out));
    EXPECT_EQ(out, green);
    // Setting an end colour replaces the existing stop. If it added one, the count would become 3.
    EXPECT_EQ(linear->getColorCount(), 2);

    EXPECT_FALSE(complex->getSolidColor(out));
    EXPECT_FALSE(complex->getSimpleGradientStartColor(out));
    // A two-colour gradient takes no extra stops and no gradient transform.
    linear->complexGradientAddColorStop(kRed, 0.5f);
    EXPECT_EQ(linear->getColorCount(), 2);
    Mat4 m;
    m.setTranslate(3, 4, 0);
    linear->complexGradientTransform(m);
    EXPECT_EQ(linear->getXform(), Mat4());
    complex->complexGradientTransform(m);
    EXPECT_EQ(complex->getXform(), m);
}

TEST(BrushTest, ComplexStopsClampReplaceAndStopAtTwentyOne) {
    // Positions are clamped to 0..1 before they are stored, so -0.5 lands on 0 and 1.5 on 1. That
    // is why the later stop at 1.0 meets an existing entry.
    auto brush = own(Brush::complexRadialGradient(0, 0, 0, 0, 10));
    brush->complexGradientAddColorStop(kRed, -0.5f);
    brush->complexGradientAddColorStop(kBlue, 1.5f);
    float stop = -1;
    EXPECT_TRUE(brush->getStopForComplexGradientAtIndex(0, stop));
    EXPECT_FLOAT_EQ(stop, 0.0f);
    EXPECT_TRUE(brush->getStopForComplexGradientAtIndex(1, stop));
    EXPECT_FLOAT_EQ(stop, 1.0f);
    // The same position again replaces the colour; the count stays.
    const Color green(0, 1, 0, 1);
    brush->complexGradientAddColorStop(green, 1.0f);
    EXPECT_EQ(brush->getColorCount(), 2);
    Color colour;
    EXPECT_TRUE(brush->getColorForComplexGradientAtIndex(1, colour));
    EXPECT_EQ(colour, green);
    EXPECT_FALSE(brush->getColorForComplexGradientAtIndex(2, colour));

    auto many = own(Brush::complexLinearGradient(0, 0, 1, 0));
    // Offers 25 stops at i / 24. The first 21 are kept and later ones are dropped rather than
    // overwriting the last, so index 20 stays at 20 / 24, about 0.833. The limit has to match the
    // length of the ucolorStops array in the fragment source.
    for (int i = 0; i < 25; ++i) {
        many->complexGradientAddColorStop(Color(i / 25.0f, 0, 0, 1), i / 24.0f);
    }
    EXPECT_EQ(many->getColorCount(), Brush::kMaxColorStops);
    EXPECT_EQ(many->getStops().size(), 21u);
    EXPECT_TRUE(many->getStopForComplexGradientAtIndex(20, stop));
    EXPECT_FLOAT_EQ(stop, 20 / 24.0f);
    EXPECT_FALSE(many->getStopForComplexGradientAtIndex(21, stop));

    // A NaN position is not taken: it would break the ordering of the stop map.
    auto nan = own(Brush::complexSweepGradient(0, 0));
    // Calls the insertion step directly, since it has to reject NaN by itself whichever route a
    // position takes to it.
    nan->insertColorRecord(std::numeric_limits<float>::quiet_NaN(), kRed);
    EXPECT_EQ(nan->getColorCount(), 0);
}

TEST(BrushTest, MovingAStopKeepsColoursAndMayCollide) {
    auto brush = own(Brush::complexLinearGradient(0, 0, 1, 0));
    brush->complexGradientAddColorStop(kRed, 0.0f);
    brush->complexGradientAddColorStop(kBlue, 0.5f);
    brush->complexGradientAddColorStop(Color(0, 1, 0, 1), 1.0f);
    // Changes the position from 0.5 to 0.25 under the same index. The old position must disappear
    // from the map, otherwise the count would grow to 4.
    EXPECT_TRUE(brush->setStopForComplexGradientAtIndex(1, 0.25f));
    float stop = 0;
    EXPECT_TRUE(brush->getStopForComplexGradientAtIndex(1, stop));
    EXPECT_FLOAT_EQ(stop, 0.25f);
    EXPECT_EQ(brush->getColorCount(), 3);
    EXPECT_TRUE(brush->setColorForComplexGradientAtIndex(1, kRed));
    Color colour;
    EXPECT_TRUE(brush->getColorForComplexGradientAtIndex(1, colour));
    EXPECT_EQ(colour, kRed);
    // Moving stop 2 onto stop 0's position: the entry for 0 stays, index 2 loses its entry, so the
    // shader walks one colour less.
    EXPECT_TRUE(brush->setStopForComplexGradientAtIndex(2, 0.0f));
    EXPECT_EQ(brush->getColorCount(), 2);
    // The arrays keep their three slots although two map entries remain. The number of stops to
    // draw must therefore come from getColorCount(), not from the array size.
    EXPECT_EQ(brush->getStops().size(), 3u);
    // Index 2 no longer has an entry, so it cannot be moved back; a stop lost in a collision has
    // to be added again.
    EXPECT_FALSE(brush->setStopForComplexGradientAtIndex(2, 0.5f));
    // Direct index writes outside the arrays are ignored.
    brush->setColorStopAtIndex(40, 0.5f);
    brush->setColorAtIndex(40, kRed);
    EXPECT_EQ(brush->getStops().size(), 3u);
}

TEST(BrushTest, ImagePatternPlacement) {
    const GLTexture texture(7, true);
    // With an empty rectangle the extent falls back to the size argument, 640 by 360, and the
    // transform stays the identity.
    auto brush = own(Brush::imagePattern(texture, Vec2(640, 360), Rect(), 0, 1));
    EXPECT_EQ(brush->getStyle(), 7);
    EXPECT_EQ(brush->getExtent(), Vec2(640, 360));
    EXPECT_EQ(brush->getXform(), Mat4());
    EXPECT_EQ(brush->getImagePattern().id, 7u);
    EXPECT_TRUE(brush->getImagePattern().flip);

    brush->setImagePattern(GLTexture(9, false), Vec2(1, 1), Rect(10, 20, 30, 40), 90, 0.5f);
    EXPECT_EQ(brush->getImagePattern().id, 9u);
    // A rectangle with a size takes precedence over the size argument: the extent is 30 by 40, not
    // 1 by 1. Its origin supplies the translation.
    EXPECT_EQ(brush->getExtent(), Vec2(30, 40));
    EXPECT_FLOAT_EQ(brush->getAlpha(), 0.5f);
    Affine expected;
    // The rotation comes first and the translation is then written straight into the matrix, so
    // the offset (10, 20) is not itself rotated. Translating before rotating would place the
    // pattern elsewhere.
    expected.rotate(90);
    expected.tx = 10;
    expected.ty = 20;
    Mat4 expectedMatrix;
    expectedMatrix.setWithAffine(expected);
    EXPECT_EQ(brush->getXform(), expectedMatrix);
    // The overload that takes just a texture swaps the image of an existing pattern.
    brush->setImagePattern(GLTexture(11, false));
    EXPECT_EQ(brush->getImagePattern().id, 11u);

    // Other styles ignore the pattern setters and report the empty texture.
    auto solid = own(Brush::solidColor(kRed));
    solid->setImagePattern(GLTexture(5, false), Vec2(10, 10), Rect(), 45, 0.2f);
    solid->setImagePattern(GLTexture(5, false));
    EXPECT_EQ(solid->getImagePattern().id, 0u);
    EXPECT_EQ(solid->getExtent(), Vec2(-1, -1));
    EXPECT_EQ(solid->getXform(), Mat4());
    EXPECT_FLOAT_EQ(solid->getAlpha(), 1.0f);
}

TEST(BrushTest, AlphaIsClamped) {
    auto brush = own(Brush::solidColor(kRed));
    const struct {
        float in, out;
    } cases[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        brush->setAlpha(c.in);
        EXPECT_FLOAT_EQ(brush->getAlpha(), c.out) << c.in;
    }
}

// Ties each brush style to the feature bits that select its shader code. These are the same sets
// that the pixel tests draw with, so a changed bit has to be changed in both places.
TEST(BrushShaderFeaturesTest, FeatureTable) {
    const struct {
        Brush* brush;
        int features;
    } cases[] = {
        {Brush::solidColor(kRed), 0x300},
        {Brush::linearGradient(0, 0, 1, 1, kRed, kBlue), 0x602},
        {Brush::radialGradient(0, 0, 1, kRed, kBlue), 0x604},
        {Brush::sweepGradient(0, 0, kRed, kBlue), 0x608},
        {Brush::complexLinearGradient(0, 0, 1, 1), 0xA20},
        {Brush::complexRadialGradient(0, 0, 1, 1, 2), 0xA40},
        {Brush::complexSweepGradient(0, 0), 0xA80},
        {Brush::imagePattern(GLTexture(), Vec2(1, 1), Rect(), 0, 1), 0x1000},
    };
    for (const auto& c : cases) {
        auto brush = own(c.brush);
        EXPECT_EQ(BrushShader::getBrushShaderFeatures(brush.get(), false), c.features) << brush->getStyle();
        // Anti-aliasing is bit 0 and is independent of the style, so it is simply added to the
        // value.
        EXPECT_EQ(BrushShader::getBrushShaderFeatures(brush.get(), true), c.features | 0x1) << brush->getStyle();
    }
    // Without a brush no style bits are set, but the anti-aliasing request is still passed on.
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(nullptr, true), 0x1);
}

TEST(BrushShaderFeaturesTest, StencilOnlySourceHasNoParametersAndWritesWhite) {
    // The searches below match the generated source literally, spacing included, so reformatting a
    // shader snippet makes them fail even when its meaning is unchanged.
    const std::string fragment = BrushShader::formFragmentString(0x10);
    EXPECT_EQ(fragment.find("ufrag"), std::string::npos);
    EXPECT_EQ(fragment.find("ucolors"), std::string::npos);
    EXPECT_NE(fragment.find("gl_FragColor = vec4(1.0);"), std::string::npos);
    EXPECT_NE(fragment.find("uniform lowp float flip_tex;"), std::string::npos);

    const std::string aa = BrushShader::formFragmentString(0x301);
    // With anti-aliasing, the colour's own alpha is multiplied by the mask and the overall alpha.
    // The plain variant below writes the overall alpha alone, which is why a translucent solid
    // colour comes out opaque there.
    EXPECT_NE(aa.find("gl_FragColor = vec4(color.rgb, color.a * stroke_mask * alpha);"), std::string::npos);
    const std::string plain = BrushShader::formFragmentString(0x300);
    EXPECT_NE(plain.find("gl_FragColor = vec4(color.rgb, alpha);"), std::string::npos);
    // A solid colour does not depend on position, so its source needs no paint matrix.
    EXPECT_EQ(plain.find("paintMat"), std::string::npos);
    EXPECT_NE(BrushShader::formFragmentString(0x1000).find("uniform sampler2D tex;"), std::string::npos);
    EXPECT_NE(BrushShader::formFragmentString(0xA20).find("uniform float ucolorStops[21];"), std::string::npos);
    // One vertex stage for every feature set.
    EXPECT_EQ(BrushShader::formVertexString(0x10), BrushShader::formVertexString(0x1A41));
}

}  // namespace
