/*
 * Applies up to twelve colour settings in one pass, with a shader assembled from just the steps
 * that are switched on. mSettings holds the settings in use: setValueForSetting adds, changes or
 * removes entries, and only adding or removing one asks for a new shader, since plain value
 * changes travel as uniforms. drawSelf hands the input through when no setting has an effect;
 * otherwise it builds if needed, sets the uniforms and draws. The same step texts also serve
 * pointwiseStep, which lets another pass apply the colours while it reads the picture.
 */
#include "effects/color/MultiColorAdjustEffect.h"

#include <cmath>

#include "comp/RenderEffectManager.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/color/ColorShaderSteps.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/NearestSampling.h"
#include "gl/SourceColorStep.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<MultiColorAdjustEffect> kRegistration("WY_Multi_Color_Adjust");

using S = MultiColorAdjustEffect::Settings;

// The range of each setting as (lowest, highest). These are the callers' units; setColorUniforms
// turns them into what the shader works with, and 0 is neutral for each of them.
const std::map<S, Vec2>& valueRanges() {
    static const std::map<S, Vec2> ranges = {
        {S::Brightness, Vec2(0.0f, 1.0f)},  {S::Contrast, Vec2(-1.0f, 1.0f)},     {S::Saturation, Vec2(-1.0f, 1.0f)},
        {S::Sharpness, Vec2(-1.0f, 1.0f)},  {S::Highlights, Vec2(0.0f, 1.0f)},    {S::Shadows, Vec2(0.0f, 1.0f)},
        {S::Exposure, Vec2(-1.0f, 1.0f)},   {S::Hue, Vec2(0.0f, 1.0f)},           {S::Temperature, Vec2(-1.0f, 1.0f)},
        {S::ChannelRed, Vec2(-1.0f, 1.0f)}, {S::ChannelGreen, Vec2(-1.0f, 1.0f)}, {S::ChannelBlue, Vec2(-1.0f, 1.0f)},
    };
    return ranges;
}

// A magnitude up to this counts as off, both when a stored setting is changed and in
// validSettings.
constexpr float kOffThreshold = 1e-6f;

const char* const kVertexHead = R"(attribute vec2 position;
attribute vec2 inCoords;
uniform float imageWidthFactor;
uniform float imageHeightFactor;
uniform float sharpness;
uniform lowp float flip;
varying vec2 textureCoords;
)";

// Spliced into both shaders, because a varying has to be declared alike on the two sides.
const char* const kSharpVaryings = R"(varying vec2 leftTextureCoordinate;
varying vec2 rightTextureCoordinate;
varying vec2 topTextureCoordinate;
varying vec2 bottomTextureCoordinate;
varying float centerMultiplier;
varying float edgeMultiplier;
)";

// Goes inside main after textureCoords is set, since the neighbours are offsets from it. The steps
// take the sign of flip so that top and bottom keep their meaning in a flipped picture. The
// weights sum to 1, which leaves a flat area as it is: a sharpness uniform of 0.3 gives 2.2 - 4 x
// 0.3 = 1.
const char* const kSharpVertex = R"(  vec2 widthStep = vec2(imageWidthFactor * sign(flip), 0.0);
  vec2 heightStep = vec2(0.0, imageHeightFactor * sign(flip));
  leftTextureCoordinate = textureCoords - widthStep;
  rightTextureCoordinate = textureCoords + widthStep;
  topTextureCoordinate = textureCoords + heightStep;
  bottomTextureCoordinate = textureCoords - heightStep;
  centerMultiplier = 1.0 + 4.0 * sharpness;
  edgeMultiplier = sharpness;
)";

const char* const kFragmentHead = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
)";

