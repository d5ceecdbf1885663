/*
 * Cross-fades a layer's own picture into another layer's source picture while both are moved,
 * scaled, turned, shaken, bent and coloured by one progress value. declareParams binds the loaded
 * numbers to fields, prepareForFrame turns them into fractions and modes, and drawSelf reads
 * those, so preparation has to come before the draw. drawSelf fetches the incoming texture, calls
 * makeTransform once per picture and hands the resulting matrices to a fragment program assembled
 * from string pieces. The jitter is a pure function of time and frequency, so frames may be drawn
 * in any order. Both makeTransform calls write the same recorded jitter fields.
 */
#include "effects/transition/TransitionKit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/GeneralEffectParam1.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/transition/PiDigits.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<TransitionKit> kRegistration("WY_Transition_Kit");

// Bounds of the loaded numbers: far past any authored value, small enough that every product
// below stays finite.
constexpr float kMaxPercent = 100000.0f;
constexpr float kMaxPixels = 1.0e6f;
constexpr float kMaxDegrees = 1.0e6f;
// Jitter steps per second: above any frame rate, so that nothing useful is cut.
constexpr float kMaxFrequency = 10000.0f;
// A full turn in radians, used to turn the hue fraction into the angle the shader subtracts.
constexpr float kTwoPi = 6.2831855f;
// The last digit position a six-digit read may start from.
constexpr uint32_t kLastStart = PiDigits::kCount - 5;
// The last step whose successor is still a step.
constexpr double kLastStep = static_cast<double>(std::numeric_limits<uint32_t>::max() - 1);

// Menu value 1 is out and back; every other number, 0 and negatives included, runs one way. That
// is why the mode menus are declared without a clamp.
TransitionKit::ActionMode modeOf(int menu) {
    return menu - 1 == 0 ? TransitionKit::ActionOutAndBack : TransitionKit::ActionOneWay;
}

// Weighted this way, p = 0 gives exactly a and p = 1 exactly b for finite values, so a resting
// pose carries no rounding error.
float lerp(float a, float b, float p) { return a * (1.0f - p) + b * p; }

// The pieces of the fragment stage; only the edge handling (uvMode) and the sampling differ
// between plain and tiled edges.
const char* const kDeclarations = R"(uniform sampler2D previousTexture;
uniform lowp float previousFlip;
uniform sampler2D nextTexture;
uniform lowp float nextFlip;
uniform int layerMode;
uniform vec2 viewPort;
uniform vec2 partCorner;
uniform float partHeight;
uniform float factor;
uniform float lensDistortion0;
uniform float lensDistortion1;
uniform float chromaticAberration;
uniform mat3 transform0;
uniform mat3 transform1;
uniform vec4 tintColor;
uniform float tint;
uniform float hueAdjust;
uniform float saturation;
uniform float brightness;
uniform float contrast;
varying vec2 textureCoords;
const vec3 kLuminance = vec3(0.2125, 0.7154, 0.0721);
const vec4 kToY = vec4(0.299, 0.587, 0.114, 0.0);
const vec4 kToI = vec4(0.595716, -0.274453, -0.321263, 0.0);
const vec4 kToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);
const vec4 kToR = vec4(1.0, 0.9563, 0.6210, 0.0);
const vec4 kToG = vec4(1.0, -0.2721, -0.6474, 0.0);
const vec4 kToB = vec4(1.0, -1.1070, 1.7046, 0.0);
vec2 uvMode(vec2 uv0, int type) {
)";

// Tiles repeat the picture; with type 2 every other tile is mirrored.
const char* const kTiledUv = R"(  vec2 g = floor(uv0);
  vec2 f = abs(fract(uv0));
  return mix(f, 1.0 - f, mod(g, float(type)));
}
)";

// Closes the uvMode function that kDeclarations leaves open, as kTiledUv does in the tiled
// program. Coordinates stay unfolded, so the rectangle test in kPlainSampling still matters.
const char* const kPlainUv = R"(  return uv0;
}
)";

