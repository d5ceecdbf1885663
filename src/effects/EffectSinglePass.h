#pragma once
// One full-screen pass of an effect: a fragment stage drawn over the effect quad with the flip
// vertex stage, its input on unit 0 as "texture_v1e" and "flip" set from the input's flag. The
// shader is built at the first draw after the fragment text is set, the quad buffer once; both
// are released by release() (from the effect's unprepare) or the destructor.
//
// Threading: the GL thread of the effect's render manager.

#include <cstdint>
#include <memory>
#include <string>

#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;

class EffectSinglePass {
public:
    explicit EffectSinglePass(std::string fragment = std::string());
    ~EffectSinglePass();
    EffectSinglePass(const EffectSinglePass&) = delete;
    EffectSinglePass& operator=(const EffectSinglePass&) = delete;

    // A different text rebuilds the shader at the next begin().
    void setFragment(std::string fragment);
    // Blending off, the program in use with the input bound; the shader for the caller's own
    // uniforms.
    GLShader* begin(GLTexture input);
    // The quad as a triangle fan; attributes, program, array buffer and unit 0 are let go.
    void draw();
    void release();

    const GLShader* shader() const { return mShader.get(); }

private:
    std::string mFragment;
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
};

}  // namespace Orrin::Core
