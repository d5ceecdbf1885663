#pragma once
// The spare targets of one layer's effect chain. An effect's picture is needed only until the next
// effect has read it, so a chain of many effects need not hold a canvas per effect: once an effect
// that keeps no output for later frames has been read, the layer hands its target's texture here,
// and the next effect that needs a target of that size takes it instead of making one. A chain
// thus holds two canvases of a size at once (three across frames, with the output the layer still
// shows), whatever its length. Textures not taken again within a chain run are freed at its end.
//
// Threading: the GL thread of the layer's render manager, inside the draw lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class EffectChainTargets {
public:
    EffectChainTargets() = default;
    ~EffectChainTargets();
    EffectChainTargets(const EffectChainTargets&) = delete;
    EffectChainTargets& operator=(const EffectChainTargets&) = delete;

    // A spare texture of exactly size, now the caller's; 0 when there is none.
    uint32_t take(const Vec2i& size);
    // A texture of size the caller no longer needs, owned here from now on.
    void give(uint32_t texture, const Vec2i& size);
    // A chain run begins: the spares held now are freed at its end unless taken or given again.
    void beginRun();
    // Frees the spares that no effect took or gave during the run.
    void endRun();
    // Frees every spare.
    void clear();
    // Frees every spare but one of size.
    void freeAllBut(const Vec2i& size);

    size_t spareCount() const { return mSpares.size(); }
    // RGBA pixels of the spares held.
    int64_t sparePixels() const;

private:
    struct Spare {
        uint32_t texture = 0;
        Vec2i size;
        uint64_t run = 0;
    };
    std::vector<Spare> mSpares;
    uint64_t mRun = 0;
};

}  // namespace Orrin::Core
