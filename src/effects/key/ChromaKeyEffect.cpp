#include "effects/key/ChromaKeyEffect.h"

#include <rapidjson/document.h>

#include <algorithm>

#include "comp/GeneralEffectParam1.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "foundation/CoreLog.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ChromaKeyEffect> kRegistration("WY_Chroma_Key");

// One key; the distance is averaged over a small box around the pixel, its own sample counted once
// and the four neighbours twice.
const char* const kDistance = R"(uniform vec2 chroma_key;
float GetChromaDist(vec3 rgb) {
  return distance(chroma_key, chromaOf(rgb));
}
float GetBoxFilteredChromaDist(vec2 uv) {
  vec2 p0 = vec2(pixel_size.x, pixel_size.y / 2.0);
  vec2 p1 = vec2(pixel_size.x / 2.0, -pixel_size.y);
  float d = GetChromaDist(texture2D(texture_v1e, uv - p0).rgb) + GetChromaDist(texture2D(texture_v1e, uv + p0).rgb)
          + GetChromaDist(texture2D(texture_v1e, uv - p1).rgb) + GetChromaDist(texture2D(texture_v1e, uv + p1).rgb);
  return (2.0 * d + GetChromaDist(texture2D(texture_v1e, uv).rgb)) / 9.0;
}
float keyDistance(vec2 uv) {
  return GetBoxFilteredChromaDist(uv);
}
)";

}  // namespace

ChromaKeyEffect::ChromaKeyEffect(RenderLayer* layer) : GeneralEffectBase(layer), ColorKeyControls(kDistance) {
    setKeyColor(keyColor_);
}

ChromaKeyEffect::ChromaKeyEffect(RenderRoot* manager, bool useNewDestination)
    : GeneralEffectBase(manager, useNewDestination), ColorKeyControls(kDistance) {
    setKeyColor(keyColor_);
}

ChromaKeyEffect::ChromaKeyEffect(const ChromaKeyEffect& other)
    : GeneralEffectBase(other),
      ColorKeyControls(other),
      chromaKey_(other.chromaKey_),
      keyColor_(other.keyColor_),
      refused_(other.refused_) {
    loadParams();
}

ChromaKeyEffect::~ChromaKeyEffect() = default;

std::string ChromaKeyEffect::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Chroma_Key" : name;
}

void ChromaKeyEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (!value.IsObject()) return;
    // The list is resolved once here (data files included), checked, and handed on inline.
    rapidjson::Document file;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, file, "ChromaKeyEffect");
    rapidjson::Document effect;
    effect.CopyFrom(value, effect.GetAllocator());
    effect.RemoveMember("data");
    if (data != nullptr && data->IsArray()) {
        for (const auto& param : data->GetArray()) {
            int index = 0;
            if (!JsonUtil::getInt(param, "param_index", index) || index < 1 || index > kParamCount) continue;
            if (!EffectDataRecords::paramRecordsFit(param, index == 1 ? 4 : 1, "ChromaKeyEffect")) {
                refused_ |= 1u << (index - 1);
            }
        }
        rapidjson::Value list;
        list.CopyFrom(*data, effect.GetAllocator());
        effect.AddMember("data", list, effect.GetAllocator());
    } else if (data != nullptr) {
        WYLogWarn("ChromaKeyEffect: \"data\" is not a list; no parameters");
    }
    GeneralEffectBase::loadFromJson(effect, config);
    loadParams();
}

void ChromaKeyEffect::loadParams() {
    for (int i = 0; i < kParamCount; ++i) {
        links_[static_cast<size_t>(i)] = (refused_ & (1u << i)) != 0 ? nullptr : paramForIndex(i + 1);
    }
}

void ChromaKeyEffect::setKeyColor(const Color& color) {
    keyColor_ = color;
    chromaKey_ = ColorKeyPasses::chromaOf(color);
}

void ChromaKeyEffect::prepareForFrame(const TimeUnit& time) {
    const int64_t frame = time.frame(false);
    Color color = keyColor_;
    GeneralEffectParam1::LoadParamValueForFrame(links_[0], frame, color);
    setKeyColor(color);
    GeneralEffectParam1::LoadParamValueForFrame(links_[1], frame, similarity_, false);
    GeneralEffectParam1::LoadParamValueForFrame(links_[2], frame, smoothness_, false);
    GeneralEffectParam1::LoadParamValueForFrame(links_[3], frame, spillReduce_, false);
    GeneralEffectParam1::LoadParamValueForFrame(links_[4], frame, edgeThin_, false);
    GeneralEffectParam1::LoadParamValueForFrame(links_[5], frame, edgeFeather_, false);
    const RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    thinWidth_ = settings != nullptr ? settings->convertByResolutionRatio(edgeThin_) : edgeThin_;
    featherSize_ = settings != nullptr ? settings->convertByResolutionRatio(edgeFeather_) : edgeFeather_;
    GeneralEffectBase::prepareForFrame(time);
}

void ChromaKeyEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    const float keys[2] = {chromaKey_.x, chromaKey_.y};
    drawKeys(keys, 1, thinWidth_, featherSize_, texture, this);
}

void ChromaKeyEffect::unprepare() {
    unprepareKeys();
    GeneralEffectBase::unprepare();
}

}  // namespace Orrin::Core
