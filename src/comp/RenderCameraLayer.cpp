#include "comp/RenderCameraLayer.h"

#include <rapidjson/document.h>

#include <cmath>

#include "comp/DataFileJson.h"
#include "comp/RenderComp.h"
#include "template/Config.h"

namespace Orrin::Core {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

RenderCameraLayer::RenderCameraLayer(RenderComp* comp) : RenderNullLayer(comp) {
    setCameraFlag(true);
    setLayerType(kTypeCamera, true);
    if (comp != nullptr) {
        setFilmSize(comp->width(false), comp->height(false), false);
    }
    updateProjectionMatrix();
}

RenderCameraLayer::RenderCameraLayer(const RenderCameraLayer& other)
    : RenderNullLayer(other),
      viewAngle_(other.viewAngle_),
      nearClip_(other.nearClip_),
      farClip_(other.farClip_),
      aspectRatio_(other.aspectRatio_),
      filmWidth_(other.filmWidth_),
      filmHeight_(other.filmHeight_),
      focalFrames_(other.focalFrames_) {
    setCameraFlag(true);
    setLayerType(kTypeCamera, true);
    updateProjectionMatrix();
}

void RenderCameraLayer::prepareForFrame(const TimeUnit& t) {
    RenderNullLayer::prepareForFrame(t);
    const int w = width(false);
    const int h = height(false);
    if (w != filmWidth_ || h != filmHeight_) {
        setFilmSize(w, h, true);
    }
    if (!focalFrames_.empty()) {
        const uint64_t f = static_cast<uint64_t>(t.frame(false));
        const float focal = f < focalFrames_.size() ? focalFrames_[f] : focalFrames_.back();
        if (focal != focalLength_) {
            setFocalLength(focal, true);
        }
    }
}

void RenderCameraLayer::loadFromJson(const rapidjson::Value& value, Config* config) {
    RenderNullLayer::loadFromJson(value, config);
    if (!value.IsObject()) return;
    auto it = value.FindMember("focal");
    if (it == value.MemberEnd()) return;
    const rapidjson::Value& focal = it->value;
    if (focal.IsNumber()) {
        focalFrames_.push_back(static_cast<float>(focal.GetDouble()));
        return;
    }
    if (focal.IsString() && config != nullptr) {
        rapidjson::Document doc;
        if (DataFileJson::read(config->dataFile(focal.GetString()), doc, "camera focal") && doc.IsArray()) {
            for (const auto& v : doc.GetArray()) {
                if (v.IsNumber()) focalFrames_.push_back(static_cast<float>(v.GetDouble()));
            }
        }
    }
}

void RenderCameraLayer::setFilmSize(int width, int height, bool rebuild) {
    filmWidth_ = width;
    filmHeight_ = height;
    aspectRatio_ = static_cast<float>(width) / static_cast<float>(height);
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setFocalLength(float focal, bool rebuild) {
    focalLength_ = focal;
    viewAngle_ = static_cast<float>(2.0 * std::atan(0.5 * filmHeight_ / focal) * 180.0 / kPi);
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setFov(float degrees, bool rebuild) {
    if (degrees == viewAngle_) return;
    viewAngle_ = degrees;
    focalLength_ = static_cast<float>(0.5 * filmWidth_ / std::tan(degrees * kPi / 360.0));
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setAspect(float aspect, bool rebuild) {
    if (aspect == aspectRatio_) return;
    aspectRatio_ = aspect;
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setNearFar(float nearClip, float farClip, bool rebuild) {
    if (nearClip == nearClip_ && farClip == farClip_) return;
    nearClip_ = nearClip;
    farClip_ = farClip;
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::updateProjectionMatrix() {
    const float top = static_cast<float>(nearClip_ * std::tan(viewAngle_ * kPi / 360.0));
    const float height = 2.0f * top;
    const float width = aspectRatio_ * height;
    // y grows downwards, as in the composition's orthographic projection: a layer at depth 0
    // seen by the default camera lands on the same pixels as the same layer drawn in 2-D.
    projectionMatrix_.setFrustum(-width / 2.0f, width / 2.0f, top, -top, nearClip_, farClip_);
}

}  // namespace Orrin::Core
