/*
 * Turns a film size, a view angle or focal length and a clip range into the perspective matrix
 * that 3-D layers are seen through. The setters store their values and take a rebuild flag, so
 * several changes can share one updateProjectionMatrix call. loadFromJson fills a list of focal
 * lengths; prepareForFrame picks the frame's entry and passes it to setFocalLength, which derives
 * the view angle the matrix is built from.
 */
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
      mViewAngle(other.mViewAngle),
      mNearClip(other.mNearClip),
      mFarClip(other.mFarClip),
      mAspectRatio(other.mAspectRatio),
      mFilmWidth(other.mFilmWidth),
      mFilmHeight(other.mFilmHeight),
      mFocalFrames(other.mFocalFrames) {
    setCameraFlag(true);
    setLayerType(kTypeCamera, true);
    // The matrix is not copied but built again from the copied angle, aspect and clip range.
    updateProjectionMatrix();
}

void RenderCameraLayer::prepareForFrame(const TimeUnit& t) {
    RenderNullLayer::prepareForFrame(t);
    const int w = width(false);
    const int h = height(false);
    if (w != mFilmWidth || h != mFilmHeight) {
        setFilmSize(w, h, true);
    }
    if (!mFocalFrames.empty()) {
        const uint64_t f = static_cast<uint64_t>(t.frame(false));
        // Frames past the end keep the last entry: with 3 values, frame 7 uses the third. A
        // negative frame becomes a huge unsigned number and ends there too.
        const float focal = f < mFocalFrames.size() ? mFocalFrames[f] : mFocalFrames.back();
        if (focal != mFocalLength) {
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
        // A single number becomes a one-entry list, which then holds for all frames.
        mFocalFrames.push_back(static_cast<float>(focal.GetDouble()));
        return;
    }
    if (focal.IsString() && config != nullptr) {
        rapidjson::Document doc;
        if (DataFileJson::read(config->dataFile(focal.GetString()), doc, "camera focal") && doc.IsArray()) {
            for (const auto& v : doc.GetArray()) {
                if (v.IsNumber()) mFocalFrames.push_back(static_cast<float>(v.GetDouble()));
            }
        }
    }
}

void RenderCameraLayer::setFilmSize(int width, int height, bool rebuild) {
    mFilmWidth = width;
    mFilmHeight = height;
    mAspectRatio = static_cast<float>(width) / static_cast<float>(height);
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setFocalLength(float focal, bool rebuild) {
    mFocalLength = focal;
    // Example: film height 1080 and focal 1303.7 give 2 * atan(540 / 1303.7), about 45 degrees.
    mViewAngle = static_cast<float>(2.0 * std::atan(0.5 * mFilmHeight / focal) * 180.0 / kPi);
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setFov(float degrees, bool rebuild) {
    if (degrees == mViewAngle) return;
    mViewAngle = degrees;
    mFocalLength = static_cast<float>(0.5 * mFilmWidth / std::tan(degrees * kPi / 360.0));
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setAspect(float aspect, bool rebuild) {
    if (aspect == mAspectRatio) return;
    mAspectRatio = aspect;
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::setNearFar(float nearClip, float farClip, bool rebuild) {
    if (nearClip == mNearClip && farClip == mFarClip) return;
    mNearClip = nearClip;
    mFarClip = farClip;
    if (rebuild) updateProjectionMatrix();
}

void RenderCameraLayer::updateProjectionMatrix() {
    // Dividing by 360 instead of 180 halves the angle while turning it into radians. At 45
    // degrees, near 1 and aspect 16:9, top is 0.414 and the near plane measures about 1.47 by
    // 0.83.
    const float top = static_cast<float>(mNearClip * std::tan(mViewAngle * kPi / 360.0));
    const float height = 2.0f * top;
    const float width = mAspectRatio * height;
    // y grows downwards, as in the composition's orthographic projection: a layer at depth 0
    // seen by the default camera lands on the same pixels as the same layer drawn in 2-D.
    mProjectionMatrix.setFrustum(-width / 2.0f, width / 2.0f, top, -top, mNearClip, mFarClip);
}

}  // namespace Orrin::Core
