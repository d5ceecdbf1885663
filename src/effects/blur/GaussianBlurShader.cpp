#include "effects/blur/GaussianBlurShader.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace Orrin::Core {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Below this variance (in pixels squared) a kernel of the smaller grid has no taps worth drawing.
constexpr double kSmallestVariance = 0.01;
// The straight colour of a premultiplied sum; where nothing was covered it stays black instead of
// dividing by zero.
const char* const kStraightFromSum = "vec4(sum.a > 0.0 ? sum.rgb / sum.a : vec3(0.0), sum.a)";

// The plain form: straight colour, premultiplied before its passes, taken out of the summed alpha
// by the second.
bool isPlain(const GaussianBlurShader::Options& options) {
    return !options.alphaOnly && !options.premultiplyRead && !options.colored;
}

// The premultiplying form (the glow's levels): premultiplied sums output as they stand.
bool sumsPremultiplied(const GaussianBlurShader::Options& options) {
    return options.premultiplyRead && !options.alphaOnly;
}

}  // namespace

float GaussianBlurShader::roundedSize(float pixels) {
    if (!std::isfinite(pixels)) return 0.0f;
    if (pixels > kMaxBlurPixels) pixels = kMaxBlurPixels;
    if (pixels < -kMaxBlurPixels) pixels = -kMaxBlurPixels;
    return std::round(pixels);
}

void GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(float pixels, int64_t& radius, float& sigma) {
    sigma = roundedSize(pixels);
    radius = 0;
    if (sigma < 1.0f) return;
    const float variance = sigma * sigma;
    const float inner = -2.0f * variance * std::log(kSmallestWeight * std::sqrt(kTwoPi * variance));
    // Past sigma 102 the logarithm turns positive: the rule has no real value and the blur is a copy.
    if (!(inner >= 0.0f)) return;
    const float r = std::floor(std::sqrt(inner));
    if (!std::isfinite(r)) return;
    int64_t taps = static_cast<int64_t>(r);
    taps += taps % 2;
    radius = taps > kMaxSampleRadius ? kMaxSampleRadius : taps;
}

GaussianBlurShader::Kernel GaussianBlurShader::kernelAt(float pixels, float scale) {
    Kernel kernel;
    calculateSampleRadiusAndSigmaFromPixel(pixels, kernel.radius, kernel.sigma);
    kernel.reach = static_cast<float>(kernel.radius) + 0.5f;
    if (!(scale > 0.0f && scale < 1.0f) || kernel.radius < 1) return kernel;
    // Each halving took the mean of two by two pixels: together a box of 1 / scale full pixels,
    // whose variance, (1 / scale^2 - 1) / 12 full pixels squared, is (1 - scale^2) / 12 pixels of
    // the smaller grid. The blur adds only what the box left out.
    const double s = scale;
    const double sigma = static_cast<double>(kernel.sigma) * s;
    const double variance = sigma * sigma - (1.0 - s * s) / 12.0;
    kernel.reach = static_cast<float>((static_cast<double>(kernel.radius) + 0.5) * s);
    kernel.radius = static_cast<int64_t>(std::ceil(kernel.reach - 0.5f));
    // Where the box alone smooths as much as the blur would, the smaller picture is drawn as it is.
    if (!(variance >= kSmallestVariance) || kernel.radius < 1) return Kernel{};
    kernel.sigma = static_cast<float>(std::sqrt(variance));
    return kernel;
}

double GaussianBlurShader::spread(float pixels) {
    const Kernel kernel = kernelAt(pixels, 1.0f);
    if (kernel.radius < 1) return 0.0;
    const std::vector<float> w = weights(kernel.radius, kernel.sigma, kernel.reach);
    double variance = 0.0;
    for (size_t i = 1; i < w.size(); ++i) variance += 2.0 * static_cast<double>(w[i]) * static_cast<double>(i * i);
    return std::sqrt(variance);
}

