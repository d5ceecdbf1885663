#pragma once
// Samples a texture with nearest filtering for the length of one draw, then gives the texture its
// own filters back. Only for reads that put each texel on exactly one pixel (a copy of a
// composition-sized picture into a composition-sized target, a picture drawn unscaled at a whole
// pixel's offset): there nearest and linear filtering read the same texel, and nearest costs a
// software rasteriser far less.
//
// Threading: the thread whose GL context is current; the scope changes the texture binding of
// unit 0.

#include <cstdint>

namespace Orrin::Core {

class NearestSampling {
public:
    // texture 0: does nothing.
    explicit NearestSampling(uint32_t texture);
    // The size of the texture's level 0. False when the driver cannot tell: the query is GL ES
    // 3.1's, and a 3.0 driver goes without it.
    static bool textureSize(uint32_t texture, int* width, int* height);
    // True when a quad over the whole current viewport reads the texture one texel a pixel: its
    // level 0 has the viewport's size.
    static bool fillsViewport(uint32_t texture);
    ~NearestSampling();
    NearestSampling(const NearestSampling&) = delete;
    NearestSampling& operator=(const NearestSampling&) = delete;

private:
    uint32_t mTexture = 0;
    int mMinFilter = 0;
    int mMagFilter = 0;
};

}  // namespace Orrin::Core
