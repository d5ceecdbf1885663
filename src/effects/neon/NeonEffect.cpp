/*
 * Turns a layer's alpha into a distance map, then computes the strokes from that map in a single
 * fragment pass. The constructors bind the members to named, clamped parameters, and
 * prepareForFrame brings them up to date before drawSelf reads them. drawSelf takes the number of
 * jump steps from reach(), has the DistanceField fill the map, then gives the shader the same
 * corner and cell size so that both agree on where a cell lies. chainReach repeats that arithmetic
 * for a given time and answers how far around a part the input matters. The shader, the quad and
 * the map are made on first use and released in unprepare.
 */
#include "effects/neon/NeonEffect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectParamAt.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/LayerPlacement.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/neon/DistanceField.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<NeonEffect> kRegistration("WY_Neon");

// Template pixels beyond any canvas; seeds beyond any int a shader needs.
constexpr float kMaxPixels = 10000.0f;
// A float holds whole numbers exactly up to 2^24, so a seed within this bound survives the cast in
// drawSelf. Divided by 10000 there, it reaches the hash between -100 and 100.
constexpr float kMaxSeed = 1.0e6f;

// Distances are in units of the end distance (the map holds 1.7 x distance / limit). Colours are
// picked by a loop so that no uniform array is indexed by a computed value, and every index stays
// inside the palette's colour count; a single stroke divides by 1, not 0.
const char* const kFragment = R"(varying vec2 textureCoords;
uniform sampler2D t0;
uniform sampler2D t1;
uniform vec4 strokeColors[8];
uniform int strokeCount;
uniform int colorCount;
uniform int colorType;
uniform int visibleDirection;
uniform float visibleSeed;
uniform float visibleValue;
uniform float colorSeed;
uniform float edgeStartDist;
uniform float edgeEndDist;
uniform float edgeSize;
uniform float glowSize;
uniform float glowAlpha;
uniform float glowRandom;
uniform float glowSeed;
uniform float composite;
uniform float packedMap;
uniform vec2 mapCorner;
uniform vec2 mapExtent;
float hash1(vec2 p) {
  return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}
vec4 colorAt(float index) {
  int i = int(clamp(index, 0.0, float(colorCount - 1)));
  vec4 c = strokeColors[0];
  for (int k = 1; k < 8; ++k) {
    if (k == i) c = strokeColors[k];
  }
  return c;
}
void main() {
  float dist = readDistance(t0, (gl_FragCoord.xy - mapCorner) / mapExtent, packedMap);
  float onePix = 2.0 / edgeEndDist;
  float w = edgeSize / edgeEndDist;
  float halfW = max(w * 0.5, 0.0001);
  float g = max(glowSize / edgeEndDist, 0.0001);
  float s0 = edgeStartDist / edgeEndDist;
  float strokes = float(strokeCount);
  float span = max(strokes - 1.0, 1.0);
  float colors = float(colorCount);
  vec4 sum = vec4(0.0);
  for (int s = 0; s < 64; ++s) {
    if (s >= strokeCount) break;
    float fs = float(s);
    vec4 color;
    if (colorType == 0) {
      color = colorAt(mod(fs, colors));
    } else if (colorType == 1) {
      color = colorAt(floor(min(hash1(vec2(fs / strokes, colorSeed)) * colors, colors - 0.1)));
    } else {
      float p = fs / span * (colors - 1.0);
      color = mix(colorAt(floor(p)), colorAt(ceil(p)), fract(p));
    }
    float pos = s == 0 ? s0 : s0 + (1.0 - s0) * fs / span;
    float fraction = fs / span;
    if (visibleDirection == 1) {
      fraction = 1.0 - fraction;
    } else if (visibleDirection == 2) {
      fraction = hash1(vec2(fs + 2.0, visibleSeed)) >= visibleValue ? 1.0 : 0.0;
    }
    color *= (fraction <= visibleValue ? 1.0 : 0.0) * sign(visibleValue);
    float r = hash1(vec2(fs + 1.0, glowSeed));
    float strength = (r >= glowRandom || glowRandom == 0.0) ? glowAlpha : r / glowRandom * glowAlpha;
    float d0 = pos;
    float d1 = pos + w;
    float m = (d0 + d1) * 0.5;
    float G = dist < m ? smoothstep(d0 - g, d0, dist) : 1.0 - smoothstep(d1, d1 + g, dist);
    vec4 glow = color * pow(G, 1.0 / 2.2) * strength;
    float S = dist < m ? smoothstep(d0, d0 + onePix, dist) : 1.0 - smoothstep(d1, d1 + onePix, dist);
    float e = clamp(abs(dist - (pos + w * 0.5)) / halfW, 0.0, 1.0);
    e = mix(1.0, e * e, clamp(strength * 10.0, 0.0, 1.0));
    e = clamp(e, 0.001, 1.0);
    sum += glow + vec4(color.rgb / e * S, color.a * S);
  }
  sum = sum.a > 0.0 ? clamp(vec4(sum.rgb / sum.a, sum.a), 0.0, 1.0) : vec4(0.0);
  vec4 origin = texture2D(t1, textureCoords);
  float F = sum.a + origin.a * (1.0 - sum.a);
  float k = F > 0.0 ? sum.a / F : 0.0;
  vec3 over = (1.0 - k) * origin.rgb + k * ((1.0 - origin.a) * sum.rgb + origin.a * min(vec3(1.0), origin.rgb + sum.rgb));
  gl_FragColor = mix(sum, vec4(over, F), composite);
}
)";

}  // namespace

