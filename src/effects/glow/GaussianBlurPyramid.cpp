/*
 * Plans, allocates and draws a chain of ever smaller blurred textures. The list of sizes steers
 * the rest: levelSizes computes it, addRenderers sees that each entry has a renderer, and
 * createPyramid makes one texture per entry when there are none, then draws them in order, because
 * each level after the first samples the texture written just before it. A resize replaces the
 * sizes and drops the textures while the renderer list only grows, so it can be longer than the
 * size list, and loops over levels go by the sizes.
 */
#include "effects/glow/GaussianBlurPyramid.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurRender.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

// Needs x of at least 1, which levelSizes ensures by returning early; 1 gives 0 and 1080 gives 11.
int log2ceil(int x) { return static_cast<int>(std::ceil(std::log(static_cast<double>(x)) / std::log(2.0))); }

}  // namespace

std::vector<Vec2i> GaussianBlurPyramid::levelSizes(int width, int height, int largestLevels, int levelCap, int finer) {
    std::vector<Vec2i> sizes;
    if (width <= 0 || height <= 0) return sizes;
    finer = std::clamp(finer, 0, kMaxLevels);
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
    // The full size's count of levels: its sides are the drawn ones times 2^finer.
    const int longest = std::max(log2ceil(width), log2ceil(height)) + finer - 1;
    // A 1920 x 1080 layer has 11 - 1 = 10 levels by its longer side, and so has its quarter-size
    // drawing, 480 wide with finer 2: 9 + 2 - 1. A 1 x 1 layer comes to -1, which the clamp turns
    // into no levels.
    const int count = std::clamp(std::min({largestLevels, longest, levelCap}), 0, kMaxLevels);
    Vec2i size(width, height);
    for (int i = 0; i < count; ++i) {
        sizes.push_back(size);
        // 480 x 270 with finer 2 is pushed three times before the first halving shows, then 240 x
        // 135 and 120 x 68, so levels 2 to 4 match those of 1920 x 1080.
        if (i >= finer) size.set(std::max(1, (size.x + 1) / 2), std::max(1, (size.y + 1) / 2));
    }
    return sizes;
}

float GaussianBlurPyramid::levelBlur(int radius, int level, int finer) {
    const float full = static_cast<float>(radius + level + 1);
    // A level finer than the drawn pixels has 2^(finer - level) of its pixels in one of them.
    return level < finer ? full / static_cast<float>(1 << std::min(finer - level, 30)) : full;
}

GaussianBlurPyramid::GaussianBlurPyramid(int width, int height, int largestLevels, int levelCap)
    : mWidth(width),
      mHeight(height),
      mLargestLevels(largestLevels),
      mLevelCap(levelCap),
      mSizes(levelSizes(width, height, largestLevels, levelCap)) {
    addRenderers();
}

void GaussianBlurPyramid::addRenderers() {
    // Starts after the renderers already there. A renderer's form depends on its index alone, so
    // those kept from another size still fit their level.
    for (size_t i = mRenderers.size(); i < mSizes.size(); ++i) {
        mRenderers.push_back(std::make_unique<GaussianBlurRender>(
            i == 0 ? GaussianBlurRender::Form::ThresholdPremultiplying : GaussianBlurRender::Form::Premultiplying));
    }
}

void GaussianBlurPyramid::resize(int width, int height, int finer) {
    // Callers may ask before every frame; an unchanged request must keep the textures.
    if (width == mWidth && height == mHeight && finer == mFiner) return;
    mWidth = width;
    mHeight = height;
    mFiner = finer;
    mSizes = levelSizes(width, height, mLargestLevels, mLevelCap, finer);
    if (!mTextures.empty()) Driver::GL()->glDeleteTextures(static_cast<int>(mTextures.size()), mTextures.data());
    // The empty list is what tells createPyramid to allocate at the new sizes.
    mTextures.clear();
    addRenderers();
}

GaussianBlurPyramid::~GaussianBlurPyramid() {
    mRenderers.clear();
    // The vector holds bare GL names, so they must be deleted explicitly, with the context
    // current.
    if (!mTextures.empty()) Driver::GL()->glDeleteTextures(static_cast<int>(mTextures.size()), mTextures.data());
}

const GaussianBlurRender* GaussianBlurPyramid::renderer(int level) const {
    // Bounded by the current levels, so a spare renderer kept from a larger size is not handed
    // out.
    return level >= 0 && level < numLayer() ? mRenderers[static_cast<size_t>(level)].get() : nullptr;
}

void GaussianBlurPyramid::createPyramid(EffectTargetLoan& target, GLTexture input, int radius, float threshold,
                                        GLProgramCache* programs) {
    if (!target.valid() || input.id == 0 || mSizes.empty()) return;
    if (mTextures.empty()) {
        for (const Vec2i& size : mSizes) mTextures.push_back(CreateTexture(size.x, size.y, true, nullptr));
    }
    for (size_t i = 0; i < mSizes.size(); ++i) {
        GaussianBlurRender& render = *mRenderers[i];
        render.setBlurScale(levelBlur(radius, static_cast<int>(i), mFiner));
        if (i == 0) {
            render.setPremultiplied(false);
            render.draw(target, mSizes[i], input, mTextures[i], threshold, programs);
        } else {
            // Drawing the larger level into the smaller viewport halves it through linear filtering
            // (a level finer than the drawn pixels is drawn at the size of the one before).
            render.draw(target, mSizes[i], GLTexture(mTextures[i - 1], false), mTextures[i], threshold, programs);
        }
    }
}

}  // namespace Orrin::Core
