#pragma once
// Copies a texture over the whole bound target, or into a custom output (a texture or framebuffer
// of the host), optionally flipped vertically once more and laid over a background colour.
//
// Threading: the drawing thread only.

#include <cstdint>

#include "foundation/math/Color.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class GLShader;

class FullScreenRenderPass : public RenderPass {
public:
    // customOutput: a texture to render into (0 for none); customOutputFramebuffer: a framebuffer to
    // render into (negative for none).
    FullScreenRenderPass(PassOwner* layer, bool forceFlip, uint32_t customOutput, int customOutputFramebuffer);
    ~FullScreenRenderPass() override;

    FullScreenRenderPass(const FullScreenRenderPass&) = delete;
    FullScreenRenderPass& operator=(const FullScreenRenderPass&) = delete;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    GLRenderDestination* getDestination() override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    // The texture drawn into: the custom output, else the base pass's output.
    GLTexture getOutputTexture() override;

    // The custom output given at construction (or set before the first draw).
    uint32_t customOutput() const { return customOutput_; }
    bool forceFlip() const { return forceFlip_; }
    void setForceUnuseCustomOutputDestination(bool force) { forceUnuseCustomOutputDestination_ = force; }
    void setBackgroundColor(const Color& color) { background_ = color; }
    // Plain copy, alpha included, without the background colour.
    void setJustCopy(bool justCopy);
    bool useCustomOutputDestination() const;
    // Renders into texture from now on (it is attached at the next draw; not owned).
    void setCustomOutput(uint32_t texture);

private:
    void createCustomDestination();

    Color background_{0.0f, 0.0f, 0.0f, 0.0f};
    GLShader* shader_ = nullptr;
    GLRenderDestination* customDestination_ = nullptr;
    uint32_t vertexBuffer_ = 0;
    uint32_t customOutput_ = 0;
    int customOutputFramebuffer_ = -1;
    bool forceFlip_ = false;
    bool forceUnuseCustomOutputDestination_ = false;
    bool justCopy_ = false;
    bool shaderDirty_ = true;
};

}  // namespace Orrin::Core