NeonEffect::NeonEffect(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

// The declarations take addresses of members, so the copy has to bind its own. Members missing
// from the initialiser list start at their in-class defaults, which leaves the shader, the buffer
// and the distance field empty here.
NeonEffect::NeonEffect(const NeonEffect& other) : GeneralEffectBase(other) { declareParams(); }

// Defined here because the header only forward-declares GLShader and DistanceField, and unique_ptr
// needs the full types to delete them. The vertex buffer is a bare GL name without an owner, hence
// the explicit call.
NeonEffect::~NeonEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

// chainReach looks up "End Distance", "Stroke Width", "Glow Size", "Smooth" and "Quality" by these
// same strings, and repeats their bounds; a change here has to be made there too.
void NeonEffect::declareParams() {
    // The wide range does no harm: drawSelf takes 1 as inside and any other value as outside.
    declareInt("Neon Type", &mNeonType).clamp(-kMaxSeed, kMaxSeed);
    // The upper bound is the fixed length of the shader's stroke loop. With 0 strokes the loop
    // ends at once and the sum stays transparent, so a composited draw gives back the layer's own
    // colour and alpha.
    declareInt("Stroke Count", &mStrokeCount).clamp(0.0f, static_cast<float>(kMaxStrokes));
    declareFloat("Start Distance", &mStartDistance).clamp(0.0f, kMaxPixels);
    // The strokes are placed in units of the end distance: it is never 0.
    declareFloat("End Distance", &mEndDistance).clamp(1.0f, kMaxPixels);
    declareFloat("Stroke Width", &mStrokeWidth).clamp(0.0f, kMaxPixels);
    declareFloat("Smooth", &mSmooth).clamp(0.0f, kMaxPixels);
    // 1 reveals from the first stroke, 2 from the last, 3 at random by the visibility seed.
    declareInt("Direction", &mDirection).clamp(1.0f, 3.0f);
    // In direction 1 at 50, three strokes have the fractions 0, 0.5 and 1, so the first two are
    // drawn. At 0 the factor sign(visibleValue) hides the stroke at fraction 0 as well.
    declareFloat("Visibility", &mVisibility).clamp(0.0f, 100.0f);
    declareInt("Visibility Seed", &mVisibilitySeed).clamp(-kMaxSeed, kMaxSeed);
    // 1 cycles through the palette, 2 picks by hash, 3 blends along it. For 3, five strokes over
    // three colours fall at 0, 0.5, 1, 1.5 and 2, so the second stroke is half colour 1 and half
    // colour 2.
    declareInt("Color Type", &mColorType).clamp(1.0f, 3.0f);
    // The palette holds eight colours; a count outside it would index past them.
    declareInt("Color Count", &mColorCount).clamp(1.0f, static_cast<float>(kMaxColors));
    for (int i = 0; i < kMaxColors; ++i) declareColor(("Color " + std::to_string(i + 1)).c_str(), &mColors[i]);
    declareInt("Random Seed", &mRandomSeed).clamp(-kMaxSeed, kMaxSeed);
    declareFloat("Glow Size", &mGlowSize).clamp(0.0f, kMaxPixels);
    declareFloat("Glow Opacity", &mGlowOpacity).clamp(0.0f, 100.0f);
    declareFloat("Glow Random", &mGlowRandom).clamp(0.0f, 100.0f);
    declareInt("Glow Random Seed", &mGlowRandomSeed).clamp(-kMaxSeed, kMaxSeed);
    // Less 1, this is the weight of the shader's last mix: 0 leaves the strokes alone, 1 lays them
    // over the layer.
    declareInt("Composite", &mComposite).clamp(1.0f, 2.0f);
    // The side of a map cell in full-size pixels: 1 gives the finest map, 4 the coarsest.
    declareInt("Quality", &mQuality).clamp(1.0f, 4.0f);
}

// The fallback is the string given to kRegistration; the two have to change together.
std::string NeonEffect::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Neon" : name;
}

