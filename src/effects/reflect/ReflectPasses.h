#pragma once
// The drawing of the reflection: the mirrored copy faded and tinted, optionally blurred once along
// the floor's normal or twice (then along the floor too) through the effect's own textures, then
// the layer itself by the blend style. Every pass works in the pixels of the layer's source, so
// that a part of the canvas draws as the same part of the whole one. The blur textures hold the
// reflection over the region the blur reads (the target's size when the whole canvas is drawn);
// the blending switch and factors of the caller are as they were when the draw returns.
//
// Threading: the GL thread of the effect's render manager; programs and buffers are made on first
// use and released by release() or the destructor on that thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/EffectSinglePass.h"
#include "effects/reflect/Reflect.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;
class EffectTargetLoan;
class RenderRoot;

class ReflectPasses {
public:
    // One frame's drawing, in output pixels.
    struct Frame {
        // The canvas part the target holds: x, y, width, height relative to the source's top-left.
        Vec4 box;
        // The part the blur reads, around box and as many pixels as the target (x, y relative to
        // box's), the size of the blur textures.
        Vec2i regionCorner;
        Vec2i regionSize;
        Vec2 floor;
        Vec2 sourceSize;
        // The reflection depth.
        float depth = 0.0f;
        // Output pixels a template pixel (the vertices' unit).
        float ratio = 1.0f;
        // The effect's target.
        Vec2i target;
    };

    ReflectPasses();
    ~ReflectPasses();
    ReflectPasses(const ReflectPasses&) = delete;
    ReflectPasses& operator=(const ReflectPasses&) = delete;

    // Draws into the bound target of root's frame-buffer stack (already cleared); the vertices in
    // template pixels of the source, four each (x, y, u, v).
    void draw(RenderRoot* root, GLTexture input, const Reflect::AnimationData& values, const Frame& frame,
              const std::vector<float>& reflection, const std::vector<float>& source);
    void release();

    // The blur textures' size (zero when none is made).
    Vec2i blurTextureSize(int which) const { return which == 0 ? mFirstSize : mSecondSize; }

private:
    void drawQuad(GLShader& shader, const std::vector<float>& vertices);
    // The program current with what both quads share, drawn into a target holding box.
    void setShared(GLShader& shader, GLTexture input, const Frame& frame, const Vec4& box, float angle);
    void blur(EffectTargetLoan& loan, const Reflect::AnimationData& values, const Frame& frame);
    // The region of frame as a box (x, y, width, height).
    static Vec4 regionBox(const Frame& frame);

    std::unique_ptr<GLShader> mReflection;
    std::unique_ptr<GLShader> mSource;
    EffectSinglePass mBlur;
    uint32_t mBuffer = 0;
    uint32_t mFirst = 0;
    Vec2i mFirstSize;
    uint32_t mSecond = 0;
    Vec2i mSecondSize;
};

}  // namespace Orrin::Core