std::vector<float> GaussianBlurShader::weights(int64_t radius, float sigma, float reach) {
    std::vector<float> w;
    if (radius < 0) return w;
    const float variance = sigma * sigma;
    const float scale = 1.0f / std::sqrt(kTwoPi * variance);
    float total = 0.0f;
    for (int64_t i = 0; i <= radius; ++i) {
        const float fi = static_cast<float>(i);
        // The part of the tap (fi - 0.5 .. fi + 0.5) within reach.
        const float part = reach < 0.0f ? 1.0f : std::clamp(reach - fi + 0.5f, 0.0f, 1.0f);
        const float g = part * scale * std::exp(-(fi * fi) / (2.0f * variance));
        w.push_back(g);
        total += i == 0 ? g : 2.0f * g;
    }
    for (float& value : w) value /= total;
    return w;
}

std::vector<GaussianBlurShader::Pair> GaussianBlurShader::pairs(const std::vector<float>& weights, int64_t radius) {
    std::vector<Pair> result;
    const int64_t count = radius / 2 + radius % 2;
    auto w = [&weights](int64_t i) {
        return i < static_cast<int64_t>(weights.size()) ? weights[static_cast<size_t>(i)] : 0.0f;
    };
    for (int64_t k = 0; k < count; ++k) {
        const float first = w(2 * k + 1);
        const float second = w(2 * k + 2);
        Pair pair;
        pair.weight = first + second;
        pair.offset =
            pair.weight > 0.0f
                ? (first * static_cast<float>(2 * k + 1) + second * static_cast<float>(2 * k + 2)) / pair.weight
                : static_cast<float>(2 * k + 1);
        result.push_back(pair);
    }
    return result;
}

bool GaussianBlurShader::premultipliesFirst(const Options& options) {
    return isPlain(options) || sumsPremultiplied(options);
}

int64_t GaussianBlurShader::readsPerPass(int64_t radius) {
    if (radius < 1) return 1;
    return 1 + 2 * (radius / 2 + radius % 2);
}

