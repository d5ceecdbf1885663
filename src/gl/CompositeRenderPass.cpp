#include "gl/CompositeRenderPass.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/CoreLog.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Quaternion.h"
#include "gl/CommonGl.h"
#include "gl/DeferredClear.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "gl/NearestSampling.h"
#include "gl/PictureInTarget.h"
#include "gl/SourceColorStep.h"
#include "gl/blend/BlendModes.h"

namespace Orrin::Core {

namespace {

constexpr int kFloatsPerVertex = PolygonEdgeBuilder::kFloatsPerVertex;

// ReadTexture(sampler, coord, width, height) for each resampling mode.
const char* const kReadPlain =
    "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float fWidth, float fHeight) {\n"
    "    return texture2D(tex, coord);\n"
    "}\n";

const char* const kReadBilinear =
    "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float fWidth, float fHeight) {\n"
    "    vec2 texel = vec2(1.0 / fWidth, 1.0 / fHeight);\n"
    "    float nX = float(int(coord.x * fWidth));\n"
    "    float nY = float(int(coord.y * fHeight));\n"
    "    vec2 base = vec2((nX + 0.5) / fWidth, (nY + 0.5) / fHeight);\n"
    "    vec4 p00 = texture2D(tex, base);\n"
    "    vec4 p10 = texture2D(tex, base + vec2(texel.x, 0.0));\n"
    "    vec4 p01 = texture2D(tex, base + vec2(0.0, texel.y));\n"
    "    vec4 p11 = texture2D(tex, base + vec2(texel.x, texel.y));\n"
    "    float a = fract(coord.x * fWidth);\n"
    "    float b = fract(coord.y * fHeight);\n"
    "    return mix(mix(p00, p10, a), mix(p01, p11, a), b);\n"
    "}\n";

const char* const kTriangular =
    "float Triangular(float f) {\n"
    "    f = f / 2.0;\n"
    "    if (f < 0.0) {\n"
    "        return f + 1.0;\n"
    "    }\n"
    "    return 1.0 - f;\n"
    "}\n";

const char* const kBell =
    "float BellFunc(float x) {\n"
    "    float f = (x / 2.0) * 1.5;\n"
    "    if (f > -1.5 && f < -0.5) {\n"
    "        return 0.5 * (f + 1.5) * (f + 1.5);\n"
    "    } else if (f > -0.5 && f < 0.5) {\n"
    "        return 3.0 / 4.0 - f * f;\n"
    "    } else if (f > 0.5 && f < 1.5) {\n"
    "        return 0.5 * (f - 1.5) * (f - 1.5);\n"
    "    }\n"
    "    return 0.0;\n"
    "}\n";

// The 4 by 4 kernel read, weighted by the named function.
std::string kernelRead(const char* weight) {
    const std::string w = weight;
    return "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float fWidth, float fHeight) {\n"
           "    vec2 texel = vec2(1.0 / fWidth, 1.0 / fHeight);\n"
           "    float nX = float(int(coord.x * fWidth));\n"
           "    float nY = float(int(coord.y * fHeight));\n"
           "    vec2 base = vec2(nX / fWidth + 0.5 / fWidth, nY / fHeight + 0.5 / fHeight);\n"
           "    float a = fract(coord.x * fWidth);\n"
           "    float b = fract(coord.y * fHeight);\n"
           "    vec4 sum = vec4(0.0);\n"
           "    vec4 weights = vec4(0.0);\n"
           "    for (int m = -1; m <= 2; m++) {\n"
           "        for (int n = -1; n <= 2; n++) {\n"
           "            vec4 tap = texture2D(tex, base + vec2(texel.x * float(m), texel.y * float(n)));\n"
           "            float weight = " +
           w + "(float(m) - a) * " + w +
           "(-(float(n) - b));\n"
           "            sum = sum + tap * weight;\n"
           "            weights = weights + vec4(weight);\n"
           "        }\n"
           "    }\n"
           "    return sum / weights;\n"
           "}\n";
}

// ReadArea(sampler, coord, texels): the mean of the texture (texels: its size) over the target
// pixel's footprint at coord, its parallelogram in texels from the derivatives of coord. Texels
// are taken as constant over their squares, each weighed by its share of the pixel: a texel's
// square seen in pixels is taken as the box of its extent there scaled to its area (exact for a
// layer that is not turned, or turned by quarter turns). The up to 10 x 10 texels under the
// footprint's bounding box (only as many as it spans) are read two by two (ReadCell): of
// premultiplied texels by one filtered read between their centres at the balance of their weights
// (exact where the weights are a product of one along each axis, as for a layer that is not
// turned), of straight ones texel by texel. Along an axis read at
// less than a texel a pixel the footprint is widened to one texel: a box of one texel over
// constant texels is the linear filter's own read. Where the footprint spans more than eight
// texels (a 3-D layer's far side) it is cut into ten equal cells along each axis, read the same
// way. The mean is of premultiplied colour (ReadPremultiplied), given back in straight colour
// (Straight): colour weighed by its coverage, so that the transparent texels' colour does not
// darken (or tint) what is visible among them.
const char* const kReadArea =
    "float AreaShare(vec2 at, vec2 centre, mat2 toPixel, vec2 halfBox) {\n"
    "    vec2 p = toPixel * (at - centre);\n"
    "    vec2 share = max(vec2(0.0), min(p + halfBox, vec2(0.5)) - max(p - halfBox, vec2(-0.5)));\n"
    "    return share.x * share.y;\n"
    "}\n"
    "vec4 ReadArea(highp sampler2D tex, vec2 coord, vec2 texels) {\n"
    "    vec2 across = dFdx(coord) * texels;\n"
    "    vec2 down = dFdy(coord) * texels;\n"
    "    vec2 extent = abs(across) + abs(down);\n"
    "    vec2 widen = max(vec2(1.0), 1.0 / max(extent, vec2(1e-6)));\n"
    "    across *= widen;\n"
    "    down *= widen;\n"
    "    extent *= widen;\n"
    "    float det = across.x * down.y - down.x * across.y;\n"
    "    if (!(abs(det) > 1e-6)) return Straight(ReadPremultiplied(tex, coord, texels));\n"
    "    mat2 toPixel = mat2(down.y, -across.y, -down.x, across.x) / det;\n"
    "    bool wide = max(extent.x, extent.y) > 8.001;\n"
    "    vec2 cell = wide ? extent / 10.0 : vec2(1.0);\n"
    "    vec2 centre = coord * texels;\n"
    "    vec2 low = centre - 0.5 * extent;\n"
    "    vec2 start = wide ? low : floor(low);\n"
    "    vec2 spanX = toPixel * vec2(cell.x, 0.0);\n"
    "    vec2 spanY = toPixel * vec2(0.0, cell.y);\n"
    "    vec2 box = abs(spanX) + abs(spanY);\n"
    "    vec2 halfBox = 0.5 * box * sqrt(abs(spanX.x * spanY.y - spanY.x * spanX.y) / max(box.x * box.y, 1e-12));\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float weights = 0.0;\n"
    "    for (int i = 0; i < FOOTPRINT_STEPS; i++) {\n"
    "        for (int j = 0; j < FOOTPRINT_STEPS; j++) {\n"
    "            if (float(2 * i) * cell.x >= extent.x + 1.0 || float(2 * j) * cell.y >= extent.y + 1.0) continue;\n"
    "            vec2 first = start + (vec2(float(2 * i), float(2 * j)) + 0.5) * cell;\n"
    "            float w00 = AreaShare(first, centre, toPixel, halfBox);\n"
    "            float w10 = AreaShare(first + vec2(cell.x, 0.0), centre, toPixel, halfBox);\n"
    "            float w01 = AreaShare(first + vec2(0.0, cell.y), centre, toPixel, halfBox);\n"
    "            float w11 = AreaShare(first + cell, centre, toPixel, halfBox);\n"
    "            sum += ReadCell(tex, first, cell, vec4(w00, w10, w01, w11), texels);\n"
    "            weights += w00 + w10 + w01 + w11;\n"
    "        }\n"
    "    }\n"
    "    return Straight(weights > 0.0 ? sum / weights : ReadPremultiplied(tex, coord, texels));\n"
    "}\n";

// Straight(colour): premultiplied colour as straight colour. Opaque colour comes back as it was.
// Transparent black where the coverage is below half a level: such a pixel is stored with no
// coverage, and its colour divided out of so little would be stored whole (a full colour on an
// invisible pixel, where a picture's own transparent pixels are black).
const char* const kStraight =
    "vec4 Straight(vec4 colour) {\n"
    "    return colour.a >= 0.5 / 255.0 ? vec4(min(colour.rgb / colour.a, vec3(1.0)), colour.a) : vec4(0.0);\n"
    "}\n";

// ReadPremultiplied(sampler, coord, texels): the linear filter's read at coord in premultiplied
// colour, of a texture that holds premultiplied colour (a reduction's levels): the read itself.
const char* const kReadPremultipliedAsItIs =
    "vec4 ReadPremultiplied(highp sampler2D tex, vec2 coord, vec2 texels) {\n"
    "    return texture2D(tex, coord);\n"
    "}\n";

// ReadCell(sampler, first, cell, w, texels): the sum of a cell's two by two points from first,
// cell apart, each weighed by its share w (w00, w10, w01, w11), in premultiplied colour. Of
// premultiplied texels one filtered read at the balance of the weights takes it.
const char* const kReadCellAsItIs =
    "vec4 ReadCell(highp sampler2D tex, vec2 first, vec2 cell, vec4 w, vec2 texels) {\n"
    "    float weight = w.x + w.y + w.z + w.w;\n"
    "    vec2 balance = weight > 0.0 ? vec2(w.y + w.w, w.z + w.w) / weight : vec2(0.0);\n"
    "    return weight * texture2D(tex, (first + balance * cell) / texels);\n"
    "}\n";

// The same of texels in straight colour, read with nearest filtering: the texel under each point
// premultiplied and weighed by its share. Where the points are texel centres (a footprint of up to
// eight texels, cells of one texel) that is exact; a wider footprint's points are ten along each
// axis over it, each standing for the texel under it. No branch and no filter weights: on a
// software rasteriser four plain reads cost about what one filtered read does.
const char* const kReadCellFromStraight =
    "vec4 ReadCell(highp sampler2D tex, vec2 first, vec2 cell, vec4 w, vec2 texels) {\n"
    "    vec2 t0 = first / texels;\n"
    "    vec2 t1 = (first + cell) / texels;\n"
    "    vec4 c00 = texture2D(tex, t0);\n"
    "    vec4 c10 = texture2D(tex, vec2(t1.x, t0.y));\n"
    "    vec4 c01 = texture2D(tex, vec2(t0.x, t1.y));\n"
    "    vec4 c11 = texture2D(tex, t1);\n"
    "    vec4 a = w * vec4(c00.a, c10.a, c01.a, c11.a);\n"
    "    return vec4(a.x * c00.rgb + a.y * c10.rgb + a.z * c01.rgb + a.w * c11.rgb, a.x + a.y + a.z + a.w);\n"
    "}\n";

// The same of a texture in straight colour, read with nearest filtering: its two by two texels
// around coord, each premultiplied, weighed as the linear filter weighs them (four plain reads
// cost a software rasteriser about what one filtered read does; a branch on the filtered read's
// alpha would run both sides).
const char* const kReadPremultipliedFromStraight =
    "vec4 ReadPremultiplied(highp sampler2D tex, vec2 coord, vec2 texels) {\n"
    "    vec2 p = coord * texels - 0.5;\n"
    "    vec2 base = floor(p);\n"
    "    vec2 f = p - base;\n"
    "    vec2 t0 = (base + 0.5) / texels;\n"
    "    vec2 t1 = (base + 1.5) / texels;\n"
    "    vec4 c00 = texture2D(tex, t0);\n"
    "    vec4 c10 = texture2D(tex, vec2(t1.x, t0.y));\n"
    "    vec4 c01 = texture2D(tex, vec2(t0.x, t1.y));\n"
    "    vec4 c11 = texture2D(tex, t1);\n"
    "    c00.rgb *= c00.a;\n"
    "    c10.rgb *= c10.a;\n"
    "    c01.rgb *= c01.a;\n"
    "    c11.rgb *= c11.a;\n"
    "    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);\n"
    "}\n";

// kReadArea with its loop taking steps two-texel steps along each axis (1 to 5): a footprint
// spanning up to 2 * steps - 1 texels an axis is read whole. Fewer steps than the most cost less
// even where the steps left out would be skipped: a software rasteriser runs a loop's body for a
// group of pixels unless all of them skip it.
std::string readAreaFunction(int steps) {
    std::string text = kReadArea;
    const std::string bound = "FOOTPRINT_STEPS";
    const std::string count = std::to_string(std::clamp(steps, 1, 5));
    for (size_t at = text.find(bound); at != std::string::npos; at = text.find(bound, at + count.size())) {
        text.replace(at, bound.size(), count);
    }
    return text;
}

// Whether fragment shaders here have derivatives (the footprint of a pixel in a texture).
bool haveDerivatives() {
    // Checked once: the engine's contexts all come from the same driver.
    static const bool have = GLExtensionListed("GL_OES_standard_derivatives");
    return have;
}

std::atomic<bool> gAreaReadsAllowed{true};

std::string readTextureFunction(LayerResampleMode mode) {
    switch (mode) {
        case LayerResampleBilinear:
            return kReadBilinear;
        case LayerResampleTriangular:
            return std::string(kTriangular) + kernelRead("Triangular");
        case LayerResampleBell:
            return std::string(kBell) + kernelRead("BellFunc");
        case LayerResampleNone:
        default:
            return kReadPlain;
    }
}

const char* const kPixelStrength =
    "float pixelStrength(vec2 pos){\n"
    "    float x = step(0.0, pos.x) * (1.0 - step(1.0, pos.x));\n"
    "    float y = step(0.0, pos.y) * (1.0 - step(1.0, pos.y));\n"
    "    return x * y;\n"
    "}\n";

const char* matteStatement(TrackMatteType type) {
    switch (type) {
        case TrackMatteAlpha:
            return "    alpha_s = textureCoords.w * matteColor.a * matteAlpha;\n";
        case TrackMatteAlphaInverted:
            return "    alpha_s = textureCoords.w * (1.0 - matteColor.a * matteAlpha);\n";
        case TrackMatteLuma:
            return "    alpha_s = textureCoords.w * (matteColor.r * 0.299 + matteColor.g * 0.587 + matteColor.b * "
                   "0.114) * "
                   "matteColor.a * matteAlpha;\n";
        case TrackMatteLumaInverted:
            return "    alpha_s = textureCoords.w * (1.0 - (matteColor.r * 0.299 + matteColor.g * 0.587 + matteColor.b "
                   "* "
                   "0.114) * matteColor.a * matteAlpha);\n";
        case TrackMatteNone:
        default:
            return "    alpha_s = textureCoords.w;\n";
    }
}

float flipSign(const GLTexture& texture) { return texture.flip ? -1.0f : 1.0f; }

// Squared distance of p from the line through a and b.
float lineDistanceSquared(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    const float len2 = d.lengthSquare();
    if (len2 <= 0.0f) {
        return (p - a).lengthSquare();
    }
    const float cross = d.cross(p - a);
    return cross * cross / len2;
}

// Even-odd point-in-polygon test that also counts points within a quarter pixel of an edge.
bool pointInQuad(const Vec2& p, const Vec2* quad, int count) {
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const Vec2& pi = quad[i];
        const Vec2& pj = quad[j];
        const float edgeLength = (pi - pj).length();
        if (lineDistanceSquared(p, pj, pi) < 0.0625f && (p - pj).dot(pi - pj) > -0.25f * edgeLength &&
            (p - pi).dot(pj - pi) > -0.25f * edgeLength) {
            return true;
        }
        if ((p.y < pi.y) != (p.y < pj.y) && p.x < (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y) + pi.x) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace

bool neddLowP(const std::string& machine) {
    const std::string key = "iPhone";
    const size_t at = machine.find(key);
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + key.size();
    const size_t comma = machine.find(',', start);
    if (comma == std::string::npos) {
        return false;
    }
    const std::string number = machine.substr(start, comma - start);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return std::atoi(number.c_str()) < 8;
}

bool neddLowP() {
    struct utsname name {};
    if (uname(&name) != 0) {
        return false;
    }
    return neddLowP(name.machine);
}

CompositeRenderPass::CompositeRenderPass(PassOwner* layer, BlendMode mode, TrackMatteType matte, int width, int height,
                                         bool useScreenTexture)
    : RenderPass(layer, false, width, height), mUseScreenTexture(useScreenTexture) {
    mBlendMode = BlendModes::ValidBlendMode(mode);
    setMatteType(matte);
    mShaderDirty = true;
}

CompositeRenderPass::~CompositeRenderPass() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
    delete mCopyPass;
}

void CompositeRenderPass::setBlendMode(BlendMode mode) { storeForShader(mBlendMode, BlendModes::ValidBlendMode(mode)); }

void CompositeRenderPass::setMatteType(TrackMatteType type) {
    TrackMatteType valid = type;
    if (type < TrackMatteNone || type > TrackMatteLumaInverted) {
        WYLogWarn("track matte type %d is out of range; the layer is drawn without a matte", static_cast<int>(type));
        valid = TrackMatteNone;
    }
    storeForShader(mMatteType, valid);
}

void CompositeRenderPass::setResampleMode(LayerResampleMode mode) {
    LayerResampleMode valid = mode;
    if (mode < LayerResampleNone || mode > LayerResampleBell) {
        WYLogWarn("resample mode %d is out of range; the layer is read without resampling", static_cast<int>(mode));
        valid = LayerResampleNone;
    }
    if (parent() != nullptr && !parent()->advanceResample()) {
        valid = LayerResampleNone;
    }
    storeForShader(mResampleMode, valid);
}

void CompositeRenderPass::setUseScreenTexture(bool use) { storeForShader(mUseScreenTexture, use); }

void CompositeRenderPass::setOITLastDepthTexture(uint32_t texture) {
    if ((texture == 0) != (mOitLastDepthTexture == 0)) {
        mShaderDirty = true;
    }
    mOitLastDepthTexture = texture;
}

void CompositeRenderPass::setMatteTexture(GLTexture texture) {
    if (mMatteType != TrackMatteNone) {
        mMatteTexture = texture;
    }
}

void CompositeRenderPass::setMatteTransform(const Mat4& transform) {
    transform.getInverse(mMatteInverseTransform);
    mMatteDegenerate = false;
    for (int column = 0; column < 3; ++column) {
        if (transform.getColumn(column).getVec3().length() < 1e-5f) {
            mMatteDegenerate = true;
        }
    }
}

void CompositeRenderPass::setSourceSize(int width, int height) {
    mSourceWidth = width;
    mSourceHeight = height;
}

void CompositeRenderPass::prepareForFrame(const TimeUnit& time) {
    if (mCopyPass == nullptr) {
        mCopyPass = new FullScreenRenderPass(parent(), false, 0, -1);
        mCopyPass->setJustCopy(true);
    }
    RenderPass::prepareForFrame(time);
}

void CompositeRenderPass::unprepare() {
    RenderPass::unprepare();
    delete mCopyPass;
    mCopyPass = nullptr;
    mEdgeBuilder.clear();
    mCorners.clear();
    mCornerCoords.clear();
    mVertices.clear();
    mShader.reset();
    mShaderDirty = true;
    mReduction.release();
    // Every draw fills the quad's buffer again, so it is made again with it.
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

bool CompositeRenderPass::is3D() const { return parent() != nullptr && parent()->is3D(); }

bool CompositeRenderPass::isAdjustmentLayer() const { return parent() != nullptr && parent()->isAdjustmentLayer(); }

Vec2 CompositeRenderPass::compSize() const {
    Vec2 size;
    if (parent() != nullptr && parent()->compositionSize(size)) return size;
    return Vec2(static_cast<float>(width(true)), static_cast<float>(height(true)));
}

Vec2 CompositeRenderPass::quadSize() const {
    const PassOwner* owner = parent();
    return Vec2(static_cast<float>(mSourceWidth != 0  ? mSourceWidth
                                   : owner != nullptr ? owner->width(true)
                                                      : width(true)),
                static_cast<float>(mSourceHeight != 0 ? mSourceHeight
                                   : owner != nullptr ? owner->height(true)
                                                      : height(true)));
}

std::string CompositeRenderPass::createVertexShader() const {
    const bool threeD = is3D();
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec4 inCoords;\n"
        "varying vec4 textureCoords;\n"
        "varying vec4 location;\n"
        "uniform vec2 viewPort;\n"
        "uniform mat4 transform;\n"
        "uniform mat4 projection;\n";
    if (threeD) {
        text += "uniform mat4 camera;\n";
    }
    text +=
        "uniform lowp float flip_source;\n"
        "void main() {\n"
        "    vec2 vertex = vec2(position.x - viewPort.x * 0.5, viewPort.y * 0.5 - position.y);\n";
    text += threeD ? "    vec4 result = projection * camera * transform * vec4(vertex, 0.0, 1.0);\n"
                   : "    vec4 result = projection * transform * vec4(vertex, 0.0, 1.0);\n";
    text +=
        "    gl_Position = result;\n"
        "    location = result;\n"
        "    textureCoords = vec4(inCoords.x, inCoords.y * sign(flip_source) + step(flip_source, 0.0), inCoords.z, "
        "inCoords.w);\n"
        "}\n";
    return text;
}

std::string CompositeRenderPass::createFragmentShader() const {
    const bool withPrevious = mPrevious.id != 0;
    const bool withDepth = mOitLastDepthTexture != 0;
    const bool withMatte = mMatteType != TrackMatteNone;
    const bool fetched = withPrevious && mPreviousFetched;
    // Colour samplers are highp so that the blend is computed in full floats (see BlendPassBase).
    std::string text = fetched ? "#extension GL_EXT_shader_framebuffer_fetch : require\n" : "";
    if (mFootprintRead) text += "#extension GL_OES_standard_derivatives : require\n";
    text +=
        "varying vec4 textureCoords;\n"
        "varying vec4 location;\n"
        "uniform highp sampler2D previousTexture;\n";
    text +=
        neddLowP() ? "uniform mediump sampler2D lastDepthTexture;\n" : "uniform highp sampler2D lastDepthTexture;\n";
    text +=
        "uniform highp sampler2D sourceTexture;\n"
        "uniform vec2 sourceSize;\n"
        "uniform lowp float alpha;\n"
        "uniform vec2 viewPort;\n"
        "uniform lowp float flip_previous;\n"
        "uniform lowp float flip_source;\n";
    if (withMatte) {
        text +=
            "uniform highp sampler2D matteTexture;\n"
            "uniform mat4 matteTransform;\n"
            "uniform vec2 matteSize;\n"
            "uniform lowp float matteAlpha;\n"
            "uniform lowp float flip_matte;\n"
            "uniform lowp float screenRowsDown;\n";
    }
    text += readTextureFunction(mResampleMode);
    if (mFootprintRead || mSourcePremultiplied) text += kStraight;
    if (mFootprintRead) {
        text += "uniform vec2 sourceTexels;\n";
        text += mSourcePremultiplied ? kReadPremultipliedAsItIs : kReadPremultipliedFromStraight;
        text += mSourcePremultiplied ? kReadCellAsItIs : kReadCellFromStraight;
        text += readAreaFunction(mFootprintSteps);
    }
    if (mColorStep != nullptr) text += mColorStep->shaderText("sourceColorStep");
    text += BlendModes::GetBlendDefineStr(mBlendMode);
    text += kPixelStrength;
    text +=
        "void main() {\n"
        "    vec2 screenCoordsOrigin = location.xy / location.w / 2.0 + 0.5;\n"
        "    vec2 screenCoords = vec2(screenCoordsOrigin.x, screenCoordsOrigin.y * sign(flip_previous) + "
        "step(flip_previous, 0.0));\n";
    if (withDepth) {
        text +=
            "    float lastDepth = texture2D(lastDepthTexture, screenCoords).r * 0.9999999;\n"
            "    float currDepth = gl_FragCoord.z;\n"
            "    if(lastDepth == 0.0 || step(lastDepth, currDepth) == 1.0) {\n"
            "        discard;\n"
            "    }\n";
    }
    if (fetched) {
        text += "    vec4 previousColor = gl_LastFragData[0];\n";
    } else if (withPrevious) {
        text += "    vec4 previousColor = texture2D(previousTexture, screenCoords);\n";
    }
    text += mUseScreenTexture
                ? "    vec4 sourceColor = ReadTexture(sourceTexture, vec2(screenCoords.x, screenCoords.y * "
                  "sign(flip_source) + step(flip_source, 0.0)), sourceSize.x, sourceSize.y);\n"
            : mFootprintRead
                ? "    vec4 sourceColor = ReadArea(sourceTexture, textureCoords.xy, sourceTexels);\n"
                : "    vec4 sourceColor = ReadTexture(sourceTexture, textureCoords.xy, sourceSize.x, sourceSize.y);\n";
    // A reduction read by the plain filters holds premultiplied colour.
    if (mSourcePremultiplied && !mFootprintRead && !mUseScreenTexture) {
        text += "    sourceColor = Straight(sourceColor);\n";
    }
    // Clamped as a target of its own would have stored the changed picture.
    if (mColorStep != nullptr) text += "    sourceColor = clamp(sourceColorStep(sourceColor), 0.0, 1.0);\n";
    if (withMatte) {
        text +=
            "    float compRow = screenRowsDown > 0.5 ? screenCoordsOrigin.y : 1.0 - screenCoordsOrigin.y;\n"
            "    vec4 mattePosition = matteTransform * vec4(screenCoordsOrigin.x * viewPort.x, compRow * viewPort.y, "
            "0.0, 1.0);\n"
            "    vec2 matteCoords = mattePosition.xy / matteSize;\n"
            "    matteCoords.y = 1.0 - matteCoords.y;\n"
            "    matteCoords.y = matteCoords.y * sign(flip_matte) + step(flip_matte, 0.0);\n"
            "    vec4 matteColor = ReadTexture(matteTexture, matteCoords, matteSize.x, matteSize.y) * "
            "pixelStrength(matteCoords);\n";
    }
    text += "    float alpha_s = 1.0;\n";
    text += matteStatement(mMatteType);
    text += "    sourceColor.a = sourceColor.a * alpha_s;\n";
    if (mDrawAsFinal) {
        text += "    sourceColor.a = sourceColor.a * alpha;\n";
    }
    if (is3D()) {
        text += "    if (sign(sourceColor.a) == 0.0){discard;}\n";
    }
    if (!withPrevious) {
        return text + "    gl_FragColor = sourceColor;\n}\n";
    }
    if (isAdjustmentLayer()) {
        text += mDrawAsFinal ? "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - alpha_s * alpha);\n"
                             : "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - alpha_s);\n";
    } else {
        text += "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - sourceColor.a);\n";
    }
    // Where nothing is left (both alphas 0) the colour stays the previous one instead of a
    // division by zero.
    text +=
        "    float share = frag_alpha > 0.0 ? sourceColor.a / frag_alpha : 0.0;\n"
        "    gl_FragColor.rgb = (1.0 - share) * previousColor.rgb + share * ((1.0 - previousColor.a) * "
        "sourceColor.rgb + previousColor.a * " +
        BlendModes::GetBlendName(mBlendMode) + "(previousColor.rgb, sourceColor.rgb));\n";
    text += mDrawAsFinal ? "    gl_FragColor.a = frag_alpha;\n" : "    gl_FragColor.a = sourceColor.a;\n";
    return text + "}\n";
}

void CompositeRenderPass::cacheShader() {
    if (!mShaderDirty && mShader != nullptr) {
        return;
    }
    static const GLProgramCache::Bindings kBindings = {{"position", 0}, {"inCoords", 1}};
    GLFrameBufferManager* frameBuffers = parent() != nullptr ? parent()->frameBufferManager() : nullptr;
    mShader = GLProgramCache::shaderFrom(frameBuffers != nullptr ? &frameBuffers->programs() : nullptr,
                                         createVertexShader(), createFragmentShader(), kBindings);
    mShaderDirty = false;
}

bool CompositeRenderPass::checkRotation() const {
    Quaternion q;
    q.setWithMat4(mCamera * mTransform);
    Euler angles;
    angles.setWithQuaternion(q, Euler::Keep);
    return std::fabs(angles.x) > 1e-6f || std::fabs(angles.y) > 1e-6f || std::fabs(angles.z) > 1e-6f;
}

bool CompositeRenderPass::checkFullScreenDraw() const {
    const Vec2 comp = compSize();
    const Vec2 quad = quadSize();
    const float W = comp.x;
    const float H = comp.y;
    const float w = quad.x;
    const float h = quad.y;
    const Mat4 m = mProjection * mCamera * mTransform;
    const Vec2 corners[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    Vec2 s[4];
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = m.multAndProject(Vec3(corners[i].x - W / 2.0f, H / 2.0f - corners[i].y, 0.0f));
        s[i] = Vec2((p.x + 1.0f) * W / 2.0f, H / 2.0f * (1.0f - p.y));
    }
    const Vec2 d = s[2] - s[0];
    const float dLength2 = d.lengthSquare();
    auto heightOver = [&](const Vec2& point) {
        const Vec2 v = point - s[0];
        const float along = dLength2 > 0.0f ? v.dot(d) * v.dot(d) / dLength2 : 0.0f;
        return std::sqrt(std::fmax(v.lengthSquare() - along, 0.0f));
    };
    const float area = 0.5f * std::sqrt(dLength2) * (heightOver(s[1]) + heightOver(s[3]));
    if (!(W * H - area <= W * 0.5f + (H - 0.5f) * 0.5f)) {
        return false;
    }
    const Vec2 compCorners[4] = {{0.0f, H}, {0.0f, 0.0f}, {W, H}, {W, 0.0f}};
    for (const Vec2& corner : compCorners) {
        if (!pointInQuad(corner, s, 4)) {
            return false;
        }
    }
    return true;
}

bool CompositeRenderPass::readsSourceOneToOne(bool rotated) const {
    if (rotated || is3D() || mUseScreenTexture || mResampleMode != LayerResampleNone || mSourceTexture.id == 0 ||
        mSourceTexture.id == mMatteTexture.id || mSourceTexture.id == mPrevious.id) {
        return false;
    }
    int width = 0;
    int height = 0;
    if (!NearestSampling::textureSize(mSourceTexture.id, &width, &height)) return false;
    GLint viewport[4] = {};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    const Vec2 comp = compSize();
    const Vec2 quad = quadSize();
    const Mat4 m = mProjection * mTransform;
    // The quad's corners in the target's pixels, as the vertex shader places them.
    auto pixel = [&](float x, float y) {
        const Vec3 p = m.multAndProject(Vec3(x - comp.x * 0.5f, comp.y * 0.5f - y, 0.0f));
        return Vec2(static_cast<float>(viewport[0]) + (p.x + 1.0f) * 0.5f * static_cast<float>(viewport[2]),
                    static_cast<float>(viewport[1]) + (p.y + 1.0f) * 0.5f * static_cast<float>(viewport[3]));
    };
    const Vec2 origin = pixel(0.0f, 0.0f);
    const Vec2 right = pixel(quad.x, 0.0f);
    const Vec2 down = pixel(0.0f, quad.y);
    constexpr float kSlack = 1e-3f;
    auto whole = [](float v) { return std::isfinite(v) && std::fabs(v - std::round(v)) <= kSlack; };
    // Each texel's centre on a pixel's centre: corners on whole pixels, edges along the axes, one
    // texel a pixel both ways.
    return whole(origin.x) && whole(origin.y) && std::fabs(right.y - origin.y) <= kSlack &&
           std::fabs(down.x - origin.x) <= kSlack && std::fabs(std::fabs(right.x - origin.x) - width) <= kSlack &&
           std::fabs(std::fabs(down.y - origin.y) - height) <= kSlack;
}

void CompositeRenderPass::setAreaReadsAllowed(bool allowed) {
    gAreaReadsAllowed.store(allowed, std::memory_order_relaxed);
}

bool CompositeRenderPass::areaReadsAllowed() { return gAreaReadsAllowed.load(std::memory_order_relaxed); }

bool CompositeRenderPass::footprintReads() { return areaReadsAllowed() && haveDerivatives(); }

CompositeRenderPass::AreaRead CompositeRenderPass::areaRead(const Vec2i& texture) const {
    AreaRead plain{texture, false};
    if (!areaReadsAllowed() || mUseScreenTexture || texture.x < 1 || texture.y < 1) return plain;
    GLint viewport[4] = {};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    const Vec2 comp = compSize();
    const Vec2 quad = quadSize();
    if (!(quad.x > 0.0f) || !(quad.y > 0.0f)) return plain;
    const Mat4 m = is3D() ? mProjection * mCamera * mTransform : mProjection * mTransform;
    // A quad point (x, y down) in the target's pixels, as the vertex shader places it; false
    // behind the camera or not finite.
    const auto pixel = [&](double x, double y, double* px, double* py) {
        const Vec4 p =
            m.mult(Vec4(static_cast<float>(x - comp.x * 0.5), static_cast<float>(comp.y * 0.5 - y), 0.0f, 1.0f));
        if (!(p.w > 1e-6f)) return false;
        *px = viewport[0] + (double(p.x) / p.w + 1.0) * 0.5 * viewport[2];
        *py = viewport[1] + (double(p.y) / p.w + 1.0) * 0.5 * viewport[3];
        return std::isfinite(*px) && std::isfinite(*py);
    };
    // Along each texture axis, the least over the points of: the texels a target pixel's step
    // moves (the length of the inverse map's row) and the span of a pixel's footprint (its
    // bounding box), from texels to pixels and back.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double step[2] = {kInfinity, kInfinity}, span[2] = {kInfinity, kInfinity}, widest[2] = {0.0, 0.0};
    const double hx = quad.x / 16.0, hy = quad.y / 16.0;
    const double points[5][2] = {{0, 0}, {quad.x, 0}, {0, quad.y}, {quad.x, quad.y}, {quad.x / 2.0, quad.y / 2.0}};
    for (const auto& point : points) {
        // Differences towards the quad's inside.
        const double dx = point[0] > quad.x / 2.0 ? -hx : hx, dy = point[1] > quad.y / 2.0 ? -hy : hy;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!pixel(point[0], point[1], &x0, &y0) || !pixel(point[0] + dx, point[1], &x1, &y1) ||
            !pixel(point[0], point[1] + dy, &x2, &y2)) {
            return plain;
        }
        // Pixels a texel moves along each texture axis.
        const double texelX = quad.x / texture.x, texelY = quad.y / texture.y;
        const double a = (x1 - x0) / dx * texelX, c = (y1 - y0) / dx * texelX;
        const double b = (x2 - x0) / dy * texelY, d = (y2 - y0) / dy * texelY;
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) return plain;
        // The inverse's rows: texels of each axis a pixel step across and down moves.
        step[0] = std::min(step[0], std::hypot(d, b) / std::fabs(det));
        step[1] = std::min(step[1], std::hypot(c, a) / std::fabs(det));
        span[0] = std::min(span[0], (std::fabs(d) + std::fabs(b)) / std::fabs(det));
        span[1] = std::min(span[1], (std::fabs(c) + std::fabs(a)) / std::fabs(det));
        widest[0] = std::max(widest[0], (std::fabs(d) + std::fabs(b)) / std::fabs(det));
        widest[1] = std::max(widest[1], (std::fabs(c) + std::fabs(a)) / std::fabs(det));
    }
    // Exactly two texels a pixel (the margin a chain drawn smaller keeps) is read as at any
    // other scale. A pattern finer than a pixel is read by its footprint from more than one
    // texel a pixel on: one filtered read a pixel at one to two texels a pixel takes the texels
    // nearest its point at the filter's weights, and dots of a texel or two beat against the
    // pixels. At one texel a pixel (a picture shown at its size) it is read as it is.
    constexpr double kMoreThanTwo = 2.0 * (1.0 + 1e-3);
    constexpr double kMoreThanOne = 1.0 + 1e-3;
    const bool footprint = haveDerivatives();
    const bool finer = mSourceFinerThanPixels && footprint;
    if (!(std::max(step[0], step[1]) > (finer ? kMoreThanOne : kMoreThanTwo))) return plain;
    // The footprint read takes up to 10 texels along an axis: a span of 8 starting anywhere in one.
    const double most = footprint ? 8.0 * (1.0 + 1e-3) : kMoreThanTwo;
    const double* texels = footprint ? span : step;
    int sides[2] = {texture.x, texture.y};
    for (int axis = 0; axis < 2; ++axis) {
        for (double t = texels[axis]; t > most && sides[axis] > 1; t /= 2.0) sides[axis] /= 2;
    }
    AreaRead read{Vec2i(sides[0], sides[1]), footprint};
    // The footprint read's loop, as short as the widest footprint in the texels it reads allows
    // (at least one texel an axis, as the shader widens it), with a margin for the derivatives'
    // rounding. Only where the footprint is the same everywhere (the spans at the corners and the
    // centre alike, as for any flat layer): a 3-D layer's may be wider between them.
    if (footprint) {
        constexpr double kAlike = 1e-3;
        constexpr double kRounding = 0.01;
        int steps = 1;
        for (int axis = 0; axis < 2; ++axis) {
            const double texelsRead = std::max(1.0, widest[axis] * sides[axis] / (axis == 0 ? texture.x : texture.y));
            const bool alike = widest[axis] <= span[axis] * (1.0 + kAlike);
            const int need = alike ? static_cast<int>(std::ceil((texelsRead + kRounding + 1.0) / 2.0)) : kMostSteps;
            steps = std::max(steps, need);
        }
        read.steps = std::min(steps, kMostSteps);
    }
    return read;
}

void CompositeRenderPass::updateBuffer(bool rotated) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    const Vec2 quad = quadSize();
    mCorners = {{0.0f, 0.0f}, {quad.x, 0.0f}, {quad.x, quad.y}, {0.0f, quad.y}};
    mCornerCoords = {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const std::vector<Vec2>* positions = &mCorners;
    // The picture keeps its pixel grid inside the fringe: the inner quad reads the coordinates
    // of its own place, not the whole picture squeezed into it.
    const std::vector<Vec4>* insetCoords = nullptr;
    if (rotated) {
        const float scale = mTransform.getAffine().averageScale();
        // A layer squashed to nothing has no pixel to smooth; a fringe there would be infinite.
        if (scale > 0.0f && std::isfinite(scale)) {
            mEdgeBuilder.setEdgeWidth(1.0f / scale);
            mEdgeBuilder.setVertexBuffer(&mCorners);
            mEdgeBuilder.setTextureCoordsBuffer3(&mCornerCoords);
            mEdgeBuilder.setCoordsFollowVertices(true);
            mEdgeBuilder.build();
        } else {
            mEdgeBuilder.clear();
        }
        if (mEdgeBuilder.innerVertices().size() == mCorners.size()) {
            positions = &mEdgeBuilder.innerVertices();
            insetCoords = &mEdgeBuilder.innerCoords();
        }
    }
    mVertices.clear();
    for (int corner : {1, 2, 0, 3}) {
        const size_t k = static_cast<size_t>(corner);
        const Vec2& p = (*positions)[k];
        const Vec2 uv = insetCoords != nullptr ? Vec2((*insetCoords)[k].x, (*insetCoords)[k].y)
                                               : Vec2(mCornerCoords[k].x, mCornerCoords[k].y);
        mVertices.insert(mVertices.end(), {p.x, p.y, uv.x, uv.y, 0.0f, 1.0f});
    }
}

void CompositeRenderPass::uploadAndDraw(const std::vector<float>& data, int vertexCount) {
    OpenGLSuite* gl = Driver::GL();
    const int stride = kFloatsPerVertex * static_cast<int>(sizeof(float));
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                     GL_DYNAMIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount);
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
}

