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
    uint32_t customOutput() const { return mCustomOutput; }
    bool forceFlip() const { return mForceFlip; }
    void setForceUnuseCustomOutputDestination(bool force) { mForceUnuseCustomOutputDestination = force; }
    void setBackgroundColor(const Color& color) { mBackground = color; }
    // Plain copy, alpha included, without the background colour.
    void setJustCopy(bool justCopy);
    bool useCustomOutputDestination() const;
    // Renders into texture from now on (it is attached at the next draw; not owned).
    void setCustomOutput(uint32_t texture);
    // The owner promises that every input has this pass's size. Drawn onto a target of that size
    // too, each texel lands on exactly one pixel: the input is then sampled nearest, which reads
    // the same texels for less work. Any other target is still filtered linearly.
    void setOneToOneInput(bool oneToOne) { mOneToOneInput = oneToOne; }

private:
    void createCustomDestination();
    // The promise above holds and the viewport covers exactly this pass's size.
    bool drawsOneToOne() const;

    Color mBackground{0.0f, 0.0f, 0.0f, 0.0f};
    GLShader* mShader = nullptr;
    GLRenderDestination* mCustomDestination = nullptr;
    uint32_t mVertexBuffer = 0;
    uint32_t mCustomOutput = 0;
    int mCustomOutputFramebuffer = -1;
    bool mForceFlip = false;
    bool mForceUnuseCustomOutputDestination = false;
    bool mJustCopy = false;
    bool mShaderDirty = true;
    bool mOneToOneInput = false;
};

}  // namespace Orrin::Core
