#pragma once
// A picture reduced by area averages: halving passes, each pixel the mean of the two (or, where
// only one axis halves, one by two) pixels under it, down to about a size asked for. Reads that
// take a few texels of a picture drawn many times smaller than it (one bilinear read a pixel)
// would alias its fine detail and move its mean; the reduced picture's texels are already the
// means of what they stand for. The means are of premultiplied colour (colour and coverage
// together): a light line on transparent pixels keeps its light, where a mean of straight colour
// would mix the transparent pixels' colour into it. The picture given holds straight colour; the
// levels hold premultiplied colour (exactly the linear filter's mean of them), the last one in the
// colour asked for. The levels are owned here until the next reduction or release.
//
// Threading: the thread whose GL context is current (the owner's drawing thread).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLProgramCache;
class GLShader;

class AreaReduction {
public:
    // The colour the reduced picture holds.
    enum class Colour { Straight, Premultiplied };

    AreaReduction() = default;
    ~AreaReduction();
    AreaReduction(const AreaReduction&) = delete;
    AreaReduction& operator=(const AreaReduction&) = delete;

    // picture (straight colour) reduced along each axis by halvings while a halving keeps that
    // axis at least as large as size's (the last level before one would go below it), in colour:
    // the picture itself when neither axis is twice size's; no picture when it cannot be read.
    // version: a version of the picture's content (0: unknown); a picture of the same texture,
    // version, levels and colour as the last one is not reduced again. programs: where the
    // halving programs are shared (null: programs of its own).
    GLTexture reduce(GLTexture picture, const Vec2i& size, uint64_t version = 0, Colour colour = Colour::Straight,
                     GLProgramCache* programs = nullptr);
    // Frees the levels, the framebuffers and the programs.
    void release();
    // Frees the levels only (a picture no longer reduced that may be again).
    void releaseLevels() { freeLevels(0); }

private:
    struct Level {
        uint32_t texture = 0;
        Vec2i size;
    };
    void freeLevels(size_t from);
    // The program of a halving from straight (or premultiplied) colour to straight (or
    // premultiplied) colour; null where both are premultiplied (a blit's linear filter is exact).
    GLShader* halving(bool straightIn, bool straightOut, GLProgramCache* programs);

    std::vector<Level> mLevels;
    // The read and draw framebuffers of the halving passes.
    uint32_t mFramebuffers[2] = {0, 0};
    // The quad the drawn halvings cover their level with.
    uint32_t mQuad = 0;
    // Indexed by straightIn * 2 + straightOut (premultiplied to premultiplied is a blit).
    std::shared_ptr<GLShader> mHalvings[4];
    // What the levels hold: a reduction of this texture at this version in this colour (0: none kept).
    uint32_t mReducedId = 0;
    uint64_t mReducedVersion = 0;
    Colour mReducedColour = Colour::Straight;
};

}  // namespace Orrin::Core
