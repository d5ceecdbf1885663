#include "comp/PassThroughEffect.h"

#include <utility>

namespace Orrin::Core {

PassThroughEffect::PassThroughEffect(RenderLayer* layer, std::string name)
    : RenderEffect(layer), name_(std::move(name)) {
    setUseNewDestination(false);
}

PassThroughEffect::PassThroughEffect(const PassThroughEffect& other)
    : RenderEffect(other), name_(other.name_) {}

PassThroughEffect::~PassThroughEffect() = default;

void PassThroughEffect::prepareForFrame(const TimeUnit&) {}

void PassThroughEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    input_ = texture;
}

}  // namespace Orrin::Core
