#pragma once
// A map of distances to the edge of a picture's alpha shape, made at a reduced size by jump
// flooding: a seed pass marks the pixels on one side of the edge (alpha 0.9 and above is the
// shape, read at each cell's centre) with their own coordinates, repeated jump passes spread to every pixel the coordinate of
// its nearest seed, and a last pass writes 1.7 x distance / limit, optionally smoothed by the
// Gaussian blur. Coordinates travel between passes packed in the colour channels of two textures
// used in turn. The map is half-float (RGBA16F) where the context can render into it; otherwise
// (GL ES 2, or a context without float colour buffers) it is 8-bit with the values packed in two
// channels, and readers decode it with kReadDistanceGLSL.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <memory>

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GaussianBlurEffect;
class GLRenderDestination;
class GLShader;
class RenderRoot;

class DistanceField {
public:
    // Inside: distances of the shape's pixels to the outside; any other value: distances of the
    // outside pixels to the shape.
    enum class Type : int { Inside = 0, Outside = 1 };

    // Distances packed into 8-bit channels cover 0 .. kPackedRange (in units of the limit x 1.7).
    static constexpr float kPackedRange = 4.0f;
    // GLSL of readers: float readDistance(sampler2D map, vec2 uv, float isPacked) with isPacked 1.0
    // for a map of packedDistances(), 0.0 otherwise.
    static const char* const kReadDistanceGLSL;

    explicit DistanceField(RenderRoot* manager);
    ~DistanceField();
    DistanceField(const DistanceField&) = delete;
    DistanceField& operator=(const DistanceField&) = delete;

    // The map of input (size: the picture before the resolution ratio) downscaled by downscale
    // (1 .. 4), with steps jump passes (1 .. 10, widths 2^steps down to 2), limit in template
    // pixels and a blur of blurSize template pixels (none below 1). The result is readTexture();
    // the frame buffer bound before comes back bound, with its viewport.
    void draw(GLTexture input, const Vec2& size, int downscale, int steps, Type type, float limit, float blurSize);
    // The map of input (inputSize output pixels) on a grid of cells cell output pixels wide whose
    // corner lies at corner of input's window coordinates (rows from the bottom; see
    // LayerPlacement::gridOrigin), cells of them; each cell is a seed when the bilinear read at
    // its centre is (or is not, inside) the shape, what lies beyond the input counting as
    // transparent (for an inside map, every cell beyond the input is a seed, also beyond the map). limit in template pixels; a blur of blurSize template pixels at the output's
    // own ratio, whatever the drawing scale, so that a chain drawn smaller on cells of the same
    // layer pixels makes the full-size map.
    void drawPlaced(GLTexture input, const Vec2i& inputSize, const Vec2& corner, float cell, const Vec2i& cells,
                    int steps, Type type, float limit, float blurSize);
    // Frees every GL object; the next draw makes them again.
    void unprepare();

    // After draw: the distances.
    uint32_t readTexture() const { return mTextures[1 - mWriteIndex]; }
    uint32_t writeTexture() const { return mTextures[mWriteIndex]; }
    const Vec2i& mapSize() const { return mMapSize; }
    int downscale() const { return mDownscale; }
    int steps() const { return mSteps; }
    // The distance that maps to 1, in map pixels.
    float distanceLimit() const { return mDistanceLimit; }
    // The map is 8-bit with packed values (see kReadDistanceGLSL).
    bool packedDistances() const { return mPacked; }
    // Treats half-float targets as not renderable from now on, as when the context's completeness
    // check refuses them.
    void refuseHalfFloat() { mHalfFloatRefused = true; }

    // (ceil(width / d), ceil(height / d)) with d clamped to 1 .. 4.
    static Vec2i unscaledMapSize(const Vec2& size, int downscale);

private:
    void makeTextures(const Vec2i& size);
    void deleteTextures();
    void buildShaders();
    void attachWrite();
    // The passes on a map of cells cells, each cell of cell input pixels from corner; limit in
    // map pixels, blurSize as setBlurScale takes it; beyond the input its edge pixels repeat.
    void drawMap(GLTexture input, const Vec2& inputSize, const Vec2& corner, const Vec2& cell, const Vec2i& cells,
                 int steps, Type type, float limit, float blurSize);
    void flip() { mWriteIndex = 1 - mWriteIndex; }

    RenderRoot* mManager;
    uint32_t mVertexBuffer = 0;
    std::unique_ptr<GLShader> mSeedShader;
    std::unique_ptr<GLShader> mJumpShader;
    std::unique_ptr<GLShader> mDistanceShader;
    std::unique_ptr<GaussianBlurEffect> mBlur;
    // The framebuffer the passes draw through, at the map size.
    std::unique_ptr<GLRenderDestination> mTarget;
    int mDownscale = 1;
    int mSteps = 1;
    Vec2i mMapSize;
    float mDistanceLimit = 1.0f;
    uint32_t mTextures[2] = {0, 0};
    int mWriteIndex = 0;
    bool mPacked = false;
    // The shaders were built for packed values.
    bool mShadersPacked = false;
    bool mHalfFloatRefused = false;
    bool mFallbackLogged = false;
};

}  // namespace Orrin::Core