// The settings' uniforms and functions, also for a pass that applies them to its own reads.
// Levels from -shadows .. highlights to 0 .. 1: a range that closes (highlights 1 with shadows 0)
// becomes a hard step at 0 instead of a division by zero. The kelvin colour follows the usual
// fitted curves, eased to white below 1000 K.
const char* const kColorDeclarations = R"(uniform float brightness;
uniform float contrast;
uniform float saturation;
uniform float sharpness;
uniform float highlights;
uniform float shadows;
uniform float exposure;
uniform float hueAdjust;
uniform float cct;
uniform vec3 channel;
vec3 highlightsAndShadows(vec3 rgb, float h, float s) {
  return min(max(rgb + s, 0.0) / max(h + s, 1e-5), 1.0);
}
vec3 kelvinColor(float T) {
  float t = clamp(T, 1000.0, 40000.0);
  vec3 a = vec3(0.0, -2902.1955373783176, -8257.7997278925690);
  vec3 b = vec3(0.0, 1669.5803561666639, 2575.2827530017594);
  vec3 c = vec3(1.0, 1.3302673723350029, 1.8993753891711275);
  if (T > 6500.0) {
    a = vec3(1745.0425298314172, 1216.6168361476490, -8257.7997278925690);
    b = vec3(-2666.3474220535695, -2173.1012343082230, 2575.2827530017594);
    c = vec3(0.55995389139931482, 0.70381203140554553, 1.8993753891711275);
  }
  vec3 k = clamp(a / (vec3(t) + b) + c, 0.0, 1.0);
  float s = clamp((1000.0 - T) / 1000.0, 0.0, 1.0);
  return mix(k, vec3(1.0), s * s * (3.0 - 2.0 * s));
}
float whiteLuma(vec3 x) {
  return dot(x, vec3(0.2126, 0.7152, 0.0722));
}
vec3 temperature(vec3 rgb, float t) {
  vec3 o = rgb * kelvinColor((1.0 - t) * 6550.0);
  return o * (whiteLuma(rgb) / max(whiteLuma(o), 1e-5));
}
)";

}  // namespace

MultiColorAdjustEffect::MultiColorAdjustEffect(RenderLayer* layer) : RenderEffect(layer) {}

