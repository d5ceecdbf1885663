#pragma once
// A picture reduced by area averages: halving passes, each pixel the mean of the two (or, where
// only one axis halves, one by two) pixels under it, down to about a size asked for. Reads that
// take a few texels of a picture drawn many times smaller than it (one bilinear read a pixel)
// would alias its fine detail and move its mean; the reduced picture's texels are already the
// means of what they stand for. The levels are owned here until the next reduction or release.
//
// Threading: the thread whose GL context is current (the owner's drawing thread).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class AreaReduction {
public:
    AreaReduction() = default;
    ~AreaReduction();
    AreaReduction(const AreaReduction&) = delete;
    AreaReduction& operator=(const AreaReduction&) = delete;

    // picture reduced along each axis by halvings while a halving keeps that axis at least as
    // large as size's (the last level before one would go below it): the picture itself when
    // neither axis is twice size's; no picture when it cannot be read. version: a version of the
    // picture's content (0: unknown); a picture of the same texture, version and levels as the
    // last one is not reduced again.
    GLTexture reduce(GLTexture picture, const Vec2i& size, uint64_t version = 0);
    // Frees the levels and the framebuffers.
    void release();

private:
    struct Level {
        uint32_t texture = 0;
        Vec2i size;
    };
    void freeLevels(size_t from);

    std::vector<Level> mLevels;
    // The read and draw framebuffers of the halving blits.
    uint32_t mFramebuffers[2] = {0, 0};
    // What the levels hold: a reduction of this texture at this version (0: none kept).
    uint32_t mReducedId = 0;
    uint64_t mReducedVersion = 0;
};

}  // namespace Orrin::Core
