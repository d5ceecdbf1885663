#pragma once
// A composition: an ordered stack of layers (its LayerManager base) with a size, a frame rate, a
// duration, a current time and a background colour, itself a layer of its parent composition.
// The main composition at the root of a render has an output pass that flips the final picture,
// lays it over the background colour and can write it into a texture or framebuffer of the host.
//
// Threading: built, changed and drawn on the thread that owns the GL context.

#include <string>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Color.h"
#include "foundation/math/Mat4.h"

namespace Orrin::Core {

class FullScreenRenderPass;

class RenderComp : public RenderAVLayer, public LayerManager {
public:
    enum CompType : int32_t { CompTypeNormal = 0, CompTypeMain = 1 };

    // The main composition: outputTexture (0 for none) or outputFramebuffer (negative for none)
    // receives the final picture; forceFlip flips it vertically.
    RenderComp(RenderComp* parent, const std::string& name, bool forceFlip, unsigned outputTexture,
               int outputFramebuffer);
    ~RenderComp() override;

    RenderComp(const RenderComp&) = delete;
    RenderComp& operator=(const RenderComp&) = delete;

    const std::string& name() const { return compName_; }
    void setCompType(CompType type) { compType_ = type; }
    bool isMainComp() const { return compType_ == CompTypeMain; }

    // Sets the pass size and an orthographic projection of the scaled size with y growing down.
    void setCompSize(int width, int height);
    const Mat4& orthoProjection() const { return orthoProjection_; }
    void setCompDuration(unsigned long frames) { compDurationFrames_ = frames; }
    virtual long durationFrame() const { return static_cast<long>(compDurationFrames_); }

    // The composition's own rate; 0 (unset) defers to the root's, and the root answers with its
    // template's rate.
    double frameRate() const;
    void setFrameRate(double fps) { compFrameRate_ = fps; }
    // Moves the current time to t, kept inside [0, duration); false when t lay outside.
    virtual bool setCurrentCompTime(const TimeUnit& t);
    // A composition's local time is its current time.
    TimeUnit currentLocalTime() override { return currentTime_; }

    // Also handed to the output pass.
    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return bgColor_; }

    void markContentDirty(bool dirty) { contentDirty_ = dirty; }
    bool contentDirty() const { return contentDirty_; }

    // The output pass of a main composition; null otherwise.
    FullScreenRenderPass* flipPass() const { return flipPass_; }
    bool flipPassEnable() const { return flipPassEnable_; }

    // An added layer belongs to this composition from now on; both mark it dirty.
    void layerAdded(RenderLayer* layer) override;
    void layerRemoved(RenderLayer* layer) override;

private:
    bool contentDirty_ = true;
    CompType compType_ = CompTypeNormal;
    unsigned long compDurationFrames_ = 0;
    double compFrameRate_ = 0.0;
    TimeUnit currentTime_;
    std::string compName_;
    Color bgColor_{1.0f, 1.0f, 1.0f, 1.0f};
    Mat4 orthoProjection_;
    FullScreenRenderPass* flipPass_ = nullptr;
    bool flipPassEnable_ = false;
};

}  // namespace Orrin::Core
