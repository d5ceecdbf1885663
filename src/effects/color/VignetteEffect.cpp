#include "effects/color/VignetteEffect.h"

#include <algorithm>

#include <rapidjson/document.h>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/LayerPlacement.h"
#include "foundation/math/Vec4.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<VignetteEffect> kRegistration("WY_Vignette");

// Centre x, y, colour r, g, b, a, start, end; then optionally the relative centre x, y.
constexpr size_t kRecordSize = 8;
constexpr size_t kRelativeRecordSize = 10;
// Far beyond any pixel position, fraction or percentage a template means.
constexpr float kLimit = 1.0e6f;

// A start not below the end has no smoothstep; it is read as a hard edge at the start radius. The
// distance is measured in fractions of the layer's source (sourceRect: its bottom-left corner and
// size in the target's window pixels), whatever canvas the picture lies on.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp float vignetteStart;
uniform highp float vignetteEnd;
uniform highp vec2 vignetteCenter;
uniform highp vec4 sourceRect;
uniform lowp vec3 vignetteColor;
void main() {
  lowp vec4 c = texture2D(texture_v1e, textureCoords);
  highp vec2 p = (gl_FragCoord.xy - sourceRect.xy) / sourceRect.zw;
  highp float d = distance(p, vignetteCenter);
  highp float t = vignetteEnd > vignetteStart ? smoothstep(vignetteStart, vignetteEnd, d) : step(vignetteStart, d);
  gl_FragColor = mix(c, vec4(vignetteColor, 1.0), t);
}
)";

}  // namespace

VignetteEffect::VignetteEffect(RenderLayer* layer) : RenderEffect(layer), mPass(kFragment) {}

VignetteEffect::VignetteEffect(const VignetteEffect& other)
    : RenderEffect(other), mPass(kFragment), mRecords(other.mRecords) {}

VignetteEffect::~VignetteEffect() = default;

void VignetteEffect::unprepare() {
    mPass.release();
    RenderEffect::unprepare();
}

void VignetteEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, "VignetteEffect");
    if (data == nullptr) return;
    std::vector<std::vector<float>> lists;
    EffectDataRecords::numberRecords(*data, kRecordSize, kLimit, {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
                                     lists, "VignetteEffect");
    for (const std::vector<float>& list : lists) {
        // Each record stands alone: one without a relative centre works it out from its own
        // pixel centre, whatever the record before it held.
        AnimationData record;
        record.center = Vec2(list[0], list[1]);
        record.color = Color(std::clamp(list[2], 0.0f, 1.0f), std::clamp(list[3], 0.0f, 1.0f),
                             std::clamp(list[4], 0.0f, 1.0f), std::clamp(list[5], 0.0f, 1.0f));
        record.start = list[6];
        record.end = list[7];
        if (list.size() >= kRelativeRecordSize) record.relativeCenter = Vec2(list[8], list[9]);
        mRecords.push_back(record);
    }
}

bool VignetteEffect::hasAnimation() { return mRecords.size() > 1; }

void VignetteEffect::prepareForFrame(const TimeUnit& time) {
    if (!mRecords.empty()) mCurrent = mRecords[EffectDataRecords::frameIndex(time.frame(false), mRecords.size())];
    RenderEffect::prepareForFrame(time);
}

Vec2 VignetteEffect::canvasCenter() const {
    const Vec2 relative = sourceCenter();
    if (parent() == nullptr) return relative;
    const LayerSizeExtendData& size = parent()->layerSizeExtendData();
    const float sw = static_cast<float>(size.sourceSize.x);
    const float sh = static_cast<float>(size.sourceSize.y);
    // The same point of the picture on a canvas that earlier effects enlarged.
    const float ew = static_cast<float>(size.extendedSize.x);
    const float eh = static_cast<float>(size.extendedSize.y);
    if (ew <= 0.0f || eh <= 0.0f) return relative;
    return Vec2((relative.x * sw + size.offset.x) / ew, (relative.y * sh + size.offset.y) / eh);
}

Vec2 VignetteEffect::sourceCenter() const {
    const Vec2 relative = mCurrent.relativeCenter;
    if (relative.x != 0.0f || relative.y != 0.0f || parent() == nullptr) return relative;
    const Vec2i source = parent()->layerSizeExtendData().sourceSize;
    if (source.x <= 0 || source.y <= 0) return relative;
    return Vec2(mCurrent.center.x / static_cast<float>(source.x), mCurrent.center.y / static_cast<float>(source.y));
}

void VignetteEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    const Vec2 center = sourceCenter();
    const Rect source = LayerPlacement::of(*this, EffectPassSize::of(this)).rect();
    if (!(source.width > 0.0f && source.height > 0.0f)) return;
    GLShader* shader = mPass.begin(texture);
    if (mRecords.empty()) {
        // Without a record nothing is darkened: the radii lie beyond every texture coordinate.
        shader->setUniform1f("vignetteStart", kLimit);
        shader->setUniform1f("vignetteEnd", 2.0f * kLimit);
    } else {
        shader->setUniform1f("vignetteStart", mCurrent.start / 100.0f);
        shader->setUniform1f("vignetteEnd", mCurrent.end / 100.0f);
    }
    // The window's rows count from the bottom of the picture.
    shader->setUniform2f("vignetteCenter", center.x, 1.0f - center.y);
    shader->setUniform4f("sourceRect", Vec4(source.x, source.y, source.width, source.height));
    shader->setUniform3f("vignetteColor", mCurrent.color.r, mCurrent.color.g, mCurrent.color.b);
    mPass.draw();
}

}  // namespace Orrin::Core
