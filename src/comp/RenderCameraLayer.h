#pragma once
// A camera (type 0x404): gives the 3-D layers of its composition a perspective view through a
// film size, a vertical view angle, a focal length (constant or per frame from "focal") and a
// clip range. Distances are in composition pixels.
//
// Threading: the thread that draws the composition.

#include <vector>

#include "comp/RenderNullLayer.h"

namespace Orrin::Core {

class RenderCameraLayer : public RenderNullLayer {
public:
    // Film size from the composition's unscaled size, view angle 45 degrees, clip range 1..200000.
    explicit RenderCameraLayer(RenderComp* comp);
    // Focal length 0 until the next prepareForFrame picks it from the focal list.
    RenderCameraLayer(const RenderCameraLayer& other);
    ~RenderCameraLayer() override = default;

    // Follows the composition's size and takes the focal length of t's frame.
    void prepareForFrame(const TimeUnit& t) override;
    // Base keys, then "focal" (a number, or a data-file name holding an array of numbers).
    void loadFromJson(const rapidjson::Value& value, Config* config) override;

    void setFilmSize(int width, int height, bool rebuild);
    // View angle = 2 atan(0.5 film height / focal).
    void setFocalLength(float focal, bool rebuild);
    void setFov(float degrees, bool rebuild);
    void setAspect(float aspect, bool rebuild);
    void setNearFar(float nearClip, float farClip, bool rebuild);
    int getFilmWidth() const { return mFilmWidth; }
    int getFilmHeight() const { return mFilmHeight; }
    float getFocalLength() const { return mFocalLength; }
    float getAspect() const { return mAspectRatio; }
    float viewAngle() const { return mViewAngle; }
    float nearClip() const { return mNearClip; }
    float farClip() const { return mFarClip; }
    Mat4* getProjectionMatrix() { return &mProjectionMatrix; }
    void updateProjectionMatrix();

private:
    Mat4 mProjectionMatrix;
    float mViewAngle = 45.0f;
    float mNearClip = 1.0f;
    float mFarClip = 200000.0f;
    float mAspectRatio = 1920.0f / 1080.0f;
    int mFilmWidth = 1920;
    int mFilmHeight = 1080;
    std::vector<float> mFocalFrames;
    float mFocalLength = 0.0f;
};

}  // namespace Orrin::Core
