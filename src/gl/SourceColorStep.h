#pragma once
// A change of each colour on its own (no neighbour read, no position) that a picture still awaits.
// A pass that reads the picture once per pixel applies it in its own shader, where the picture
// would otherwise be drawn changed into a target of its own first and then read again: on a
// software rasterizer each such pass makes the drawing thread wait for the one before. A reader
// that cannot apply it asks for the changed picture (applied()).
//
// Threading: the GL thread of the render manager that draws the picture.

#include <cstdint>
#include <string>

#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;

class SourceColorStep {
public:
    virtual ~SourceColorStep() = default;

    // GLSL declarations (uniforms, helper functions) ending with the definition of
    // `vec4 functionName(vec4 color)`.
    virtual std::string shaderText(const std::string& functionName) const = 0;
    // Names the text: a pass keeps its shader while the key stays, so equal keys must mean equal
    // texts, whichever kind of step gives them. Never 0.
    virtual uint64_t shaderKey() const = 0;
    // The uniforms of shaderText on the program in use.
    virtual void setUniforms(GLShader& shader) const = 0;
    // Draws the changed picture into a target of its own and returns it; the unchanged picture
    // when the change can no longer be drawn (its owner is gone).
    virtual GLTexture applied() = 0;
};

}  // namespace Orrin::Core
