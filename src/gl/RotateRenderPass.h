#pragma once
// Turns a texture by a quarter, half or three-quarter turn, then mirrors it left-right when asked,
// into a destination of its own (the media sources use it for frames of video tracks whose display
// matrix turns or flips the picture).
//
// Threading: the drawing thread only.

#include <cstdint>

#include "gl/RenderPass.h"

namespace Orrin::Core {

class GLShader;
class VideoSourceMetadata;

enum RotationType : int {
    RotationNone = 0,
    RotationQuarter = 1,  // 90 degrees clockwise in GL's y-up picture
    RotationHalf = 2,
    RotationThreeQuarter = 3,  // 270 degrees clockwise
};

class RotateRenderPass : public RenderPass {
public:
    // width x height is the input size; the pass size is swapped for quarter turns.
    RotateRenderPass(int width, int height, RotationType type, bool mirrored = false);
    // degrees in any range: up to 45 or above 315 none, up to 135 a quarter, up to 225 a half,
    // otherwise three quarters.
    RotateRenderPass(int width, int height, int degrees);
    ~RotateRenderPass() override;

    RotateRenderPass(const RotateRenderPass&) = delete;
    RotateRenderPass& operator=(const RotateRenderPass&) = delete;

    static RotationType rotationTypeForDegrees(int degrees);
    // The pass that shows a video track's frames as its metadata says (turned, mirrored); null
    // when they are shown as stored.
    static RotateRenderPass* createFor(const VideoSourceMetadata& metadata);

    RotationType rotationType() const { return mRotationType; }
    bool mirrored() const { return mMirrored; }
    // The rotated picture; empty before the first draw.
    GLTexture getRotatedTexture();

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;

private:
    void release();

    RotationType mRotationType = RotationNone;
    bool mMirrored = false;
    uint32_t mVertexBuffer = 0;
    GLShader* mShader = nullptr;
    GLRenderDestination* mDestination = nullptr;
};

}  // namespace Orrin::Core
