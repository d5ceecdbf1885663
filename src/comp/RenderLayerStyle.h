#pragma once
// Base of the layer styles (colour overlay, drop shadow, stroke): a pass that works on the layer
// as it is laid on the composition (transformed, masked, matted) and sees the background under
// it. The index orders a layer's styles, lower first. A style draws into whatever is bound.
//
// Threading: the thread that draws the composition.

#include <cstdint>
#include <string>

#include "gl/GLTexture.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class RenderLayer;
class RenderAVLayer;

class RenderLayerStyle : public RenderPass {
public:
    RenderLayerStyle(RenderAVLayer* layer, uint32_t index);
    RenderLayerStyle(const RenderLayerStyle& other) = default;
    RenderLayerStyle& operator=(const RenderLayerStyle&) = delete;
    ~RenderLayerStyle() override = default;

    // The registry name of the style's class.
    virtual std::string matchName() const = 0;

    // The layer picture and the picture under it, valid for the current frame's chain only.
    void setLayerTexture(GLTexture layer, GLTexture background) {
        mLayerTexture = layer;
        mBackgroundTexture = background;
    }
    GLTexture layerTexture() const { return mLayerTexture; }
    GLTexture backgroundTexture() const { return mBackgroundTexture; }
    uint32_t getIndex() const { return mIndex; }
    // The layer the style draws around.
    RenderLayer* parent() const;

private:
    uint32_t mIndex;
    GLTexture mLayerTexture;
    GLTexture mBackgroundTexture;
};

}  // namespace Orrin::Core