// main stays open at the end of this piece. A flip of 1 samples y as it is; a flip of -1 samples 1
// - y. The fringe comes from reading red and blue with slightly different distortion, while green
// and alpha come from the middle read. gl_FragCoord counts up from the bottom of the drawn part,
// so main turns y downwards and adds the part's corner before applying the matrices, which work in
// whole-canvas pixels with y down.
const char* const kFunctions = R"(vec2 computeLensDistortion(vec2 uv, float k) {
  vec2 t = uv - 0.5;
  return (1.0 + k * dot(t, t)) * t + 0.5;
}
vec4 lookUp(sampler2D picture, vec2 uv, float flip) {
  return texture2D(picture, vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0)));
}
vec4 sampleColor(sampler2D picture, vec2 uv, float flip, float k) {
  vec4 middle = lookUp(picture, uvMode(computeLensDistortion(uv, k), layerMode), flip);
  float red = lookUp(picture, uvMode(computeLensDistortion(uv, k + chromaticAberration), layerMode), flip).r;
  float blue = lookUp(picture, uvMode(computeLensDistortion(uv, k - chromaticAberration), layerMode), flip).b;
  return vec4(red, middle.g, blue, middle.a);
}
vec4 colorProcess(vec4 color) {
  float L = dot(color.rgb, kLuminance);
  vec4 c = vec4(mix(color.rgb, tintColor.rgb * L, tint), color.a);
  float Y = dot(c, kToY);
  float I = dot(c, kToI);
  float Q = dot(c, kToQ);
  float chroma = sqrt(I * I + Q * Q);
  // A grey has no hue to turn (and atan(0, 0) has no value).
  float hue = chroma > 0.0 ? atan(Q, I) - hueAdjust : 0.0;
  vec4 yiq = vec4(Y, chroma * cos(hue), chroma * sin(hue), 0.0);
  vec3 rgb = vec3(dot(yiq, kToR), dot(yiq, kToG), dot(yiq, kToB));
  rgb = mix(vec3(L), rgb, saturation);
  rgb = rgb + brightness;
  rgb = (rgb - 0.5) * contrast + 0.5;
  return vec4(rgb, color.a);
}
void main() {
  vec2 pos = vec2(gl_FragCoord.x, partHeight - gl_FragCoord.y) + partCorner;
  vec3 pos0 = transform0 * vec3(pos, 1.0);
  vec3 pos1 = transform1 * vec3(pos, 1.0);
  vec2 uv0 = vec2(pos0.x / viewPort.x, 1.0 - pos0.y / viewPort.y);
  vec2 uv1 = vec2(pos1.x / viewPort.x, 1.0 - pos1.y / viewPort.y);
)";

// No rectangle test is needed here: uvMode has already folded any coordinate back into the
// picture.
const char* const kTiledSampling =
    R"(  vec4 startColor = colorProcess(sampleColor(previousTexture, uv0, previousFlip, lensDistortion0));
  vec4 endColor = colorProcess(sampleColor(nextTexture, uv1, nextFlip, lensDistortion1));
)";

// Without tiles each picture shows only inside its own rectangle.
const char* const kPlainSampling = R"(  vec4 startColor = vec4(0.0);
  vec4 endColor = vec4(0.0);
  if (abs(floor(uv0.x)) + abs(floor(uv0.y)) <= 0.0001) {
    startColor = colorProcess(sampleColor(previousTexture, uv0, previousFlip, lensDistortion0));
  }
  if (abs(floor(uv1.x)) + abs(floor(uv1.y)) <= 0.0001) {
    endColor = colorProcess(sampleColor(nextTexture, uv1, nextFlip, lensDistortion1));
  }
)";

// Closes main. The mix uses the plain progress, so the fade runs steadily from the first picture
// to the second whatever the action modes are.
const char* const kEnd = R"(  gl_FragColor = mix(startColor, endColor, factor);
}
)";

}  // namespace

