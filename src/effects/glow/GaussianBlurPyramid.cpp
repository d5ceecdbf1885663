#include "effects/glow/GaussianBlurPyramid.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurRender.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

int log2ceil(int x) {
    return static_cast<int>(std::ceil(std::log(static_cast<double>(x)) / std::log(2.0)));
}

}  // namespace

std::vector<Vec2i> GaussianBlurPyramid::levelSizes(int width, int height, int largestLevels, int levelCap) {
    std::vector<Vec2i> sizes;
    if (width <= 0 || height <= 0) return sizes;
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
    const int longest = std::max(log2ceil(width), log2ceil(height)) - 1;
    const int count = std::clamp(std::min({largestLevels, longest, levelCap}), 0, kMaxLevels);
    Vec2i size(width, height);
    for (int i = 0; i < count; ++i) {
        sizes.push_back(size);
        size.set(std::max(1, (size.x + 1) / 2), std::max(1, (size.y + 1) / 2));
    }
    return sizes;
}

GaussianBlurPyramid::GaussianBlurPyramid(int width, int height, int largestLevels, int levelCap)
    : width_(width), height_(height), sizes_(levelSizes(width, height, largestLevels, levelCap)) {
    for (size_t i = 0; i < sizes_.size(); ++i) {
        renderers_.push_back(std::make_unique<GaussianBlurRender>(
            i == 0 ? GaussianBlurRender::Form::ThresholdPremultiplying : GaussianBlurRender::Form::Premultiplying));
    }
}

GaussianBlurPyramid::~GaussianBlurPyramid() {
    renderers_.clear();
    if (!textures_.empty()) Driver::GL()->glDeleteTextures(static_cast<int>(textures_.size()), textures_.data());
}

const GaussianBlurRender* GaussianBlurPyramid::renderer(int level) const {
    return level >= 0 && level < numLayer() ? renderers_[static_cast<size_t>(level)].get() : nullptr;
}

void GaussianBlurPyramid::createPyramid(EffectTargetLoan& target, GLTexture input, int radius, float threshold) {
    if (!target.valid() || input.id == 0 || sizes_.empty()) return;
    if (textures_.empty()) {
        for (const Vec2i& size : sizes_) textures_.push_back(CreateTexture(size.x, size.y, true, nullptr));
    }
    for (size_t i = 0; i < sizes_.size(); ++i) {
        GaussianBlurRender& render = *renderers_[i];
        render.setBlurScale(static_cast<float>(radius + static_cast<int>(i) + 1));
        if (i == 0) {
            render.setPremultiplied(false);
            render.draw(target, sizes_[i], input, textures_[i], threshold);
        } else {
            // Drawing the larger level into the smaller viewport halves it through linear filtering.
            render.draw(target, sizes_[i], GLTexture(textures_[i - 1], false), textures_[i], threshold);
        }
    }
}

}  // namespace Orrin::Core
