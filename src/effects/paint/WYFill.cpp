/*
 * Turns the declared parameters into a generated fragment program and a sorted list of colour
 * stops, then draws one pass with them. prepareForFrame comes first each frame: it loads the
 * values, replaces the program text when the type or mode changes, resolves the gradient's two
 * points and radius, and refills the stops. drawSelf only reads that state, shifts the points by
 * the canvas offset, scales them to output pixels and uploads them. The GLSL pieces and the C++
 * side share the packing of ufrag and the limit of eleven stops, so both sides must change
 * together.
 */
#include "effects/paint/WYFill.h"

#include <algorithm>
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

const EffectRegistration<WYFill> kRegistration("WY_Fill");

// ufrag is packed by drawSelf: [0].xy holds the end or focal point, [1].yz the start or centre,
// [2].x the radius and [2].y the stop count. The remaining components are not read by the GLSL
// here. The array lengths of 11 must match kMaxStops.
const char* const kUniforms = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 viewPort;
uniform highp vec3 ufrag[3];
uniform vec4 ucolors[11];
)";

const char* const kStops = "uniform float ucolorStops[11];\n";

// Each blend takes the picture's colour and the paint's, per channel.
const char* const kBlends[] = {
    "vec3 blend(vec3 base, vec3 paint) { return paint; }\n",
    "vec3 blend(vec3 base, vec3 paint) { return base * paint; }\n",
    "vec3 blend(vec3 base, vec3 paint) { return min(base + paint, vec3(1.0)); }\n",
    "vec3 blend(vec3 base, vec3 paint) { return vec3(1.0) - (vec3(1.0) - base) * (vec3(1.0) - paint); }\n",
    R"(vec3 blend(vec3 base, vec3 paint) {
  vec3 low = 2.0 * base * paint;
  vec3 high = vec3(1.0) - 2.0 * (vec3(1.0) - base) * (vec3(1.0) - paint);
  return mix(high, low, vec3(lessThan(base, vec3(0.5))));
}
)",
    "vec3 blend(vec3 base, vec3 paint) { return paint; }\n",
};

// u along the gradient (0 at the start or focal point, 1 at the end or the circle); the stops
// mixed in order, each step a smoothstep between neighbouring positions. A linear gradient of no
// length, a pixel on the focal point and a focal point outside the circle stay finite.
const char* const kMixStops = R"(vec4 gradientColour(highp float u) {
  int numColors = int(ufrag[2].y);
  vec4 colour = ucolors[0];
  for (int i = 1; i < 11; ++i) {
    if (i >= numColors) break;
    colour = mix(colour, ucolors[i], smoothstep(ucolorStops[i - 1], ucolorStops[i], u));
  }
  return colour;
}
)";

// Indexed by GradientType; the solid slot is empty because fragmentFor never takes it. The radial
// one divides the pixel's distance from the focal point by the distance to the circle along the
// same ray: with centre 0, radius 100 and the focal point at x = 50, a pixel at x = 75 is 25 out
// of 50 along, so u = 0.5. The sweep turns the angle into a share of a full turn, and fract wraps
// negative angles, so -0.25 becomes 0.75.
const char* const kPositions[] = {
    "",
    R"(highp float gradientPosition(highp vec2 pt) {
  highp vec2 v = ufrag[1].yz - ufrag[0].xy;
  return dot(ufrag[1].yz - pt, v) / max(dot(v, v), 1.0e-6);
}
)",
    R"(highp float gradientPosition(highp vec2 pt) {
  highp vec2 extent = ufrag[0].xy;
  highp vec2 centre = ufrag[1].yz;
  highp float radius = ufrag[2].x;
  highp vec2 d = extent - pt;
  highp float len = length(d);
  if (len <= 0.0) return 0.0;
  highp vec2 n = vec2(-d.y, d.x) / len;
  highp float h = dot(extent - centre, n);
  highp float g = dot(extent - centre, d) / len;
  highp float reach = sqrt(max(radius * radius - h * h, 0.0)) + g;
  if (reach <= 0.0) return 1.0;
  return min(1.0, len / reach);
}
)",
    R"(highp float gradientPosition(highp vec2 pt) {
  highp vec2 w = pt - ufrag[1].yz;
  return clamp(fract(atan(w.y, w.x) * 0.15915494309), 0.0, 1.0);
}
)",
};

// The paint's alpha is the picture's share; the picture shows through where it is translucent.
const char* const kMain = R"(void main() {
  vec4 base = texture2D(texture_v1e, textureCoords);
  vec4 paint = PAINT;
  paint.a *= base.a;
  REPLACE
  float a = paint.a + base.a * (1.0 - paint.a);
  if (a <= 0.0) {
    gl_FragColor = vec4(0.0);
    return;
  }
  float k = paint.a / a;
  gl_FragColor = vec4((1.0 - k) * base.rgb + k * ((1.0 - base.a) * paint.rgb + base.a * blend(base.rgb, paint.rgb)), a);
}
)";