// With the default members the reach is 100 + 10 + 50 = 160; at downscale 4 that is 40 cells, and
// 2^6 = 64 is the first power to cover it, so the result is 6.
int NeonEffect::calculateJFAIteration(float reach, int downscale) {
    const double need = std::ceil(static_cast<double>(reach) / std::max(downscale, 1));
    for (int i = 1; i <= 10; ++i) {
        if (std::ldexp(1.0, i) >= need) return i;
    }
    // Past 1024 cells the count stops growing, which bounds the number of passes: a reach of 30000
    // at downscale 1 still gives 11.
    return 11;
}

// Reads the members, so it holds for the values of the frame last prepared; chainReach builds the
// same sum from the values at its own time.
float NeonEffect::reach() const { return std::ceil(mEndDistance + mStrokeWidth + mGlowSize); }

// Gives -1 when a parameter cannot be read at the frame or the scale is not positive, so callers
// have to test for it before using the result as a length.
int NeonEffect::chainReach(const TimeUnit& time) const {
    const int64_t frame = time.frame(false);
    float end = 0.0f, width = 0.0f, glow = 0.0f, smooth = 0.0f;
    if (!EffectParamAt::floatAt(*this, "End Distance", frame, mEndDistance, end) ||
        !EffectParamAt::floatAt(*this, "Stroke Width", frame, mStrokeWidth, width) ||
        !EffectParamAt::floatAt(*this, "Glow Size", frame, mGlowSize, glow) ||
        !EffectParamAt::floatAt(*this, "Smooth", frame, mSmooth, smooth)) {
        return -1;
    }
    // Dividing by the drawing scale takes a reduced drawing back out, leaving full-size output
    // pixels per template pixel.
    const float ratio = convertByResolutionRatio(1.0f) / drawingScale();
    // Written as a negation so that NaN is turned away along with zero and negative ratios.
    if (!(ratio > 0.0f)) return -1;
    // The declarations' bounds, which the drawing applies.
    end = std::clamp(end, 1.0f, kMaxPixels);
    width = std::clamp(width, 0.0f, kMaxPixels);
    glow = std::clamp(glow, 0.0f, kMaxPixels);
    float q = static_cast<float>(mQuality);
    if (EffectParamAt::floatAt(*this, "Quality", frame, static_cast<float>(mQuality), q)) {
        // Quality is an int parameter read as a float, so a value between keys is cut to a whole
        // number first: 2.7 counts as 2.
        q = std::clamp(std::trunc(q), 1.0f, 4.0f);
    } else {
        return -1;
    }
    // A cell's distance comes from the cells its jump passes read, 2^steps - 1 cells around at
    // most (further than the last stroke and its glow, which lie within 2^steps cells); then the
    // map's smoothing taps and the bilinear read of a cell either side. A canvas cut by this much
    // around a part makes the same map under the part.
    const int steps = calculateJFAIteration(std::ceil(end + width + glow), static_cast<int>(q));
    int64_t taps = 0;
    float sigma = 0.0f;
    if (smooth >= 1.0f) {
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(std::min(smooth, kMaxPixels) * ratio, taps, sigma);
    }
    const float cells = std::ldexp(1.0f, steps) + static_cast<float>(taps) + 2.0f;
    // The shader softens a stroke's edge over two drawn pixels, so that much is kept even when the
    // glow is narrower.
    const float strokes = end + width + std::max(glow, 2.0f / ratio);
    // Cells become template pixels through q / ratio. End 100, width 10, glow 50, no smoothing,
    // quality 4 and ratio 1 give 6 steps and 64 + 0 + 2 = 66 cells, so 264 against 160 for the
    // strokes; the result is 265 with the spare pixel.
    return static_cast<int>(std::ceil(std::max(cells * q / ratio, strokes))) + 1;
}

// Small values become exactly 0 because the shader compares with 0 and otherwise divides by this
// number. At 50 percent, a stroke whose hash is 0.25 gets half the glow opacity.
float NeonEffect::glowRandom() const {
    const float value = mGlowRandom / 100.0f;
    return value < 0.01f ? 0.0f : value;
}

void NeonEffect::prepareForFrame(const TimeUnit& time) {
    // drawSelf makes the same check, so a draw after unprepare has a field even without this call.
    if (mDistanceField == nullptr) mDistanceField = std::make_unique<DistanceField>(manager());
    GeneralEffectBase::prepareForFrame(time);
}

void NeonEffect::unprepare() {
    // drawSelf tests this pointer and the distance field for null, so clearing them is what makes
    // a later draw build them again.
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    mDistanceField.reset();
    GeneralEffectBase::unprepare();
}

