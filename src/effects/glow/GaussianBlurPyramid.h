#pragma once
// The glow's chain of blurred textures: level 0 at the layer's size keeps only the bright pixels
// and blurs them, each further level halves the size (rounding up) and blurs the level before it
// with a growing blur size, so the spread in level-0 pixels roughly doubles per level. At most
// min(largest, log2 of the longer side - 1, cap) levels. The level textures are made at the first
// draw and live until the size changes (resize); the levels' programs outlive sizes, so that a layer
// whose canvas changes size every frame (moving across the composition's edge) builds none again.
//
// Drawn at 1 / 2^finer of its canvas's size (a layer's chain drawn smaller), the pyramid is the
// full-size one seen at that fraction: as many levels as the full size has, the first finer of
// them at the drawn size (a level finer than the drawn pixels cannot be halved from it) with each
// level's blur size taken to the drawn pixels, the others as at full size.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class EffectTargetLoan;
class GLProgramCache;
class GaussianBlurRender;

class GaussianBlurPyramid {
public:
    // Bounds what template data can ask of one frame: levels and the level-0 side.
    static constexpr int kMaxLevels = 16;
    static constexpr int kMaxSide = 16384;

    GaussianBlurPyramid(int width, int height, int largestLevels, int levelCap);
    virtual ~GaussianBlurPyramid();

    GaussianBlurPyramid(const GaussianBlurPyramid&) = delete;
    GaussianBlurPyramid& operator=(const GaussianBlurPyramid&) = delete;

    // A new level-0 size, drawn at 1 / 2^finer of the full size: the level textures are freed
    // (made again at the next draw), the levels' renderers and their programs kept.
    void resize(int width, int height, int finer = 0);

    // The level sizes for a level-0 size drawn at 1 / 2^finer of the full size, finest first
    // (none for a side of 0 or less).
    static std::vector<Vec2i> levelSizes(int width, int height, int largestLevels, int levelCap, int finer = 0);
    // The blur size of level of the pyramid drawn at 1 / 2^finer of its size, in its pixels:
    // radius + level + 1 at full size.
    static float levelBlur(int radius, int level, int finer);

    // Draws every level from input: level i blurs with levelBlur; only level 0 applies the
    // threshold (0..1, the share of the luminance range that glows). The levels' programs come
    // from programs when given (GaussianBlurRender::draw).
    void createPyramid(EffectTargetLoan& target, GLTexture input, int radius, float threshold,
                       GLProgramCache* programs = nullptr);
    int finer() const { return mFiner; }

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int numLayer() const { return static_cast<int>(mSizes.size()); }
    const std::vector<Vec2i>& levelSizes() const { return mSizes; }
    // Finest first; empty before the first draw.
    const std::vector<uint32_t>& blurTexs() const { return mTextures; }
    const GaussianBlurRender* renderer(int level) const;

private:
    void addRenderers();

    int mWidth = 0;
    int mHeight = 0;
    int mLargestLevels = 0;
    int mLevelCap = 0;
    int mFiner = 0;
    std::vector<Vec2i> mSizes;
    std::vector<uint32_t> mTextures;
    std::vector<std::unique_ptr<GaussianBlurRender>> mRenderers;
};

}  // namespace Orrin::Core
