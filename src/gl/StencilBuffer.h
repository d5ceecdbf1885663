#pragma once
// An 8-bit stencil renderbuffer of a fixed size, handed out by GLFrameBufferManager.
//
// Threading: only on the thread whose GL context is current.

#include "gl/GLBase.h"

namespace Orrin::Core {

class StencilBuffer : public GLBase {
public:
    // Allocates GL_STENCIL_INDEX8 storage; the renderbuffer binding is left as it was.
    StencilBuffer(int width, int height);
    ~StencilBuffer() override;

    StencilBuffer(const StencilBuffer&) = delete;
    StencilBuffer& operator=(const StencilBuffer&) = delete;

    // True only for exactly this size.
    bool suitable(int width, int height) const { return width == mWidth && height == mHeight; }

    int renderbuffer() const { return mRenderbuffer; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }

private:
    int mRenderbuffer = -1;  // -1 when none
    int mWidth = 0;
    int mHeight = 0;
};

}  // namespace Orrin::Core