// The search resumes after the inserted text, so a replacement that contains the searched word is
// not expanded again. An empty from would never end the loop.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

WYFill::WYFill(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

WYFill::WYFill(RenderRoot* manager, bool useNewDestination) : GeneralEffectBase(manager, useNewDestination) {
    declareParams();
}

// Parameters must be declared again here, since the declarations hold addresses of fields and have
// to point into this object. The type and mode start at -1, so the first valid frame sets a
// fragment of its own.
WYFill::WYFill(const WYFill& other) : GeneralEffectBase(other) { declareParams(); }

WYFill::~WYFill() = default;

void WYFill::declareParams() {
    declareFloat(1, &mTypeValue);
    declareColor(2, &mSolidColor);
    declarePoint(3, &mLinearStart);
    declarePoint(4, &mLinearEnd);
    declareFloat(5, &mRadialRadius);
    declarePoint(6, &mRadialCentre);
    declareFloat(7, &mFocalAngle);
    declareFloat(8, &mFocalDistancePercent);
    declarePoint(9, &mSweepCentre);
    declareFloat(10, &mBlendValue);
    declareFloat(11, &mStopCountValue);
    // Each stop takes a stride of five indices: stop 0 has 13 to 15, the last one 63 to 65.
    // Changing the stride or the base would bind the data to the wrong fields.
    for (int k = 0; k < kMaxStops; ++k) {
        StopRecord& stop = mStops[static_cast<size_t>(k)];
        declareColor(13 + 5 * k, &stop.colour);
        declareFloat(14 + 5 * k, &stop.alphaPercent).clamp(0.0f, 100.0f);
        declareFloat(15 + 5 * k, &stop.positionPercent).clamp(0.0f, 100.0f);
    }
}

std::string WYFill::fragmentFor(int gradientType, int blendMode) {
    // This range check is also what keeps the table lookups below within bounds.
    if (gradientType < kSolid || gradientType > kSweep || blendMode < kNormal || blendMode > kReplace) return {};
    std::string text = kUniforms;
    if (gradientType != kSolid) text += std::string(kStops) + kMixStops + kPositions[gradientType];
    text += kBlends[blendMode];
    std::string main = kMain;
    // The placeholders are matched by case, so the variable paint is untouched. Window rows count
    // from the bottom while the gradient's points count from the top, hence the flip of y.
    replaceAll(main, "PAINT",
               gradientType == kSolid
                   ? "ucolors[0]"
                   : "gradientColour(gradientPosition(vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y)))");
    // Replace mode returns from main before the blending, yet its kBlends entry is still needed
    // because the code after the return must compile.
    replaceAll(main, "REPLACE",
               blendMode == kReplace ? "gl_FragColor = paint;\n  return;" : "// blended below, over the picture");
    return text + main;
}

// Keeps positions unique, which the shader relies on: smoothstep is undefined when its two edges
// are equal.
void WYFill::insertColorRecord(float position, const Color& colour) {
    const auto found = mStopIndex.find(position);
    if (found != mStopIndex.end()) {
        mStopColors[found->second] = colour;
        return;
    }
    mStopIndex.emplace(position, mStopColors.size());
    mStopColors.push_back(colour);
    mStopPositions.push_back(position);
}

std::vector<std::pair<float, Color>> WYFill::sortedStops() const {
    std::vector<std::pair<float, Color>> stops;
    // The map iterates in ascending key order, while the colours stay in the order they were
    // inserted.
    for (const auto& [position, index] : mStopIndex) stops.emplace_back(position, mStopColors[index]);
    return stops;
}

void WYFill::collectStops() {
    // n stops from the count, within the records there are.
    const float n = mStopCountValue + 1.0f;
    // The value is one less than the number of stops: 3 gives 4 stops, 0 gives 1, and 20 gives 21,
    // which is cut to 11. Not-a-number fails both comparisons and ends as 1.
    const bool inRange = n >= 1.0f && n <= static_cast<float>(kMaxStops);
    const int count = inRange ? static_cast<int>(n) : (n > 1.0f ? kMaxStops : 1);
    if (!inRange && !mCountWarned) {
        WYLogWarn("WYFill: %g colour stops is outside 1 to %d; %d used", n, kMaxStops, count);
        mCountWarned = true;
    }
    float previous = 0.0f;
    for (int k = 0; k < count; ++k) {
        const StopRecord& stop = mStops[static_cast<size_t>(k)];
        const float alpha = std::isnan(stop.alphaPercent) ? 100.0f : stop.alphaPercent;
        // A not-a-number key would break the map's ordering, so it must be replaced before the
        // insert. If stop 0 is at 20% and stop 1 has no position, both land on 0.2 and merge into
        // one entry with stop 1's colour.
        const float position = std::isnan(stop.positionPercent) ? previous : stop.positionPercent / 100.0f;
        Color colour = stop.colour;
        colour.a = alpha / 100.0f;
        insertColorRecord(position, colour);
        previous = position;
    }
}

void WYFill::prepareForFrame(const TimeUnit& time) {
    // A record the data lacks stays not-a-number through the load and takes its default below.
    for (StopRecord& stop : mStops) {
        stop.alphaPercent = std::numeric_limits<float>::quiet_NaN();
        stop.positionPercent = std::numeric_limits<float>::quiet_NaN();
    }
    // Loads the declared fields, so the reset above must come before it and every read of them
    // after it.
    GeneralEffectBase::prepareForFrame(time);
    mStopIndex.clear();
    mStopColors.clear();
    mStopPositions.clear();

    // Truncates to an enum value, with -1 standing for unknown. The bounds keep the cast to int
    // defined.
    auto whole = [](float value) {
        return std::isfinite(value) && std::fabs(value) < 1.0e6f ? static_cast<int>(value) : -1;
    };
    const int type = whole(mTypeValue - 1.0f);
    const int mode = whole(mBlendValue - 1.0f);
    if (type != mGradientType || mode != mBlendMode) {
        mGradientType = type;
        mBlendMode = mode;
        const std::string fragment = fragmentFor(type, mode);
        if (fragment.empty() && !mModeWarned) {
            WYLogWarn("WYFill: gradient type %g or blend mode %g is unknown; nothing drawn", mTypeValue, mBlendValue);
            mModeWarned = true;
        }
        // Empty text is passed on too; mHasFragment then keeps drawSelf from using the pass.
        mPass.setFragment(fragment);
        mHasFragment = !fragment.empty();
    }

    switch (mGradientType) {
        case kSolid:
            insertColorRecord(0.0f, mSolidColor);
            break;
        case kLinear:
            mGradientStart = mLinearStart;
            mGradientEnd = mLinearEnd;
            break;
        case kRadial: {
            mGradientStart = mRadialCentre;
            mRadius = mRadialRadius;
            // Start holds the circle's centre and end the focal point, as the radial GLSL expects.
            // A distance of 40% with radius 200 puts the focal point 80 from the centre, before it
            // is turned about it.
            float reach = mFocalDistancePercent / 100.0f * mRadius;
            // A focal point on the circle leaves no room for the gradient: one pixel inside.
            if (reach == mRadius) reach -= 1.0f;
            mGradientEnd = Vec2(mRadialCentre.x + reach, mRadialCentre.y).rotateAround(-mFocalAngle, mRadialCentre);
            break;
        }
        case kSweep:
            // The end point and radius keep their earlier values, which the sweep program does not
            // read.
            mGradientStart = mSweepCentre;
            break;
        default:
            break;
    }
    if (mGradientType != kSolid) collectStops();
}

// The type, mode and mHasFragment survive, so a later prepareForFrame sets no new fragment unless
// one of them changes.
void WYFill::unprepare() {
    mPass.release();
    GeneralEffectBase::unprepare();
}

void WYFill::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || !mHasFragment) return;
    const Vec2i size = EffectPassSize::of(this);
    Vec2 offset;
    if (!isIndependent() && parent() != nullptr) offset = parent()->layerSizeExtendData().offset;

    std::vector<float> colours;
    std::vector<float> positions;
    for (const auto& [position, colour] : sortedStops()) {
        colours.insert(colours.end(), {colour.r, colour.g, colour.b, colour.a});
        positions.push_back(position);
    }
    // Points take the canvas offset before scaling; the radius is a length and takes only the
    // scale. The count is that of the merged stops, which can be below the number of records read.
    const float ufrag[9] = {convertByResolutionRatio(mGradientEnd.x + offset.x),
                            convertByResolutionRatio(mGradientEnd.y + offset.y),
                            1.0f,
                            0.0f,
                            convertByResolutionRatio(mGradientStart.x + offset.x),
                            convertByResolutionRatio(mGradientStart.y + offset.y),
                            convertByResolutionRatio(mRadius),
                            static_cast<float>(positions.size()),
                            1.0f};

    GLShader* shader = mPass.begin(texture);
    shader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    if (!positions.empty()) {
        const int count = static_cast<int>(positions.size());
        shader->setUniform4fv("ucolors", colours.data(), count);
        shader->setUniform1fv("ucolorStops", positions.data(), count);
    }
    shader->setUniform3fv("ufrag", ufrag, 3);
    mPass.draw();
}

}  // namespace Orrin::Core