GLTexture CompositeRenderPass::copyCoveredBox(bool rotated) {
    OpenGLSuite* gl = Driver::GL();
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[0] + viewport[2];
    const int height = viewport[1] + viewport[3];
    const Vec2 comp = compSize();
    const Mat4 m = mProjection * mTransform;
    float x0 = static_cast<float>(width), y0 = static_cast<float>(height), x1 = 0.0f, y1 = 0.0f;
    bool bounded = true;
    auto cover = [&](const std::vector<float>& data) {
        for (size_t i = 0; i + 1 < data.size(); i += kFloatsPerVertex) {
            const Vec3 p = m.multAndProject(Vec3(data[i] - comp.x * 0.5f, comp.y * 0.5f - data[i + 1], 0.0f));
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) bounded = false;
            const float x = static_cast<float>(viewport[0]) + (p.x + 1.0f) * 0.5f * static_cast<float>(viewport[2]);
            const float y = static_cast<float>(viewport[1]) + (p.y + 1.0f) * 0.5f * static_cast<float>(viewport[3]);
            x0 = std::fmin(x0, x);
            y0 = std::fmin(y0, y);
            x1 = std::fmax(x1, x);
            y1 = std::fmax(y1, y);
        }
    };
    cover(mVertices);
    if (rotated) cover(mEdgeBuilder.result());
    // One pixel of margin: a pixel is drawn when its centre lies inside, the box rounds outwards.
    if (!bounded) return mPictureInTarget->copyBox(width, height, 0, 0, width, height);
    return mPictureInTarget->copyBox(width, height, static_cast<int>(std::floor(x0)) - 1,
                                     static_cast<int>(std::floor(y0)) - 1, static_cast<int>(std::ceil(x1)) + 1,
                                     static_cast<int>(std::ceil(y1)) + 1);
}