MultiColorAdjustEffect::MultiColorAdjustEffect(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

// Only the settings are copied; the copy has no program yet, which is enough for buildShader to
// make one.
MultiColorAdjustEffect::MultiColorAdjustEffect(const MultiColorAdjustEffect& other)
    : RenderEffect(other), mSettings(other.mSettings) {}

// The buffer is a plain GL name that no member frees by itself, unlike the shader.
MultiColorAdjustEffect::~MultiColorAdjustEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

void MultiColorAdjustEffect::unprepare() {
    mShader.reset();
    mRebuild = true;
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

// Takes no parameters from a template; the values come through setValueForSetting.
void MultiColorAdjustEffect::loadFromJson(const rapidjson::Value&, Config*) {}

// An unlisted setting gets the range 0 .. 0, so setValueForSetting clamps it to 0 and never stores
// it.
Vec2 MultiColorAdjustEffect::GetValueRangeForSetting(Settings setting) {
    const auto found = valueRanges().find(setting);
    return found == valueRanges().end() ? Vec2(0.0f, 0.0f) : found->second;
}

void MultiColorAdjustEffect::setValueForSetting(Settings setting, float value) {
    const Vec2 range = GetValueRangeForSetting(setting);
    // A value that is not a number switches the setting off rather than reaching the shader.
    if (std::isnan(value)) value = 0.0f;
    // Out-of-range values are clamped, not refused: a contrast of 3 is stored as 1.
    value = value < range.x ? range.x : (value > range.y ? range.y : value);
    const auto found = mSettings.find(setting);
    if (found != mSettings.end()) {
        if (std::fabs(value) <= kOffThreshold) {
            mSettings.erase(found);
            // The removed step has to leave the shader text too, so the next draw builds again.
            mRebuild = true;
        } else {
            // The set of steps is the same, so the existing program serves and only its uniform
            // changes.
            found->second = value;
        }
    } else if (value != 0.0f) {
        // Any non-zero value is stored here, even one below kOffThreshold; validSettings leaves
        // such an entry out, while settingsOn counts it.
        mSettings.emplace(setting, value);
        mRebuild = true;
    }
}

float MultiColorAdjustEffect::getValueForSetting(Settings setting) const {
    const auto found = mSettings.find(setting);
    return found == mSettings.end() ? 0.0f : found->second;
}

// The settings that have a visible effect, as a mask. drawSelf and pointwiseStep use it to decide
// whether there is anything to do at all.
uint64_t MultiColorAdjustEffect::validSettings() const {
    uint64_t mask = 0;
    for (const auto& [setting, value] : mSettings) {
        if (std::fabs(value) > kOffThreshold) mask |= setting;
    }
    return mask;
}

namespace {

// The statements on `vec4 c` of the settings in on that come before the sharpening (the channel
// pushes) and after it; each appends the flags it applied to applied.
void appendChannelSteps(uint64_t on, std::string& text, uint64_t& applied) {
    const char* components[3] = {"r", "g", "b"};
    const S channels[3] = {S::ChannelRed, S::ChannelGreen, S::ChannelBlue};
    for (int i = 0; i < 3; ++i) {
        if ((on & channels[i]) == 0) continue;
        const std::string x = std::string("c.") + components[i];
        const std::string a = std::string("channel.") + components[i];
        // Written per channel so that an untouched channel costs nothing in the shader. For red
        // the line reads c.r = channel.r >= 0.0 ? mix(c.r, 1.0, channel.r) : mix(c.r, 0.0,
        // -channel.r).
        text += "  " + x + " = " + a + " >= 0.0 ? mix(" + x + ", 1.0, " + a + ") : mix(" + x + ", 0.0, -" + a + ");\n";
        applied |= channels[i];
    }
}

// After the sharpening, in this order; a statement serves every flag of its row.
struct ToneStep {
    // More than one flag means that the statement is added once when any of them is on.
    uint64_t flags;
    const char* statement;
};
// The order is part of the look, as the steps do not commute: brightness before contrast means
// that the offset is scaled by the contrast too.
const ToneStep kToneSteps[] = {
    {S::Hue, "  c.rgb = hueRotate(c.rgb, hueAdjust);\n"},
    {S::Saturation, "  c.rgb = mix(vec3(dot(c.rgb, vec3(0.2125, 0.7154, 0.0721))), c.rgb, saturation);\n"},
    {S::Highlights | S::Shadows, "  c.rgb = highlightsAndShadows(c.rgb, highlights, shadows);\n"},
    {S::Exposure, "  c.rgb = c.rgb * pow(2.0, exposure);\n"},
    {S::Brightness, "  c.rgb = c.rgb + brightness;\n"},
    {S::Temperature, "  c.rgb = temperature(c.rgb, cct);\n"},
    {S::Contrast, "  c.rgb = (c.rgb - 0.5) * contrast + 0.5;\n"},
};

void appendToneSteps(uint64_t on, std::string& text, uint64_t& applied) {
    for (const ToneStep& step : kToneSteps) {
        if ((on & step.flags) == 0) continue;
        text += step.statement;
        // Both flags of a shared row are marked even if one setting is off, because the statement
        // reads both uniforms and setColorUniforms must send both.
        applied |= step.flags;
    }
}

// The values of the settings in built as the shader's uniforms (the sharpening's step sizes
// apart); a setting that is off reads 0.
void setColorUniforms(GLShader& shader, const std::map<S, float>& settings, uint64_t built) {
    // Needed for a step built for two settings when only one is stored: the other then gets its
    // neutral value.
    auto value = [&settings](S setting) {
        const auto found = settings.find(setting);
        return found == settings.end() ? 0.0f : found->second;
    };
    if (built & S::Brightness) shader.setUniform1f("brightness", value(S::Brightness));
    // Shifted so that 0 is neutral: -1 becomes a factor of 0, which is flat mid grey, and 1
    // becomes 2. Saturation is shifted the same way, with -1 giving grey.
    if (built & S::Contrast) shader.setUniform1f("contrast", value(S::Contrast) + 1.0f);
    if (built & S::Saturation) shader.setUniform1f("saturation", value(S::Saturation) + 1.0f);
    if (built & S::Sharpness) shader.setUniform1f("sharpness", value(S::Sharpness) * 1.5f);
    if (built & (S::Highlights | S::Shadows)) {
        // Highlights lower the upper end of the input range. Highlights 0.5 with shadows 0 gives
        // the range 0 .. 0.5, so 0.25 becomes 0.5; shadows 0.25 alone lifts black to 0.25 / 1.25 =
        // 0.2 and keeps white at 1.
        shader.setUniform1f("highlights", 1.0f - value(S::Highlights));
        shader.setUniform1f("shadows", value(S::Shadows));
    }
    // The shader raises 2 to this number, so the ends of the range, -1 and 1, multiply the colour
    // by 0.25 and 4.
    if (built & S::Exposure) shader.setUniform1f("exposure", value(S::Exposure) * 2.0f);
    // The setting is a fraction of a full turn: 0.25 is 90 degrees, about 1.571 radians.
    if (built & S::Hue) shader.setUniform1f("hueAdjust", value(S::Hue) * 360.0f * 0.017453292f);
    // Sent as it is; the shader turns it into kelvin, so 0.5 gives 3275 K and -0.5 gives 9825 K.
    // The result is then rescaled to the luma it had before.
    if (built & S::Temperature) shader.setUniform1f("cct", value(S::Temperature));
    if (built & (S::ChannelRed | S::ChannelGreen | S::ChannelBlue)) {
        shader.setUniform3f("channel", value(S::ChannelRed), value(S::ChannelGreen), value(S::ChannelBlue));
    }
}

// The settings of one frame, applied by the pass that reads the picture.
class PointwiseColorStep final : public SourceColorStep {
public:
    // Takes its own copy of the settings, so a later change to the effect does not reach a step
    // already handed out.
    PointwiseColorStep(std::map<S, float> settings, uint64_t on, std::function<GLTexture()> draw)
        : mSettings(std::move(settings)), mOn(on), mDraw(std::move(draw)) {}

    std::string shaderText(const std::string& functionName) const override {
        std::string text = std::string(kColorDeclarations) + ColorShaderSteps::kHueRotate;
        text += "vec4 " + functionName + "(vec4 c) {\n";
        uint64_t applied = 0;
        appendChannelSteps(mOn, text, applied);
        appendToneSteps(mOn, text, applied);
        return text + "  return c;\n}\n";
    }
    // The text depends on the set of steps and the function name, not on the values, so the mask
    // is enough to tell two texts apart.
    uint64_t shaderKey() const override { return mOn; }
    void setUniforms(GLShader& shader) const override { setColorUniforms(shader, mSettings, mOn); }
    // Runs the callback given to pointwiseStep and returns its texture.
    GLTexture applied() override { return mDraw(); }

private:
    std::map<S, float> mSettings;
    uint64_t mOn;
    std::function<GLTexture()> mDraw;
};

}  // namespace

// Every stored setting, however small its value. The shader is built from this mask, so it changes
// only when an entry is added or removed, which is also when mRebuild is set.
uint64_t MultiColorAdjustEffect::settingsOn() const {
    uint64_t on = 0;
    for (const auto& [setting, value] : mSettings) on |= setting;
    return on;
}

std::shared_ptr<SourceColorStep> MultiColorAdjustEffect::pointwiseStep(std::function<GLTexture()> draw) const {
    const uint64_t on = settingsOn();
    // Sharpening reads neighbouring pixels, which a function given a single colour cannot do. Null
    // is also returned when no setting has an effect.
    if ((on & Sharpness) != 0 || validSettings() == 0) return nullptr;
    return std::make_shared<PointwiseColorStep>(mSettings, on, std::move(draw));
}

void MultiColorAdjustEffect::buildShader() {
    // Both conditions matter: a changed set of steps needs a new program, and so does a missing
    // one.
    if (!mRebuild && mShader != nullptr) return;
    const uint64_t on = settingsOn();
    uint64_t mask = 0;
    std::string vertex = kVertexHead;
    std::string fragment = std::string(kFragmentHead) + kColorDeclarations + ColorShaderSteps::kHueRotate;
    const bool sharp = (on & Sharpness) != 0;
    if (sharp) {
        vertex += kSharpVaryings;
        fragment += kSharpVaryings;
    }
    vertex += R"(void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));
)";
    if (sharp) vertex += kSharpVertex;
    vertex += "}\n";
    fragment += "void main() {\n  vec4 c = texture2D(texture_v1e, textureCoords);\n";
    // The steps are appended in the order in which they run: channel pushes, then sharpening, then
    // the tone steps.
    appendChannelSteps(on, fragment, mask);
    if (sharp) {
        fragment += R"(  vec4 left = texture2D(texture_v1e, leftTextureCoordinate);
  vec4 right = texture2D(texture_v1e, rightTextureCoordinate);
  vec4 top = texture2D(texture_v1e, topTextureCoordinate);
  vec4 bottom = texture2D(texture_v1e, bottomTextureCoordinate);
  c = vec4(c.rgb * centerMultiplier - edgeMultiplier * (left.rgb + right.rgb + top.rgb + bottom.rgb), bottom.a);
)";
        mask |= Sharpness;
    }
    appendToneSteps(on, fragment, mask);
    fragment += "  gl_FragColor = c;\n}\n";
    mShader.reset(GLQuad::createShader(vertex.c_str(), fragment.c_str()));
    // Records what the text really contains, so that setUniforms sends the values this program
    // needs.
    mBuiltSettings = mask;
    mRebuild = false;
    ++mGenerations;
}

