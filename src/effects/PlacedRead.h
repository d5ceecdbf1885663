#pragma once
// GLSL of a bilinear read of a picture at a point of its window coordinates (texels, rows from
// the bottom as the picture stands upright), made of four texel-centre reads, so that what lies
// beyond the picture can count as transparent: a field or a shrunken copy placed on the layer's
// own grid (LayerPlacement::gridOrigin) then reads at a canvas's edge what a grown canvas holds
// there, whatever the texture's filtering and wrapping.
//
// Threading: a constant; the GL thread builds programs from it.

namespace Orrin::Core {

struct PlacedRead {
    // vec4 placedRead(sampler2D picture, vec2 size, float flip, float clearOutside, vec2 p): the
    // bilinear read at p (pixel centres at n + 0.5) of a picture of size texels stored upside
    // down when flip is negative; beyond the picture its edge texels repeat, or transparent ones
    // when clearOutside is 1.
    static const char* const kGLSL;
};

}  // namespace Orrin::Core
