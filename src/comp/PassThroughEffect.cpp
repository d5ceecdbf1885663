/*
 * Stores the texture it is given as its own output and draws nothing, so it asks for no new
 * destination; a copy keeps the name but not the stored texture.
 */
#include "comp/PassThroughEffect.h"

#include <utility>

namespace Orrin::Core {

PassThroughEffect::PassThroughEffect(RenderLayer* layer, std::string name)
    : RenderEffect(layer), mName(std::move(name)) {
    setUseNewDestination(false);
}

PassThroughEffect::PassThroughEffect(const PassThroughEffect& other) : RenderEffect(other), mName(other.mName) {}

PassThroughEffect::~PassThroughEffect() = default;

void PassThroughEffect::prepareForFrame(const TimeUnit&) {}

void PassThroughEffect::drawSelf(GLTexture texture, const TimeUnit&) { mInput = texture; }

}  // namespace Orrin::Core