void CompositeRenderPass::settleDeferredClear(bool candidate) {
    GLFrameBufferManager* frameBuffers = parent() != nullptr ? parent()->frameBufferManager() : nullptr;
    GLRenderDestination* target = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    if (!DeferredClear::pending(target)) return;
    bool covered = candidate && checkFullScreenDraw();
    if (covered) {
        // The quad covers the composition; the composition must be all of the target.
        OpenGLSuite* gl = Driver::GL();
        GLint viewport[4] = {0, 0, 0, 0};
        gl->glGetIntegerv(GL_VIEWPORT, viewport);
        const Vec2 comp = compSize();
        covered = viewport[0] == 0 && viewport[1] == 0 && viewport[2] == target->width() &&
                  viewport[3] == target->height() && static_cast<float>(viewport[2]) == comp.x &&
                  static_cast<float>(viewport[3]) == comp.y && gl->glIsEnabled(GL_SCISSOR_TEST) == GL_FALSE;
    }
    // Blending is off and nothing under the layer is read: a quad over the whole target writes
    // every pixel exactly as it would over a cleared one.
    DeferredClear::settle(target, covered);
}

void CompositeRenderPass::drawSelf(GLTexture previous, const TimeUnit& time) {
    // The source as this draw reads it: where it is drawn far smaller, halved by area means and read
    // over each pixel's footprint (see areaRead).
    const GLTexture given = mSourceTexture;
    const uint64_t version = mSourceVersion;
    mSourceVersion = 0;
    Vec2i textureSize;
    AreaRead read;
    bool premultiplied = false;
    if (mSourceTexture.id != 0 && mSourceTexture.id != mPrevious.id && mSourceTexture.id != previous.id &&
        NearestSampling::textureSize(mSourceTexture.id, &textureSize.x, &textureSize.y)) {
        read = areaRead(textureSize);
        GLFrameBufferManager* frameBuffers = parent() != nullptr ? parent()->frameBufferManager() : nullptr;
        const GLTexture reduced =
            read.size != textureSize
                ? mReduction.reduce(mSourceTexture, read.size, version, AreaReduction::Colour::Premultiplied,
                                    frameBuffers != nullptr ? &frameBuffers->programs() : nullptr)
                : GLTexture();
        if (reduced.id != 0) {
            premultiplied = reduced.id != mSourceTexture.id;
            mSourceTexture = reduced;
        } else {
            mReduction.releaseLevels();
            read.size = textureSize;
        }
    }
    mSourceFinerThanPixels = false;
    storeForShader(mFootprintRead, read.footprint);
    storeForShader(mFootprintSteps, read.footprint ? read.steps : kMostSteps);
    storeForShader(mSourcePremultiplied, premultiplied);
    mFootprintTexels = read.size;
    drawSource(previous, time);
    mSourceTexture = given;
}