std::string GaussianBlurShader::number(float value, int digits) {
    std::ostringstream out;
    out << std::setprecision(digits) << value;
    std::string text = out.str();
    // GLSL ES has no implicit int-to-float conversion: "2" must be written "2.0".
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::string GaussianBlurShader::getVertexFunction(int64_t, float, const Options& options) {
    // Only the texel's coordinates: a fragment computes its taps' from them. On a software
    // rasterizer every interpolated coordinate costs each fragment more than that sum does.
    std::ostringstream s;
    s << "attribute vec2 position;\nattribute vec2 inCoords;\nvarying vec2 textureCoords;\n";
    if (options.flip) s << "uniform lowp float flip;\n";
    const std::string coords =
        options.flip ? "vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0))" : "inCoords";
    s << "void main() {\n  gl_Position = vec4(position.x, position.y, 0.0, 1.0);\n  textureCoords = " << coords
      << ";\n}\n";
    return s.str();
}

std::string GaussianBlurShader::getPremultiplyFunction(const Options& options) {
    // One read at the texel's centre: a sample between two texels would filter the straight
    // colours and their alphas apart, and their product is not the mean of the premultiplied texels.
    std::ostringstream s;
    s << "uniform sampler2D texture_v1e;\nvarying highp vec2 textureCoords;\n";
    if (options.thresholdRead) s << "uniform float threshold;\n";
    s << "void main() {\n  vec4 c = texture2D(texture_v1e, textureCoords);\n  c.rgb *= c.a;\n";
    if (options.thresholdRead) {
        s << "  float v = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n"
             "  c *= smoothstep(threshold, threshold + 0.01, v);\n";
    }
    s << "  gl_FragColor = c;\n}\n";
    return s.str();
}

std::string GaussianBlurShader::getFragmentFunction(int64_t radius, float sigma, const Options& options) {
    std::ostringstream s;
    const bool alpha = options.alphaOnly;
    const bool premultiplied = sumsPremultiplied(options);
    s << "uniform sampler2D texture_v1e;\n";
    if (alpha)
        s << "uniform sampler2D srcTexture;\nuniform float finalPass;\n";
    else
        s << "uniform vec4 color;\n";
    const std::string open = "texture2D(texture_v1e, ";
    if (radius <= 0) {
        s << "varying highp vec2 textureCoords;\nvoid main() {\n  vec4 texel = " << open << "textureCoords);\n";
        if (alpha) {
            s << "  vec4 src = texture2D(srcTexture, textureCoords);\n"
                 "  gl_FragColor = mix(vec4(texel.a), vec4(src.rgb, texel.a), finalPass);\n";
        } else if (options.colored) {
            s << "  gl_FragColor = vec4(color.rgb, texel.a);\n";
        } else {
            s << "  gl_FragColor = texel;\n";
        }
        s << "}\n";
        return s.str();
    }
    const std::vector<float> w = weights(radius, sigma, options.reach);
    const std::vector<Pair> merged = pairs(w, radius);
    const int digits = options.digits;
    // The alpha-only variant reads one channel into a float; the others a low-precision colour.
    const std::string read = alpha ? ").a * " : ") * ";
    s << "uniform highp vec2 texelOffset;\nuniform highp vec2 viewSize;\nvarying highp vec2 textureCoords;\n"
      << "void main() {\n"
      << (alpha           ? "  float sum = 0.0;\n"
          : premultiplied ? "  vec4 sum = vec4(0.0);\n"
                          : "  lowp vec4 sum = vec4(0.0);\n");
    // Every pass reads premultiplied colour (the premultiplying pass made it so, see
    // getPremultiplyFunction), which linear filtering may mix: the taps are read in pairs.
    s << "  highp vec2 singleStep = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
    s << "  sum += " << open << "textureCoords" << read << number(w[0], digits) << ";\n";
    for (const Pair& pair : merged) {
        const std::string weight = number(pair.weight, digits);
        const std::string offset = number(pair.offset, digits);
        s << "  sum += " << open << "textureCoords + singleStep * " << offset << read << weight << ";\n";
        s << "  sum += " << open << "textureCoords - singleStep * " << offset << read << weight << ";\n";
    }
    if (alpha) {
        s << "  vec4 src = texture2D(srcTexture, textureCoords);\n"
             "  gl_FragColor = mix(vec4(sum), vec4(src.rgb, sum), finalPass);\n";
    } else if (options.colored) {
        s << "  gl_FragColor = vec4(color.rgb, sum.a);\n";
    } else if (premultiplied || options.pass == Options::Pass::First) {
        s << "  gl_FragColor = sum;\n";
    } else if (options.pass == Options::Pass::Second) {
        s << "  gl_FragColor = " << kStraightFromSum << ";\n";
    } else {
        // Both passes sum premultiplied colour, so the result is the same whichever axis goes
        // first; only the last (horizontal) pass takes the colour back out of its alpha.
        s << "  gl_FragColor = texelOffset.y != 0.0 ? sum : " << kStraightFromSum << ";\n";
    }
    s << "}\n";
    return s.str();
}

GaussianBlurShader::PassPrograms GaussianBlurShader::passPrograms(GLProgramCache* programs, int64_t radius, float sigma,
                                                                  Options options,
                                                                  const GLProgramCache::Bindings& bindings) {
    const std::string vertex = getVertexFunction(radius, sigma, options);
    PassPrograms made;
    if (premultipliesFirst(options)) {
        made.premultiply = GLProgramCache::shaderFrom(programs, getVertexFunction(0, sigma, options),
                                                      getPremultiplyFunction(options), bindings);
    }
    options.pass = Options::Pass::First;
    made.first = GLProgramCache::shaderFrom(programs, vertex, getFragmentFunction(radius, sigma, options), bindings);
    options.pass = Options::Pass::Second;
    made.second = GLProgramCache::shaderFrom(programs, vertex, getFragmentFunction(radius, sigma, options), bindings);
    return made;
}

}  // namespace Orrin::Core
