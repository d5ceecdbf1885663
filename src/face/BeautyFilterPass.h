#pragma once
// What the four passes of the beauty chain share: a render effect that draws one full-screen quad
// with a shader of its own. The quad buffer is made in prepareForFrame, the shader at the first
// draw that asks for it; unprepare and the destructor release both. A pass built as a tool (the
// independent constructor, no target of its own) draws into whatever target and viewport its
// owner has bound. Blending and depth testing are switched off for the quad: each pass writes
// its colour, never mixes it with what the target held.
//
// Threading: the GL thread of the owner's render manager; no locks.

#include <cstdint>
#include <memory>

#include "comp/RenderEffect.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class GLShader;

class BeautyFilterPass : public RenderEffect {
public:
    explicit BeautyFilterPass(RenderLayer* layer);
    BeautyFilterPass(RenderRoot* manager, bool useNewDestination);
    // Settings only: no shader, no buffer.
    BeautyFilterPass(const BeautyFilterPass& other);
    ~BeautyFilterPass() override;

    // The quad buffer when missing, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Releases shader and buffer, then the base target.
    void unprepare() override;

    const GLShader* shader() const { return mShader.get(); }
    uint32_t vertexBuffer() const { return mVertexBuffer; }

    // Where the pass reads the picture of another grid (the full picture for a pass drawn at the
    // half grid, the half pictures for one drawn at the full size): a point t of the pass's own
    // target (0..1 each way, window rows from the bottom) reads at t * map.xy + map.zw. The
    // identity, the default, reads at the same place of a picture covering the same canvas.
    void setCoordinateMap(const Vec4& map) { mCoordinateMap = map; }
    const Vec4& coordinateMap() const { return mCoordinateMap; }

    // The flip rule's uniform value for a texture: -1 when its rows are stored the other way up.
    static float flipSign(GLTexture texture) { return texture.flip ? -1.0f : 1.0f; }

protected:
    // The shader in use, built from the two texts when missing.
    GLShader* useShader(const char* vertexSource, const char* fragmentSource);
    // The next useShader builds anew.
    void dropShader();
    // Draws the quad with the shader in use and lets go of units 0 to 2.
    void drawQuad();
    // The map as the uniform "coordinateMap" of the shader in use.
    void setMapUniform(GLShader* shader) const;

private:
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    Vec4 mCoordinateMap{1.0f, 1.0f, 0.0f, 0.0f};
};

}  // namespace Orrin::Core