void CompositeRenderPass::drawSource(GLTexture previous, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    const bool rotated = mDrawEdge && checkRotation();
    updateBuffer(rotated);
    const bool threeD = is3D();
    const bool withDepth = mOitLastDepthTexture != 0;
    // The picture so far is already under the layer: nothing to copy around it.
    const bool inPlace =
        mPictureInTarget != nullptr && previous.id != 0 && mDrawAsFinal && !withDepth && !threeD && !mEnableStencil;
    storeForShader(mPreviousFetched, inPlace && PictureInTarget::framebufferFetch());
    if (inPlace && !mPreviousFetched) previous = copyCoveredBox(rotated);
    settleDeferredClear(previous.id == 0 && mDrawAsFinal && !withDepth && !threeD && !mEnableStencil && !rotated);

    if (withDepth) {
        gl->glDisable(GL_BLEND);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_GEQUAL);
    } else {
        if (!inPlace && mDrawAsFinal && previous.id != 0 && mCopyPass != nullptr &&
            (threeD || mEnableStencil || !checkFullScreenDraw())) {
            gl->glDisable(GL_DEPTH_TEST);
            // The composition's picture so far onto a target of its size: one texel a pixel.
            const NearestSampling oneToOne(previous.id);
            mCopyPass->draw(previous, time);
        }
        gl->glDisable(GL_BLEND);
        if (threeD) {
            gl->glDepthFunc(GL_LEQUAL);
            gl->glEnable(GL_DEPTH_TEST);
        } else {
            gl->glDisable(GL_DEPTH_TEST);
        }
    }
    if (mEnableStencil) {
        // A mask leaves its outline's coverage as non-zero stencil values: draw there only.
        gl->glEnable(GL_STENCIL_TEST);
        gl->glStencilFunc(mStencilInverted ? GL_EQUAL : GL_NOTEQUAL, 0, 0xFF);
        gl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    if (previous.id != mPrevious.id && (previous.id == 0 || mPrevious.id == 0)) {
        mShaderDirty = true;
    }
    mPrevious = previous;
    storeForShader(mColorStepKey, mColorStep != nullptr ? mColorStep->shaderKey() : uint64_t{0});

    cacheShader();
    // The picture so far is read at the pixel being drawn: one texel a pixel.
    const NearestSampling previousOneToOne(mPreviousFetched ? 0 : mPrevious.id);
    // So is a source drawn unscaled on whole pixels (a clip at its own size).
    // So is a source in straight colour read over each pixel's footprint, texel by texel.
    const NearestSampling sourceOneToOne(
        readsSourceOneToOne(rotated) || (mFootprintRead && !mSourcePremultiplied) ? mSourceTexture.id : 0);
    mShader->useProgram();

    int unit = 0;
    if (withDepth) {
        mShader->setUniformTexture("lastDepthTexture", GL_TEXTURE_2D, static_cast<int>(mOitLastDepthTexture), unit++);
    }
    if (mPrevious.id != 0 && !mPreviousFetched) {
        mShader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(mPrevious.id), unit++);
    }
    mShader->setUniformTexture("sourceTexture", GL_TEXTURE_2D, static_cast<int>(mSourceTexture.id), unit++);
    if (mMatteType != TrackMatteNone) {
        mShader->setUniformTexture("matteTexture", GL_TEXTURE_2D, static_cast<int>(mMatteTexture.id), unit++);
        mShader->setUniform1f("flip_matte", flipSign(mMatteTexture));
        mShader->setUniformMatrix4f("matteTransform", mMatteInverseTransform.elements, 1);
        mShader->setUniform2f("matteSize", mMatteSize.x, mMatteSize.y);
        mShader->setUniform1f("matteAlpha", mMatteDegenerate || mMatteTexture.id == 0 ? 0.0f : mMatteAlpha);
        // The matte is placed in composition pixels, rows counted from the top: under a projection
        // that turns y down (the compositions' own), the screen's first row is the top one.
        mShader->setUniform1f("screenRowsDown", mProjection.elements[5] < 0.0f ? 1.0f : 0.0f);
    }
    mShader->setUniformMatrix4f("transform", mTransform.elements, 1);
    if (threeD) {
        mShader->setUniformMatrix4f("camera", mCamera.elements, 1);
    }
    mShader->setUniform1f("flip_source", flipSign(mSourceTexture));
    mShader->setUniform1f("flip_previous", flipSign(mPrevious));
    mShader->setUniformMatrix4f("projection", mProjection.elements, 1);
    const Vec2 comp = compSize();
    const Vec2 quad = quadSize();
    mShader->setUniform2f("viewPort", comp.x, comp.y);
    mShader->setUniform2f("sourceSize", quad.x, quad.y);
    if (mFootprintRead) {
        mShader->setUniform2f("sourceTexels", static_cast<float>(mFootprintTexels.x),
                              static_cast<float>(mFootprintTexels.y));
    }
    mShader->setUniform1f("alpha", mAlpha);
    if (mColorStep != nullptr) mColorStep->setUniforms(*mShader);

    uploadAndDraw(mVertices, 4);
    if (rotated && !mEdgeBuilder.result().empty()) {
        const std::vector<float>& strip = mEdgeBuilder.result();
        uploadAndDraw(strip, static_cast<int>(strip.size()) / kFloatsPerVertex);
    }

    if (withDepth || threeD) {
        gl->glDepthFunc(GL_LESS);
        gl->glDisable(GL_DEPTH_TEST);
    }
    if (mEnableStencil) {
        gl->glDisable(GL_STENCIL_TEST);
    }
    mShader->unuseProgram();
}

}  // namespace Orrin::Core
