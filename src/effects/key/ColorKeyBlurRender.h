#pragma once
// The feather of a keyed matte: the two-pass Gaussian of the engine (GaussianBlurShader) on the
// alpha channel only, through an intermediate target of the pass size; the second pass writes the
// source's colour with the blurred alpha. The first size that rounds to the default 2 keeps the
// default radius 4.
//
// Threading: the GL thread of the effect that owns it.

#include <cstdint>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;

class ColorKeyBlurRender {
public:
    ColorKeyBlurRender() = default;
    ~ColorKeyBlurRender();
    ColorKeyBlurRender(const ColorKeyBlurRender&) = delete;
    ColorKeyBlurRender& operator=(const ColorKeyBlurRender&) = delete;

    // Output pixels, no resolution ratio: a new rounded size recomputes radius and sigma.
    void setBlurScale(float scale);
    // Blurs source (size pixels) into the destination current on frameBuffers.
    void draw(uint32_t vertexBuffer, const Vec2i& size, GLTexture source, GLFrameBufferManager* frameBuffers);
    // Frees the program and the intermediate target; the next draw builds them again.
    void unprepare();

    int64_t sampleRadius() const { return mRadius; }
    float sigma() const { return mSigma; }
    GLRenderDestination* intermediate() const { return mIntermediate; }

private:
    GLShader* mProgram = nullptr;
    GLRenderDestination* mIntermediate = nullptr;
    int64_t mRadius = 4;
    float mSigma = 2.0f;
    float mBlurPixel = 2.0f;
    bool mDirty = true;
};

}  // namespace Orrin::Core
