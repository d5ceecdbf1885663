#pragma once
// The separable Gaussian of every blur of the engine: the sample radius and sigma for a blur size,
// the normalised weights, the merged tap pairs (two neighbouring taps read by one linearly filtered
// sample) and the generated shader texts with those numbers written in as constants. The layer
// blur, the alpha-only feather of the colour keys and the later blur users all draw with these
// texts; the variants differ only in the options below.
//
// Threading: stateless; any thread (the texts are compiled on the GL thread by their users).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/GLProgramCache.h"

namespace Orrin::Core {

class GLShader;

class GaussianBlurShader {
public:
    // A blur size from template data or a caller is limited to this many pixels before the radius
    // rule runs: sizes beyond it already draw as a plain copy, and the rule stays finite.
    static constexpr float kMaxBlurPixels = 4096.0f;
    // The largest sample radius the rule yields (sigma 55 to 69); the rule is capped here so a
    // frame never reads more than kMaxSampleRadius + 1 texels per pixel and pass (the taps in
    // pairs).
    static constexpr int64_t kMaxSampleRadius = 62;
    // The smallest Gaussian weight kept, 1/256.
    static constexpr float kSmallestWeight = 0.00390625f;

    struct Pair {
        float weight = 0.0f;  // w(2k+1) + w(2k+2)
        float offset = 0.0f;  // in texels from the centre
    };

    struct Options {
        // Significant digits of the numbers written into the texts.
        int digits = 4;
        // The vertex stage flips v by the "flip" uniform.
        bool flip = true;
        // Blurs alpha only and mixes in "srcTexture" by "finalPass" (the colour keys' feather);
        // otherwise blurs all four channels and outputs "color" when colored. The plain form
        // (neither colored nor premultiplyRead) blurs straight colour: premultiplied first (the
        // premultiply text), summed premultiplied, the colour taken out of the summed alpha in
        // its second (horizontal) pass.
        bool alphaOnly = false;
        bool colored = false;
        // The premultiplying form (the glow's levels): the input premultiplied first when it is
        // not yet (the premultiply text; with thresholdRead keeping a texel by a 0.01 wide smooth
        // step of its luminance at the uniform "threshold"), and the sums output as they stand, so
        // a chain of such passes keeps premultiplied colour.
        bool premultiplyRead = false;
        bool thresholdRead = false;
        // Where the kernel ends, in taps from the centre (see Kernel); negative: radius + 0.5, every
        // tap up to radius whole.
        float reach = -1.0f;
        // Which pass the text serves: either, chosen as it draws (the plain form's first by the
        // "texelOffset" uniform), or one alone, First the vertical pass, Second the horizontal one
        // (a software rasterizer runs both sides of a branch on a uniform).
        enum class Pass { Either, First, Second };
        Pass pass = Pass::Either;
    };

    // A kernel: the Gaussian of sigma over taps -radius .. radius, each tap weighted by the part of
    // it (a tap spans half a tap either side of its centre) that lies within reach of the centre.
    struct Kernel {
        int64_t radius = 0;
        float sigma = 0.0f;
        float reach = 0.0f;
    };

    // The size rounded half away from zero, made 0 when not finite and limited to
    // [-kMaxBlurPixels, kMaxBlurPixels].
    static float roundedSize(float pixels);
    // sigma = roundedSize(pixels); radius from the 1/256 cut-off, made even, 0 below sigma 1 or
    // where the rule has no real value, never above kMaxSampleRadius.
    static void calculateSampleRadiusAndSigmaFromPixel(float pixels, int64_t& radius, float& sigma);
    // The kernel of a blur of pixels (output pixels) drawn at scale of the output's size (a chain
    // drawn smaller, EffectChainScale), so that the smaller picture is the full-size blur's seen
    // smaller: the full-size kernel (the rule above, reach radius + 0.5) with its sigma and reach
    // taken to the smaller grid, and its variance less that of the two-by-two means that reduced
    // the picture to scale (variances of successive smoothings add). At scale 1 (or one not in
    // (0, 1)) the full-size kernel.
    static Kernel kernelAt(float pixels, float scale);
    // How far the full-size kernel of a blur of pixels spreads a point: the standard deviation of
    // its weights, in the same pixels (a kernel the rule cuts near one sigma spreads less than its
    // sigma); 0 without a blur.
    static double spread(float pixels);
    // w(0) .. w(radius), normalised so that w(0) + 2 * (w(1) + ... + w(radius)) = 1; with a reach
    // (not negative) each w(i) is first weighted by the part of tap i within it.
    static std::vector<float> weights(int64_t radius, float sigma, float reach = -1.0f);
    // radius / 2 + radius % 2 merged pairs of the weights.
    static std::vector<Pair> pairs(const std::vector<float>& weights, int64_t radius);
    // General notation with digits significant digits, always a GLSL float literal.
    static std::string number(float value, int digits);

    // The forms that premultiply their input in a pass of its own before the blur's two (the plain
    // and premultiplying ones; the alpha-only and coloured forms read alpha alone).
    static bool premultipliesFirst(const Options& options);
    // The texels one fragment of a blur pass reads with the text of radius: the centre and the
    // pairs either side; 1 for a copy (radius below 1). The premultiplying pass reads one.
    static int64_t readsPerPass(int64_t radius);

    static std::string getVertexFunction(int64_t radius, float sigma, const Options& options);
    static std::string getFragmentFunction(int64_t radius, float sigma, const Options& options);
    // The pass before the blur of a form that premultipliesFirst: one texel read at its centre,
    // its colour multiplied by its alpha (and kept by the threshold with thresholdRead); drawn
    // with the vertex text of radius 0.
    static std::string getPremultiplyFunction(const Options& options);
    // The programs of the passes (the premultiply text when the form premultipliesFirst, else
    // none; the Pass::First and Pass::Second texts of options), from programs
    // (GLProgramCache::shaderFrom); the same program twice for a form without a choice.
    struct PassPrograms {
        std::shared_ptr<GLShader> premultiply;
        std::shared_ptr<GLShader> first;
        std::shared_ptr<GLShader> second;
    };
    static PassPrograms passPrograms(GLProgramCache* programs, int64_t radius, float sigma, Options options,
                                     const GLProgramCache::Bindings& bindings);
};

}  // namespace Orrin::Core
