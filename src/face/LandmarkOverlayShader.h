#pragma once
// The program of the landmark overlays (tessellation lines, landmark dots): landmark points in
// canvas pixels (y downwards) at attribute 0 ("position"), placed by an orthographic projection of
// the canvas that is made again only when the canvas size changes; the fragment stage is the
// caller's (one colour).
//
// Threading: the GL thread of the overlay's render manager.

#include <memory>

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class LandmarkOverlayShader {
public:
    explicit LandmarkOverlayShader(const char* fragment);
    ~LandmarkOverlayShader();
    LandmarkOverlayShader(const LandmarkOverlayShader&) = delete;
    LandmarkOverlayShader& operator=(const LandmarkOverlayShader&) = delete;

    // The program in use with "offset" (offset.x, -offset.y), "projection" for canvas, "flip" and
    // "viewPort" (canvas) set; the caller adds its own uniforms and attribute.
    GLShader* begin(Vec2 offset, Vec2 canvas, float flip);
    // Deletes the program; the next begin builds it again (its callers set every uniform they read).
    void release();
    const Mat4& projection() const { return mProjection; }

private:
    const char* mFragment;
    std::unique_ptr<GLShader> mShader;
    Vec2 mLastCanvas;
    Mat4 mProjection;
};

}  // namespace Orrin::Core
