/*
 * Draws repeated copies of a picture over the picture itself, each cut by one of nine shapes and
 * edged with a shadow or a stroke. prepareForFrame turns the raw float parameters into switches,
 * an echo count and a shape type, and gives the pass a new fragment when the type changes;
 * drawSelf depends on those results. The fragment is kPrelude, which declares shapeFunc, followed
 * by the definition generated for the type. The echoes' transforms are inverted on the CPU, since
 * the shader starts from an output pixel and looks for the point of the picture that lands there.
 */
#include "effects/paint/ShapeEcho.h"

#include <cmath>
#include <limits>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ShapeEcho> kRegistration("WY_Shape_Echo");

// p is the pixel in output pixels, y down. Echo i samples the picture through its inverse
// transform, the sample folded back into the picture by mirrored repetition, and is covered by
// the shape (negated unless cut out) one pixel soft; the shadow or stroke lies along the outside
// of the covered area. Echo 0 ends on top.
const char* const kPrelude = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform lowp float flip;
uniform highp vec2 viewPort;
uniform highp float shapeSize1;
uniform highp float shapeSize2;
uniform highp vec2 center;
uniform float drawShadow;
uniform highp float shadowSize;
uniform float shadowAlpha;
uniform vec4 shadowColor;
uniform int instances;
uniform highp float shapeSize1Offset;
uniform highp float shapeSize2Offset;
uniform float opacityOffset;
uniform float bgAlpha;
uniform float alphaFactor;
uniform highp mat3 transforms[20];
uniform highp mat3 shapeTransform;
highp float shapeFunc(highp vec2 u, highp vec2 o, highp float s1, highp float s2);
vec4 blendColor(vec4 previous, vec4 source) {
  return vec4(source.a * source.rgb + (1.0 - source.a) * previous.rgb, source.a + previous.a * (1.0 - source.a));
}
highp float fold(highp float x) {
  x = abs(x);
  highp float f = fract(x);
  return mod(floor(x), 2.0) == 0.0 ? f : 1.0 - f;
}
vec4 echo(int i, highp vec2 p) {
  highp vec2 q = (transforms[i] * vec3(p, 1.0)).xy;
  highp vec2 r = (shapeTransform * vec3(q, 1.0)).xy;
  float fi = float(i);
  highp float d = alphaFactor * shapeFunc(r, center, shapeSize1 + shapeSize1Offset * fi,
                                          shapeSize2 + shapeSize2Offset * fi);
  float cover = smoothstep(0.0, 1.0, d);
  highp float outside = d - 1.0;
  float edge = 0.0;
  if (outside < 0.0) {
    highp float w = shadowSize;
    edge = drawShadow > 0.5 ? 1.0 - smoothstep(0.0, w, abs(outside))
                            : 1.0 - smoothstep(w, w + 1.0, abs(outside));
    edge = clamp(edge, 0.0, 1.0);
  }
  highp vec2 t = vec2(q.x / viewPort.x, (1.0 - q.y / viewPort.y) * sign(flip) + step(flip, 0.0));
  vec4 colour = texture2D(texture_v1e, vec2(fold(t.x), fold(t.y)));
  colour.a *= cover;
  vec4 e = blendColor(vec4(shadowColor.rgb, shadowColor.a * edge * edge * shadowAlpha), colour);
  e.a *= clamp(1.0 - opacityOffset * fi, 0.0, 1.0);
  return e;
}
void main() {
  highp vec2 p = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);
  vec4 o = texture2D(texture_v1e, textureCoords);
  o.a *= bgAlpha;
  for (int i = 19; i >= 0; --i) {
    if (i < instances) o = blendColor(o, echo(i, p));
  }
  gl_FragColor = o;
}
)";

// The polygons share one form: the distance to the nearest of n edges at inradius s1.
std::string polygon(const char* offset, const char* sector) {
    // The floor rounds the angle to the nearest edge's normal, and the cosine projects the point
    // onto that normal; less the inradius, the result is negative inside. At 0.9 of a sector the
    // nearest normal is at 1, so the cosine is taken of a tenth of a sector.
    return std::string("  highp float a = atan(P.x, P.y) + ") + offset + ";\n  return cos(floor(0.5 + a / " + sector +
           ") * " + sector + " - a) * length(P) - s1;\n";
}