void NeonEffect::buildShader() {
    // The reading function goes first because GLSL needs readDistance declared before main calls
    // it.
    const std::string fragment = std::string(DistanceField::kReadDistanceGLSL) + kFragment;
    mShader.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragment.c_str()));
}

void NeonEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || manager() == nullptr) return;
    if (mDistanceField == nullptr) mDistanceField = std::make_unique<DistanceField>(manager());
    const int downscale = mQuality;
    // Kept in a member so that jumpSteps() can report what the last draw used.
    mJumpSteps = calculateJFAIteration(reach(), downscale);
    const Vec2i working = EffectPassSize::of(this);
    if (working.x <= 0 || working.y <= 0) return;
    // The map's cells: downscale full-size output pixels on the layer's own grid.
    const float cell = static_cast<float>(downscale) * drawingScale();
    const Vec2 corner = LayerPlacement::of(*this, working).gridOrigin(cell);
    // Counts the cells from the grid's corner to the far edge, a partly covered one included: 100
    // pixels from corner -1 with cells of 4 are 25.25, so 26. The small subtraction keeps a
    // rounding error on an exact 25 from adding a cell.
    const auto cells = [cell](int pixels, float from) {
        return std::max(1, static_cast<int>(std::ceil((static_cast<float>(pixels) - from) / cell - 1.0e-4f)));
    };
    const Vec2i map(cells(working.x, corner.x), cells(working.y, corner.y));
    // The field draws passes of its own, so the program, uniforms and textures of the final pass
    // are set after it.
    mDistanceField->drawPlaced(texture, working, corner, cell, map, mJumpSteps,
                               mNeonType - 1 == 0 ? DistanceField::Type::Inside : DistanceField::Type::Outside,
                               mEndDistance, mSmooth);

    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mShader == nullptr) buildShader();
    // The shader lays the strokes over the layer itself and writes the finished colour; blending
    // would mix in the target's old contents.
    Driver::GL()->glDisable(GL_BLEND);
    mShader->useProgram();
    float colors[kMaxColors * 4];
    for (int i = 0; i < kMaxColors; ++i) {
        colors[i * 4] = mColors[i].r;
        colors[i * 4 + 1] = mColors[i].g;
        colors[i * 4 + 2] = mColors[i].b;
        colors[i * 4 + 3] = mColors[i].a;
    }
    // Sent whole whatever the colour count is; colorAt keeps the index below the count.
    mShader->setUniform4fv("strokeColors", colors, kMaxColors);
    mShader->setUniform1i("strokeCount", mStrokeCount);
    mShader->setUniform1i("colorCount", mColorCount);
    mShader->setUniform1i("colorType", mColorType - 1);
    mShader->setUniform1i("visibleDirection", mDirection - 1);
    mShader->setUniform1f("visibleSeed", static_cast<float>(mVisibilitySeed) / 10000.0f);
    mShader->setUniform1f("visibleValue", mVisibility / 100.0f);
    mShader->setUniform1f("colorSeed", static_cast<float>(mRandomSeed) / 10000.0f);
    // These lengths go over in drawn pixels and the shader divides them by the end distance. With
    // start 1, end 100 and three strokes, the strokes begin 1, 50.5 and 100 template pixels from
    // the edge.
    mShader->setUniform1f("edgeStartDist", convertByResolutionRatio(mStartDistance));
    mShader->setUniform1f("edgeEndDist", convertByResolutionRatio(mEndDistance));
    mShader->setUniform1f("edgeSize", convertByResolutionRatio(mStrokeWidth));
    mShader->setUniform1f("glowSize", convertByResolutionRatio(mGlowSize));
    mShader->setUniform1f("glowAlpha", mGlowOpacity / 100.0f);
    mShader->setUniform1f("glowRandom", glowRandom());
    mShader->setUniform1f("glowSeed", static_cast<float>(mGlowRandomSeed) / 10000.0f);
    mShader->setUniform1f("composite", static_cast<float>(mComposite - 1));
    mShader->setUniform1f("packedMap", mDistanceField->packedDistances() ? 1.0f : 0.0f);
    mShader->setUniform2f("mapCorner", corner);
    // The last cell may overhang the canvas, so the extent is that of the whole grid and not the
    // working size: 26 cells of 4 give 104, and pixel centre 99.5 with corner -1 reads at 100.5 /
    // 104.
    mShader->setUniform2f("mapExtent", cell * static_cast<float>(map.x), cell * static_cast<float>(map.y));
    // Concerns the layer's texture only; the map is addressed through gl_FragCoord.
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(mDistanceField->readTexture()), 0);
    mShader->setUniformTexture("t1", GL_TEXTURE_2D, static_cast<int>(texture.id), 1);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    // GLQuad leaves unit 0 active and unbound; unit 1 is unbound here.
    OpenGLSuite* gl = Driver::GL();
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