void MultiColorAdjustEffect::setUniforms(const Vec2i& size) {
    setColorUniforms(*mShader, mSettings, mBuiltSettings);
    if (mBuiltSettings & Sharpness) {
        // The size of one pixel in texture coordinates, 0.001 for a width of 1000. An empty size
        // gives 0, so the neighbours fall on the pixel itself instead of dividing by zero.
        mShader->setUniform1f("imageWidthFactor", size.x > 0 ? 1.0f / static_cast<float>(size.x) : 0.0f);
        mShader->setUniform1f("imageHeightFactor", size.y > 0 ? 1.0f / static_cast<float>(size.y) : 0.0f);
    }
}

void MultiColorAdjustEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (validSettings() == 0) {
        // Nothing is drawn; getOutputTexture returns this input as the result.
        mPassThrough = texture;
        return;
    }
    if (texture.id == 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    buildShader();
    // The shader's colour and alpha are the finished result and must replace what the target
    // holds, not mix with it.
    Driver::GL()->glDisable(GL_BLEND);
    // A picture adjusted at its own size is read one texel a pixel (its neighbours too, for the
    // sharpening): nearest sampling reads the same texels for less.
    const NearestSampling oneToOne(NearestSampling::fillsViewport(texture.id) ? texture.id : 0);
    mShader->useProgram();
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    setUniforms(EffectPassSize::of(this));
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    // Dropping an input kept from an earlier frame makes getOutputTexture return the target just
    // drawn.
    mPassThrough = GLTexture();
}

GLTexture MultiColorAdjustEffect::getOutputTexture() {
    return mPassThrough.id != 0 ? mPassThrough : RenderEffect::getOutputTexture();
}

}  // namespace Orrin::Core