// A shadow or stroke width of zero would make the edge's smoothstep undefined.
constexpr float kMinEdgeWidth = 1.0e-3f;
// A zero scale has no inverse: the echo shrinks to (almost) a point instead.
constexpr float kMinScale = 1.0e-4f;

}  // namespace

ShapeEcho::ShapeEcho(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

ShapeEcho::ShapeEcho(RenderRoot* manager, bool useNewDestination) : GeneralEffectBase(manager, useNewDestination) {
    declareParams();
}

// Binds the parameters to this object's members instead of the other's.
ShapeEcho::ShapeEcho(const ShapeEcho& other) : GeneralEffectBase(other) { declareParams(); }

ShapeEcho::~ShapeEcho() = default;

// Parameters are keyed by number, not by position: 6 and 7 follow 15, and 8, 16 and 17 are not
// declared. Choices, switches and the echo count arrive as floats and are converted in
// prepareForFrame.
void ShapeEcho::declareParams() {
    declareFloat(1, &mShapeTypeValue);
    declareFloat(2, &mShapeSize1);
    declareFloat(3, &mShapeSize2);
    declarePoint(4, &mCenter);
    declareFloat(5, &mRotation);
    declareFloat(9, &mDrawShadowValue);
    // A negative width would turn the smoothstep's edges round; the upper end is left open.
    declareFloat(10, &mShadowSize).clamp(0.0f, std::numeric_limits<float>::max());
    declareColor(11, &mShadowColor);
    declareFloat(12, &mShadowAlphaPercent);
    declareFloat(13, &mStrokeSize).clamp(0.0f, std::numeric_limits<float>::max());
    declareColor(14, &mStrokeColor);
    declareFloat(15, &mStrokeAlphaPercent);
    declareFloat(6, &mCutOutValue);
    declareFloat(7, &mHideBackgroundValue);
    declareFloat(18, &mInstancesValue);
    declareFloat(19, &mSize1Step);
    declareFloat(20, &mSize2Step);
    declareFloat(21, &mOffsetStep.x);
    declareFloat(22, &mOffsetStep.y);
    declareFloat(23, &mScaleStepPercent.x);
    declareFloat(24, &mScaleStepPercent.y);
    declareFloat(25, &mRotationStep);
    declareFloat(26, &mOpacityStepPercent);
}

void ShapeEcho::prepareForFrame(const TimeUnit& time) {
    // Goes first because the switches and counts below are derived from the parameter members for
    // this frame.
    GeneralEffectBase::prepareForFrame(time);
    // Only exactly 1 switches on; a value between keys, such as 0.5, counts as off.
    mDrawShadow = mDrawShadowValue == 1.0f;
    mCutOut = mCutOutValue == 1.0f;
    mHideBackground = mHideBackgroundValue == 1.0f;
    // The transforms are a table of kMaxInstances in the program as here.
    const bool inRange = mInstancesValue >= 0.0f && mInstancesValue <= static_cast<float>(kMaxInstances);
    // Within range the fraction is dropped, so 4.7 gives 4. Outside it, 25 gives the limit and -3
    // gives 0; NaN fails each comparison and gives 0 too.
    mInstances = inRange ? static_cast<int>(mInstancesValue) : (mInstancesValue > 0.0f ? kMaxInstances : 0);
    // Warned once per object, so that an animated value does not fill the log frame after frame.
    if (!inRange && !mInstancesWarned) {
        WYLogWarn("ShapeEcho: %g echoes is outside 0 to %d; %d drawn", mInstancesValue, kMaxInstances, mInstances);
        mInstancesWarned = true;
    }
    // The upper bound is open because the cast truncates: 9.9 is still type 9, while 0.5 and 10
    // are unknown and become 0.
    const bool known = mShapeTypeValue >= 1.0f && mShapeTypeValue < 10.0f;
    const int type = known ? static_cast<int>(mShapeTypeValue) : 0;
    // Compared first so that a new source is set only on a change of type, not on each frame.
    if (type != mShapeType) {
        mShapeType = type;
        mPass.setFragment(known ? kPrelude + shapeFunc(type) : std::string());
    }
    if (!known && !mShapeWarned) {
        WYLogWarn("ShapeEcho: shape type %g is none of 1 to 9; nothing drawn", mShapeTypeValue);
        mShapeWarned = true;
    }
}

// The bodies share one convention: the value is negative inside the shape and positive outside, in
// output pixels. drawSelf's alphaFactor relies on that sign, so a new shape has to keep it.
std::string ShapeEcho::shapeFunc(int shapeType) {
    std::string body;
    switch (shapeType) {
        case 1:
            body = "  return length(u - o) - s1;\n";
            break;
        case 2:
            // A ring, as the overlap of the disc of radius s1 and the outside of radius s2. With
            // 50 and 20, a point 30 from the centre gives max(-20, -10) = -10, inside; one at 10
            // gives max(-40, 10) = 10, in the hole.
            body = "  return max(length(P) - s1, -(length(P) - s2));\n";
            break;
        case 3:
            // A cross turned by 45 degrees, within a square of side s1. Each inner max equals the
            // coordinate's size plus that of s2, so with s1 = 100 and s2 = 40 the arms reach 50
            // from the centre and are 10 wide to either side.
            body =
                "  highp float x = 0.70710678118654757 * (P.x - P.y);\n"
                "  highp float y = 0.70710678118654757 * (P.x + P.y);\n"
                "  return max(min(max(abs(x - s2), abs(x + s2)), max(abs(y - s2), abs(y + s2))),"
                " max(abs(x), abs(y))) - s1 / 2.0;\n";
            break;
        case 4:
            // Three sectors of 120 degrees make a triangle; the offset is half a sector, as for
            // the other polygons.
            body = polygon("1.0471975511965976", "2.0943951023931953");
            break;
        case 5:
            // A box with half sizes s1 and s2. Outside, the distance is measured to the nearest
            // edge or corner: for 50 and 20, a point at (53, 24) from the centre gives d = (3, 4)
            // and so 5. Inside, the second term gives the nearest edge, -20 at the centre.
            body =
                "  highp vec2 d = max((o - vec2(s1, s2)) - u, u - (o + vec2(s1, s2)));\n"
                "  return length(max(vec2(0.0), d)) + min(0.0, max(d.x, d.y));\n";
            break;
        case 6:
            body = polygon("0.5235987755982988", "1.0471975511965976");
            break;
        case 7:
            body = polygon("0.39269908169872414", "0.7853981633974483");
            break;
        case 8:
            // A bar along one side of a square of side s1, with a stem from its middle to the
            // opposite side. With s1 = 100 and s2 = 40 the bar covers x from 30 to 50 and the stem
            // y from -10 to 10.
            body =
                "  highp float x = -P.y;\n"
                "  highp float y = P.x;\n"
                "  return max(min(max(abs(x), abs(x - 2.0 * s2)), max(abs(y - s2), abs(y + s2))),"
                " max(abs(x), abs(y))) - s1 / 2.0;\n";
            break;
        case 9:
            // A square of half size s1, turned by 45 degrees, less the quarter where x and y are
            // both positive; s2 plays no part. With s1 = 50, (25, 25) gives 25, outside, and (-25,
            // 25) gives -25, inside.
            body =
                "  highp float x = (P.x - P.y) / 1.4142135623730951;\n"
                "  highp float y = (P.x + P.y) / 1.4142135623730951;\n"
                "  return max(max(abs(x), abs(y)) - s1, -(max(abs(x - s1), abs(y - s1)) - s1));\n";
            break;
        default:
            return std::string();
    }
    // The signature has to match the declaration in kPrelude. P points from the pixel to the
    // centre, so its signs are opposite to the pixel's own offset.
    return "highp float shapeFunc(highp vec2 u, highp vec2 o, highp float s1, highp float s2) {\n"
           "  highp vec2 P = o - u;\n" +
           body + "}\n";
}

Affine ShapeEcho::echoTransform(int i, const Vec2& centre, const Vec2& offsetStep) const {
    const float n = static_cast<float>(i);
    auto nonZero = [](float scale) {
        if (std::fabs(scale) >= kMinScale) return scale;
        // The sign is kept so that a mirrored echo stays mirrored at the smallest scale.
        return scale < 0.0f ? -kMinScale : kMinScale;
    };
    // With a step of 25 percent, echo 2 is drawn at 0.5, echo 4 would be 0 and takes the minimum,
    // and echo 5 is mirrored at -0.25.
    const Vec2 scale(nonZero(1.0f - n * mScaleStepPercent.x / 100.0f),
                     nonZero(1.0f - n * mScaleStepPercent.y / 100.0f));
    Affine forward;
    // The offset is subtracted: with the centre at 100 and a step of 10, echo 3 is placed at 70.
    // Echo 0 has no offset, turn or change of scale.
    forward.set(centre, Vec2(centre.x - n * offsetStep.x, centre.y - n * offsetStep.y), scale, n * mRotationStep);
    return forward.getInverse();
}

void ShapeEcho::unprepare() {
    mPass.release();
    GeneralEffectBase::unprepare();
}

void ShapeEcho::drawSelf(GLTexture texture, const TimeUnit&) {
    // Type 0 means that the pass has an empty fragment, so there is no program to draw with.
    if (texture.id == 0 || mShapeType == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    Vec2 offset;
    // On an extended layer the picture sits at an offset within the canvas, and the centre has to
    // move along with it. The offset is added before the conversion, in the same units as the
    // centre.
    if (!isIndependent() && parent() != nullptr) offset = parent()->layerSizeExtendData().offset;
    const Vec2 centre(convertByResolutionRatio(mCenter.x + offset.x), convertByResolutionRatio(mCenter.y + offset.y));
    const Vec2 offsetStep(convertByResolutionRatio(mOffsetStep.x), convertByResolutionRatio(mOffsetStep.y));
    for (int i = 0; i < mInstances; ++i) mTransforms[static_cast<size_t>(i)] = echoTransform(i, centre, offsetStep);
    Affine shape;
    // The shader applies this to the sample point after the echo's inverse, so the shape travels
    // and turns with each echo. Because the point is turned and not the shape, the shape appears
    // turned the opposite way to this matrix.
    shape.set(centre, centre, Vec2(1.0f, 1.0f), mRotation);

    GLShader* shader = mPass.begin(texture);
    shader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniform1f("shapeSize1", convertByResolutionRatio(mShapeSize1));
    shader->setUniform1f("shapeSize2", convertByResolutionRatio(mShapeSize2));
    shader->setUniform2f("center", centre);
    shader->setUniform1f("drawShadow", mDrawShadow ? 1.0f : 0.0f);
    const float edgeWidth = convertByResolutionRatio(mDrawShadow ? mShadowSize : mStrokeSize);
    // A shadow fades out over this width, while a stroke stays solid up to it and ends one pixel
    // later. The shader squares the result: 5 pixels out in a shadow of 10, the fade is 0.5 and
    // the shadow has a quarter of its opacity.
    shader->setUniform1f("shadowSize", std::fmax(edgeWidth, kMinEdgeWidth));
    shader->setUniform1f("shadowAlpha", (mDrawShadow ? mShadowAlphaPercent : mStrokeAlphaPercent) / 100.0f);
    shader->setUniform4f("shadowColor", mDrawShadow ? mShadowColor : mStrokeColor);
    shader->setUniform1i("instances", mInstances);
    shader->setUniform1f("shapeSize1Offset", convertByResolutionRatio(mSize1Step));
    shader->setUniform1f("shapeSize2Offset", convertByResolutionRatio(mSize2Step));
    // Taken off once per echo and held at 0: a step of 30 percent leaves echo 3 a tenth of its
    // opacity and echo 4 none.
    shader->setUniform1f("opacityOffset", mOpacityStepPercent / 100.0f);
    shader->setUniform1f("bgAlpha", mHideBackground ? 0.0f : 1.0f);
    // The distances are negative inside, so -1 keeps the picture within the shape, and 1 keeps
    // what lies outside it.
    shader->setUniform1f("alphaFactor", mCutOut ? 1.0f : -1.0f);
    // With no echoes there is nothing to upload, and the shader's loop skips each echo before it
    // reads the table.
    if (mInstances > 0) shader->setUniformMatrix3f("transforms", mTransforms.data(), mInstances);
    shader->setUniformMatrix3f("shapeTransform", &shape, 1);
    mPass.draw();
}

}  // namespace Orrin::Core
