#pragma once
// Composites the glow over the layer: where the glow has alpha, the layer's colour is mixed with
// the glow by one of the engine's blend modes (multiply, add, lighten, screen, overlay) and the
// result laid over the layer; where it has none the layer's pixel passes unchanged. The program is
// made for one mode and rebuilt when the mode changes.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>

#include "gl/GLTexture.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class GLShader;

// The glow's own numbering of its blend modes (the template's choice minus one).
enum GlowBlendMode : int {
    GlowBlendMultiply = 0,
    GlowBlendAdd = 1,
    GlowBlendLighten = 2,
    GlowBlendScreen = 3,
    GlowBlendOverlay = 4,
};

class BlendRender {
public:
    BlendRender();
    ~BlendRender();

    BlendRender(const BlendRender&) = delete;
    BlendRender& operator=(const BlendRender&) = delete;

    // Any value outside the five gives add.
    static BlendMode getBlendModeFromGlow(int mode);

    // base and the glow (premultiplied, same size) into the current target, with blending
    // one / one-minus-source-alpha; blending is off again afterwards. opacity is not used.
    void draw(GLTexture base, uint32_t glow, int mode, float opacity);
    int mode() const { return mMode; }

private:
    void buildShader();

    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
    int mMode = GlowBlendAdd;
};

}  // namespace Orrin::Core
