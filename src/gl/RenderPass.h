#pragma once
// Base of everything that draws: layers, compositions, effects, masks and the GL passes. One
// protocol: prepareForFrame, then the input texture is drawn by drawSelf, either into whatever is
// bound or into a destination of the pass's own that it pushes on its layer's frame-buffer
// manager, clears, and pops again; the result is read with getOutputTexture.
//
// Threading: the drawing thread only, inside the render manager's draw lock.

#include <rapidjson/fwd.h>

#include "foundation/TimeUnit.h"
#include "gl/GLBase.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLTexture.h"
#include "gl/PassOwner.h"

namespace Orrin::Core {

class Config;
class PassOwner;

class RenderPass : public GLBase {
public:
    // width or height 0: the parent's size.
    RenderPass(PassOwner* parent, bool useNewDestination, int width, int height);
    // Copies size, parent and useNewDestination; no source, no destination.
    RenderPass(const RenderPass& other);
    RenderPass& operator=(const RenderPass&) = delete;

    ~RenderPass() override;
    virtual void drawSelf(GLTexture texture, const TimeUnit& time);
    virtual void setParent(PassOwner* parent);
    virtual GLRenderDestination* getDestination();
    virtual void contentLoaded();
    // Frees the own destination; the next draw makes a new one at the size then current.
    virtual void unprepare();
    virtual void prepareForFrame(const TimeUnit& time);
    virtual void loadFromJson(const rapidjson::Value& value, Config* config);
    // scaled: a fixed size converted by the render settings' resolution ratio.
    virtual int width(bool scaled) const;
    virtual int height(bool scaled) const;
    virtual GLTexture getOutputTexture();
    virtual GLTexture getSourceTexture();
    virtual void draw(GLTexture texture, const TimeUnit& time);
    virtual bool hasAnimation();

    PassOwner* parent() const { return mParent; }
    bool useNewDestination() const { return mUseNewDestination; }
    void setUseNewDestination(bool use) { mUseNewDestination = use; }
    // An existing destination keeps its size until unprepare().
    void setWidth(int width) { mWidth = width; }
    void setHeight(int height) { mHeight = height; }

protected:
    // Installs the pass's own target (owned; a previous one is deleted). Passes that size their
    // target themselves make it here before the base draw would make one at width x height.
    void setDestination(GLRenderDestination* destination);
    // The part of draw after prepareForFrame: the own target pushed and cleared, drawSelf, popped.
    void drawPrepared(GLTexture texture, const TimeUnit& time);

private:
    // The fixed size, the parent's size, or the fixed size converted by the resolution ratio.
    int resolveSize(int fixed, bool scaled, bool horizontal) const;

    int mWidth = 0;
    int mHeight = 0;
    PassOwner* mParent = nullptr;
    bool mUseNewDestination = false;
    GLTexture mSource;
    GLRenderDestination* mDestination = nullptr;
};

}  // namespace Orrin::Core