TransitionKit::TransitionKit(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

// The bindings are addresses of this object's own fields, so a copy has to declare them again.
// Members not named here take their in-class defaults: programs null and buffer 0, so two effects
// never delete the same GL object.
TransitionKit::TransitionKit(const TransitionKit& other) : GeneralEffectBase(other) { declareParams(); }

// Defined in this file because destroying the program pointers needs the complete GLShader type,
// which the header only declares. The programs go with their array; the buffer is a plain number
// and has to be deleted by hand.
TransitionKit::~TransitionKit() { GLQuad::deleteBuffer(mVertexBuffer); }

// Menus and percentages load into fields of their own and are converted in prepareForFrame.
// Rotation, rotation jitter, frequency, the uniform switch, the tint colour and the layer id are
// bound straight to the fields the drawing reads.
void TransitionKit::declareParams() {
    declareString(1, &mTargetLayerId);
    // The clamp keeps the shader's layerMode within 0 to 2. uvMode uses it as a divisor: mod(g, 1)
    // is 0 for every tile, a plain repeat, while mod(g, 2) alternates between 0 and 1 and mirrors
    // every other tile.
    declareInt(2, &mLayerModeMenu).clamp(1.0f, 3.0f);
    // Progress past either end would push the cross-fade outside the two pictures.
    declareFloat(3, &mFactorPercent).clamp(0.0f, 100.0f);
    declarePoint(5, &mAnchorPixels).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(6, &mOffsetXPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(7, &mOffsetYPercent).clamp(-kMaxPercent, kMaxPercent);
    declareInt(8, &mPositionModeMenu);
    declareFloat(9, &mScaleXPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(10, &mScaleYPercent).clamp(-kMaxPercent, kMaxPercent);
    declareInt(11, &mScaleModeMenu);
    declareFloat(12, &mRotation).clamp(-kMaxDegrees, kMaxDegrees);
    declareInt(13, &mRotationModeMenu);
    declareFloat(16, &mShakePositionPixels).clamp(-kMaxPixels, kMaxPixels);
    declareFloat(17, &mShakeRotation).clamp(-kMaxDegrees, kMaxDegrees);
    declareFloat(18, &mShakeScalePercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(19, &mShakeFrequency).clamp(0.0f, kMaxFrequency);
    declareBool(20, &mShakeUniform);
    declareFloat(23, &mLensDistortionPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(24, &mChromaticAberrationPercent).clamp(-kMaxPercent, kMaxPercent);
    declareInt(25, &mLensModeMenu);
    declareColor(28, &mTintColor);
    declareFloat(29, &mTintPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(30, &mHueAdjustPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(31, &mSaturationPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(32, &mBrightnessPercent).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(33, &mContrastPercent).clamp(-kMaxPercent, kMaxPercent);
}

std::string TransitionKit::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Transition_Kit" : name;
}

// ---- jitter ----

float TransitionKit::ActionProgress(float progress, ActionMode mode) {
    if (mode != ActionOutAndBack) return progress;
    // Progress 0.25 gives 1 - |1 - 0.5| = 0.5, progress 0.5 gives 1 and progress 0.75 gives 0.5
    // again.
    return static_cast<float>(1.0 - std::fabs(1.0 - 2.0 * static_cast<double>(progress)));
}

// Hashes each value's running number into a position in the digits of pi and reads six digits
// there as a fraction. No state is kept, so equal arguments give equal values. Changing count
// changes which digits a step reads.
void TransitionKit::GetDstValueForIndex(uint32_t index, float* out, int count, float amplitude) {
    if (out == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // Wraps as unsigned arithmetic does: any step has its digits.
        const uint32_t k = index * static_cast<uint32_t>(count) + static_cast<uint32_t>(i);
        // The running number is taken as degrees, so the product lies between -10000 and 10000.
        const float product = std::sin(static_cast<float>(k) * 0.017453292f) * 10000.0f;
        // Converting a negative float to an unsigned integer is undefined, so such products start
        // at the first digit. Running number 0 also starts there: digits 314159 become 0.314159,
        // then (0.314159 - 0.5) * 2 = -0.371682 times the amplitude.
        uint32_t start = product > 0.0f ? static_cast<uint32_t>(product) : 0u;
        if (start > kLastStart) start = 0;
        uint32_t v = 0;
        for (uint32_t d = 0; d < 6; ++d) v = v * 10u + static_cast<uint32_t>(PiDigits::kText[start + d] - '0');
        out[i] = (static_cast<float>(v) / 1000000.0f - 0.5f) * 2.0f * amplitude;
    }
}

// Blends the values of the two steps around seconds * frequency. With 0.25 s at 10 steps per
// second, x is 2.5, and the result lies half-way between steps 2 and 3. For two axes, step 2 uses
// running numbers 4 and 5, and step 3 uses 6 and 7.
void TransitionKit::GetResultForFrame(float seconds, float* out, int count, float amplitude, float frequency) {
    if (out == nullptr || count <= 0) return;
    const float x = seconds * frequency;
    // Before the first step (and for a product that is not a number) the first step holds; the
    // step number is kept where it and its successor are both steps.
    const double whole = x > 0.0f ? std::min(std::floor(static_cast<double>(x)), kLastStep) : 0.0;
    const auto n = static_cast<uint32_t>(whole);
    const float f = x - static_cast<float>(whole);
    // Written as a negated comparison so that a fraction that is not a number also takes this
    // branch and yields step 0 instead of spreading into the result. On a whole step the second
    // read is saved.
    if (!(std::fabs(f) > 0.000001f)) {
        GetDstValueForIndex(n, out, count, amplitude);
        return;
    }
    // The later step needs its own buffer because out still holds the earlier one when the two are
    // blended.
    std::vector<float> next(static_cast<size_t>(count));
    GetDstValueForIndex(n, out, count, amplitude);
    GetDstValueForIndex(n + 1, next.data(), count, amplitude);
    for (int i = 0; i < count; ++i) out[i] = out[i] * (1.0f - f) + next[static_cast<size_t>(i)] * f;
}

// ---- per frame ----

const LayerSizeExtendData* TransitionKit::canvas() const {
    return parent() != nullptr ? &parent()->layerSizeExtendData() : nullptr;
}

TransitionKit::WholeCanvas TransitionKit::wholeCanvas() const {
    WholeCanvas whole;
    const LayerSizeExtendData* record = canvas();
    if (record == nullptr) return whole;
    // The kit grows nothing: the canvas it receives is the one it transforms. When the chain has
    // it draw a part of it (inputPartFor), the record holds the part and the part's corner
    // taken off the offsets.
    whole.size = record->sizeBeforeEffect.x > 0 && record->sizeBeforeEffect.y > 0 ? record->sizeBeforeEffect
                                                                                  : record->extendedSize;
    // A part that begins 100 pixels into the canvas has a content offset of -100, hence a corner
    // of 100. If the layer lies at 20 in the whole canvas, the record says -80, and adding the
    // corner restores 20.
    whole.corner = Vec2() - record->contentOffset;
    whole.offset = record->offset + whole.corner;
    return whole;
}

bool TransitionKit::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part&,
                                 EffectChainCrop::Part& input) const {
    return wholeInputPart(data, input);
}

void TransitionKit::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    // The results go to separate fields and leave the loaded ones untouched, so preparing again
    // never divides the same number twice.
    mLayerMode = mLayerModeMenu - 1;
    mFactor = mFactorPercent / 100.0f;
    mOffsetX = mOffsetXPercent / 100.0f;
    mOffsetY = mOffsetYPercent / 100.0f;
    mPositionMode = modeOf(mPositionModeMenu);
    mScaleX = mScaleXPercent / 100.0f;
    mScaleY = mScaleYPercent / 100.0f;
    mScaleMode = modeOf(mScaleModeMenu);
    mRotationMode = modeOf(mRotationModeMenu);
    mLensDistortion = mLensDistortionPercent / 100.0f;
    mChromaticAberration = mChromaticAberrationPercent / 100.0f;
    mLensMode = modeOf(mLensModeMenu);
    mShakeScale = mShakeScalePercent / 100.0f;
    mTint = mTintPercent / 100.0f;
    mHueAdjust = mHueAdjustPercent / 100.0f;
    mSaturation = mSaturationPercent / 100.0f;
    mBrightness = mBrightnessPercent / 100.0f;
    mContrast = mContrastPercent / 100.0f;
    // Fractions of the size the values were authored for (the layer's source when not given).
    Vec2i authored = orignalDataRatio();
    if (authored.isZero() && canvas() != nullptr) authored = canvas()->sourceSize;
    // An axis without a positive size divides by 1, which avoids a division by zero below.
    const float authoredWidth = authored.x > 0 ? static_cast<float>(authored.x) : 1.0f;
    const float authoredHeight = authored.y > 0 ? static_cast<float>(authored.y) : 1.0f;
    mAnchorPoint = Vec2(mAnchorPixels.x / authoredWidth, mAnchorPixels.y / authoredHeight);
    // Both axes are divided by the width, and makeTransform multiplies by the canvas width again,
    // so the shake has the same strength in pixels across and down.
    mShakePosition = mShakePositionPixels / authoredWidth;
}

// Builds the pose at the current progress, with position, scale and rotation each following its
// own action mode, then inverts it. Needs the values of prepareForFrame. For the same time, both
// directions compute the same jitter; they differ only in the correction for the incoming picture.
void TransitionKit::makeTransform(const TimeUnit& time, float direction, const Vec2& viewSize, Affine& out) {
    const float pP = ActionProgress(mFactor, mPositionMode);
    const float pS = ActionProgress(mFactor, mScaleMode);
    const float pR = ActionProgress(mFactor, mRotationMode);
    const LayerSizeExtendData* record = canvas();
    const WholeCanvas whole = wholeCanvas();
    const float extendedWidth = static_cast<float>(whole.size.x);
    // A jitter of 10 pixels authored for a width of 1000 is 0.01; on a canvas 1200 wide it becomes
    // 12 template pixels, which are then brought to the drawing scale.
    const float amplitude = convertByResolutionRatio(mShakePosition * extendedWidth);

    const auto s = static_cast<float>(time.seconds());
    const int axes = mShakeUniform ? 1 : 2;
    float position[2] = {0.0f, 0.0f};
    float scale[2] = {0.0f, 0.0f};
    // Progress scales the frequency here and weights the jitter again in the lerp below, so at
    // action progress 0 the shake vanishes.
    GetResultForFrame(s, position, axes, amplitude, mShakeFrequency * pP);
    GetResultForFrame(s, scale, axes, mShakeScale, mShakeFrequency * pS);
    // With one axis requested, only the first element was filled; the second has to follow it.
    if (mShakeUniform) {
        position[1] = position[0];
        scale[1] = scale[0];
    }
    mShakePositionValue = Vec2(position[0], position[1]);
    mShakeScaleValue = Vec2(scale[0], scale[1]);
    GetResultForFrame(s, &mShakeRotationValue, 1, mShakeRotation, mShakeFrequency * pR);

    const float ox = mOffsetX * viewSize.x;
    const float oy = mOffsetY * viewSize.y;
    // The loaded scale is a change: 50% gives a factor of 1.5, and -100% gives 0.
    const float mx = 1.0f + mScaleX;
    const float my = 1.0f + mScaleY;
    const Vec2 source = record != nullptr ? record->sourceSize.toVec2() : Vec2();
    const Vec2 offset = whole.offset;
    // The anchor is a fraction of the layer's source, so it is scaled by the source size, moved to
    // where the layer lies in the whole canvas, and only then converted to output pixels.
    const Vec2 anchor(convertByResolutionRatio(mAnchorPoint.x * source.x + offset.x),
                      convertByResolutionRatio(mAnchorPoint.y * source.y + offset.y));

    const Vec2 moved(lerp(0.0f, ox + mShakePositionValue.x, pP), lerp(0.0f, oy + mShakePositionValue.y, pP));
    Vec2 place = viewSize * 0.5f + moved;
    Vec2 size(lerp(1.0f, mx + mShakeScaleValue.x, pS), lerp(1.0f, my + mShakeScaleValue.y, pS));
    float angle = lerp(0.0f, mRotation + mShakeRotationValue, pR);
    // The position mode alone decides this, for scale and angle too. With everything one way, a
    // move of 1000 pixels and no jitter, progress 0.25 puts the outgoing picture at +250 and the
    // incoming one at 250 - 1000 = -750; at progress 1 the incoming one is at 0. Out and back,
    // both pictures share one pose.
    if (direction != 1.0f && mPositionMode != ActionOutAndBack) {
        // The incoming picture starts from the opposite pose and comes to rest. (A scale of 0 has
        // no opposite; the placement below is then singular and becomes the identity.)
        place = place - Vec2(ox, oy);
        size = Vec2(mx != 0.0f ? size.x / mx : 0.0f, my != 0.0f ? size.y / my : 0.0f);
        angle -= mRotation;
    }
    Affine placement;
    placement.set(anchor, place, size, angle);
    // The fragment stage starts from a destination pixel and asks which picture pixel belongs
    // there, hence the inverse.
    out = placement.getInverse();
}

// ---- drawing ----

std::string TransitionKit::fragmentSource(bool tiled) {
    // The order is fixed: the uvMode piece completes a function opened by the declarations, and
    // the sampling and end pieces complete main.
    return std::string(kDeclarations) + (tiled ? kTiledUv : kPlainUv) + kFunctions +
           (tiled ? kTiledSampling : kPlainSampling) + kEnd;
}

// Repeating and mirrored tiles share the second program; the layerMode uniform tells them apart.
const GLShader* TransitionKit::shaderFor(int layerMode) const { return mShaders[layerMode != 0 ? 1 : 0].get(); }

void TransitionKit::drawSelf(GLTexture texture, const TimeUnit& time) {
    // Stays in use when no layer is found or when the one found is not a RenderAVLayer, so the
    // picture then fades to transparent.
    GLTexture incoming = manager() != nullptr ? manager()->transparentTexture() : GLTexture();
    RenderLayer* other = getLayerFromParam(mTargetLayerId, time);
    if (other != nullptr) {
        // An adjustment layer that names itself fades into the very texture it received.
        if (other == parent() && other->isAdjustmentLayer()) {
            incoming = texture;
        } else if (auto* av = dynamic_cast<RenderAVLayer*>(other)) {
            // The own layer is already prepared for this frame: its chain is running.
            if (other != parent()) other->prepareForFrame(time);
            incoming = av->getPureSourceTexture();
        }
    }

    const WholeCanvas whole = wholeCanvas();
    // Two sizes are kept apart: the whole canvas, in which the transforms work, and the part
    // actually drawn, whose height is needed to turn the fragment's y over.
    Vec2i size = whole.size;
    Vec2i part = canvas() != nullptr ? canvas()->extendedSize : Vec2i();
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    if (settings != nullptr) {
        size = settings->convertByResolutionRatio(size);
        part = settings->convertByResolutionRatio(part);
    }
    if (size.isZero() && parent() != nullptr) size = Vec2i(parent()->width(true), parent()->height(true));
    if (part.isZero()) part = size;
    const Vec2 viewSize = size.toVec2();

    std::unique_ptr<GLShader>& shader = mShaders[mLayerMode != 0 ? 1 : 0];
    if (shader == nullptr) {
        shader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader, fragmentSource(mLayerMode != 0).c_str()));
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    OpenGLSuite* gl = Driver::GL();
    // The shader already outputs the finished mix, so it has to replace the destination's pixels,
    // not blend with them.
    gl->glDisable(GL_BLEND);
    // Uniforms are set on the program in use, so this comes before them.
    shader->useProgram();

    Affine transforms[2];
    makeTransform(time, 1.0f, viewSize, transforms[0]);
    makeTransform(time, -1.0f, viewSize, transforms[1]);
    const float q = ActionProgress(mFactor, mLensMode);
    // The colour changes always go out and back, whatever the menus say, so they are zero at both
    // ends of the transition.
    const float c = ActionProgress(mFactor, ActionOutAndBack);
    shader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform1f("previousFlip", texture.flip ? -1.0f : 1.0f);
    shader->setUniformTexture("nextTexture", GL_TEXTURE_2D, static_cast<int>(incoming.id), 1);
    shader->setUniform1f("nextFlip", incoming.flip ? -1.0f : 1.0f);
    shader->setUniform1i("layerMode", mLayerMode);
    shader->setUniform2f("viewPort", viewSize);
    shader->setUniform2f("partCorner",
                         Vec2(convertByResolutionRatio(whole.corner.x), convertByResolutionRatio(whole.corner.y)));
    shader->setUniform1f("partHeight", static_cast<float>(part.y));
    shader->setUniform1f("factor", mFactor);
    shader->setUniform1f("lensDistortion0", -mLensDistortion * q);
    // One way, the incoming picture unbends while the outgoing one bends: with a distortion of 0.4
    // at progress 0.25, the outgoing picture gets -0.1 and the incoming one 0.3, which reaches 0
    // at the end. Out and back, both get the same bend.
    shader->setUniform1f("lensDistortion1",
                         mLensMode != ActionOutAndBack ? mLensDistortion - mLensDistortion * q : -mLensDistortion * q);
    shader->setUniform1f("chromaticAberration", mChromaticAberration * q);
    shader->setUniformMatrix3f("transform0", &transforms[0], 1);
    shader->setUniformMatrix3f("transform1", &transforms[1], 1);
    shader->setUniform4f("tintColor", mTintColor);
    shader->setUniform1f("tint", mTint * c);
    // A hue turn of 50% at half-way gives 0.5 * 1 * 2 pi, half a turn.
    shader->setUniform1f("hueAdjust", mHueAdjust * c * kTwoPi);
    // Saturation and contrast are factors whose neutral value is 1, hence the added 1; brightness
    // is added to the colour, so its neutral value is 0. A saturation of -100% at half-way gives
    // 0, a grey picture.
    shader->setUniform1f("saturation", mSaturation * c + 1.0f);
    shader->setUniform1f("brightness", mBrightness * c);
    shader->setUniform1f("contrast", mContrast * c + 1.0f);
    GLQuad::draw(shader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    // The incoming picture is let go as well as the outgoing one.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Leaves unit 0 active again, since texture calls act on whichever unit was selected last.
    gl->glActiveTexture(GL_TEXTURE0);
}

void TransitionKit::unprepare() {
    for (std::unique_ptr<GLShader>& shader : mShaders) shader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    GeneralEffectBase::unprepare();
}

// ---- source times ----

void TransitionKit::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    // The id at this frame, read without touching the drawn value; a parameter 1 that holds no
    // text names no layer, as when drawing.
    std::string id;
    const GeneralEffectParam1* param = paramForIndex(1);
    if (param != nullptr && param->type() == 9 && param->recordsComplete()) {
        GeneralEffectParam1::LoadParamValueForFrame(param, time.frame(false), id);
    }
    RenderLayer* other = getLayerFromParam(id, time);
    auto* av = dynamic_cast<RenderAVLayer*>(other);
    // The cast of a null layer is null too, so testing av first also covers a layer that was not
    // found, and other may be used below.
    if (av == nullptr || other == parent() || av->avSource() == nullptr) return;
    // The other layer has its own place on the timeline, so the time is first converted to that
    // layer's source time.
    av->avSource()->generateSourceTime(av, other->parentTimeToSourceTime(time), times);
}

}  // namespace Orrin::Core
