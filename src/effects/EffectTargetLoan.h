#pragma once
// An effect's intermediate passes drawn through the framebuffer of the current destination of the
// frame-buffer stack: the destination's own colour texture is taken off for the time of the loan,
// the effect's textures are attached one after another, and the own texture goes back with its
// former ownership when the loan ends (at the latest in the destructor). A destination that cannot
// lend (none, a caller's framebuffer, no texture) makes an invalid loan that draws nothing.
//
// Threading: the GL thread of the render manager whose stack is borrowed; lives for one draw.

#include <cstdint>

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GLRenderDestination;
class RenderRoot;

class EffectTargetLoan {
public:
    explicit EffectTargetLoan(RenderRoot* root);
    ~EffectTargetLoan();

    EffectTargetLoan(const EffectTargetLoan&) = delete;
    EffectTargetLoan& operator=(const EffectTargetLoan&) = delete;

    bool valid() const { return mDestination != nullptr; }
    // Draws from now on go into texture (not owned by the destination), viewport (0, 0, size); also
    // after a restore, which lends the destination again.
    void attach(uint32_t texture, const Vec2i& size);
    // The destination's own texture again with its former ownership, viewport (0, 0, size).
    void restore(const Vec2i& size);

    // The textures an effect attaches: an RGBA texture of size, made when there is none or its
    // size differs (the old one deleted), so that a run of frames at one size makes it once.
    static void ensureTexture(uint32_t& texture, Vec2i& current, const Vec2i& size);
    static void releaseTexture(uint32_t& texture, Vec2i& current);

private:
    GLRenderDestination* mDestination = nullptr;
    uint32_t mOwn = 0;
    bool mOwned = false;
    bool mRestored = true;
};

}  // namespace Orrin::Core
