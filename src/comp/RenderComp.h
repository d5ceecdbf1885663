#pragma once
// A composition: an ordered stack of layers (its LayerManager base) with a size, a frame rate, a
// duration, a current time and a background colour, itself a layer of its parent composition.
// Each frame it draws its layers bottom to top into a pair of ping-pong textures of its own: every
// layer renders into the freshly cleared write texture, reading the picture so far from the read
// texture, and the two swap. Consecutive 3-D layers share one depth buffer, or are depth-peeled
// when order-independent transparency is on. Collapsed nested compositions draw their layers
// straight into this one. The main composition at the root of a render ends with an output pass
// that flips the picture, lays it over the background colour and can write it into a texture or
// framebuffer of the host.
//
// Ownership: the layers in the list (through LayerManager), the texture pair, the targets, the
// depth renderbuffer, the peeling state, the output pass and the default camera. cameraLayers and
// activeCamera only refer to camera layers of the list and are kept free of removed ones.
//
// Threading: built, changed and drawn on the thread that owns the GL context, under the render
// manager's draw lock for the root; one composition is drawn by one thread at a time.

#include <string>
#include <utility>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Color.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class FullScreenRenderPass;
class GLRenderDestination;
class RenderCameraLayer;

class RenderComp : public RenderAVLayer, public LayerManager {
public:
    enum CompType : int32_t { CompTypeNormal = 0, CompTypeMain = 1 };
    using Batch = std::vector<std::pair<RenderLayer*, TimeUnit>>;

    // The main composition: outputTexture (0 for none) or outputFramebuffer (negative for none)
    // receives the final picture; forceFlip flips it vertically.
    RenderComp(RenderComp* parent, const std::string& name, bool forceFlip, unsigned outputTexture,
               int outputFramebuffer);
    // An ordinary (nested) composition, registered with the render manager at the root of parent.
    RenderComp(RenderComp* parent, const std::string& name);
    RenderComp(RenderComp* parent, int width, int height, unsigned long durationFrames, const std::string& name);
    ~RenderComp() override;

    // A copy under a new unique name, registered with the root: size, duration, rate, background
    // and every layer cloned by its type (all into the template group); no output pass and no GL
    // object is copied.
    RenderComp(const RenderComp& other);
    RenderComp& operator=(const RenderComp&) = delete;

    const std::string& name() const { return compName_; }
    void setCompType(CompType type) { compType_ = type; }
    bool isMainComp() const { return compType_ == CompTypeMain; }
    virtual bool isDynamic() { return false; }

    // ---- loading ----
    // Reads "fps", "duration", "size" and "layers"; each layer's class comes from its "type"
    // flags (0x400 null, 0x200 adjustment, 0x4 camera, 0x1 audio-visual, first match wins).
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // Every layer's contentLoaded, in list order.
    void contentLoaded() override;
    bool hasAnimation() override;

    // ---- size and time ----
    // Sets the pass size and an orthographic projection of the scaled size with y growing down.
    void setCompSize(int width, int height);
    Vec2i compOriginSize() const { return originSize_; }
    const Mat4& orthoProjection() const { return orthoProjection_; }
    const Mat4& compOrthoProjectionMatrix() const { return orthoProjection_; }
    void setCompDuration(unsigned long frames) { compDurationFrames_ = frames; }
    virtual long durationFrame() const { return static_cast<long>(compDurationFrames_); }
    double duration() const;
    // The composition's own rate; 0 (unset) defers to the root's, and the root answers with its
    // template's rate.
    double frameRate() const;
    // Re-expresses the current time and every layer's start, in point and duration at fps.
    void setFrameRate(double fps);
    // Moves the current time to t, kept inside [0, duration); false when t lay outside.
    virtual bool setCurrentCompTime(const TimeUnit& t);
    // A composition's local time is its current time.
    TimeUnit currentLocalTime() override { return currentTime_; }

    // Also handed to the output pass.
    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return bgColor_; }

    void markContentDirty(bool dirty) { contentDirty_ = dirty; }
    bool contentDirty() const { return contentDirty_; }
    // Also true when a nested composition shown by a layer is dirty.
    bool isContentDirty() const;

    // ---- cameras ----
    const std::vector<RenderCameraLayer*>& cameraLayers() const { return cameraLayers_; }
    RenderCameraLayer* activeCamera() const { return activeCamera_; }
    // The camera for 3-D layers now: the collapsing owner's composition's, the active camera, or
    // the default camera.
    RenderCameraLayer* cameraLayer();
    // The last enabled camera layer visible at t; null for none.
    RenderCameraLayer* cameraLayerInternal(const TimeUnit& t);
    // A camera looking at the composition centre from one focal length (horizontal view angle
    // 39.6 degrees), so that a layer at depth 0 is shown at its own size; not in the list.
    RenderCameraLayer* getDefaultCamera();
    void setCurrentOwner(RenderAVLayer* owner) { currentOwner_ = owner; }

    // ---- drawing ----
    void draw(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    GLRenderDestination* getDestination() override { return compDestination_; }
    GLTexture getOutputTexture() override;
    // Draws comp's layers (this composition's or a collapsed nested one's) into this one.
    void layersReserve(RenderComp* comp, Batch& batch, bool& firstDraw, const TimeUnit& time);
    void drawLayers(const Batch& batch, RenderLayer* layer, bool& firstDraw, const TimeUnit& time);
    GLTexture readTexture() const { return GLTexture(distTextures_[readIndex_], false); }
    GLTexture writeTexture() const { return GLTexture(distTextures_[1 - readIndex_], false); }
    void swapReadAndWrite(bool clearBoth);
    // Replaces the texture names that differ (the old ones are neither deleted nor detached).
    void setDistTextures(uint32_t read, uint32_t write);
    // After the layer with layer's id, the first enabled layer with content visible now; null
    // for a null layer or when there is none.
    RenderLayer* nextDrawingLayer(RenderLayer* layer, unsigned index);
    void setOITBlend(bool on) { oitBlend_ = on; }
    bool oitBlend() const { return oitBlend_; }
    void swapOITReadAndWrite(bool clear);
    int depthBuffer() const { return depthRenderbuffer_; }
    bool shouldDrawFlipVerticalPass();
    void setFlipPassEnable(bool enable) { flipPassEnable_ = enable; }
    bool flipPassEnabled() const { return flipPassEnable_; }
    bool flipPassEnable() const { return flipPassEnable_; }
    bool flipPassDrawn() const { return flipPassDrawn_; }
    void setDrawFinalToReadTextureFirst(bool on) { drawFinalToReadTextureFirst_ = on; }
    // The output pass; null for an ordinary composition.
    FullScreenRenderPass* flipPass() const { return flipPass_; }
    FullScreenRenderPass* flipVerticalPass() const { return flipPass_; }
    const int* glVersion() const { return glVersionCode_; }
    // A pooled target of the scaled composition size for a layer's intermediate drawing.
    GLRenderDestination* generateDestination();
    void restoreDestination(GLRenderDestination* destination);

    // An added layer belongs to this composition from now on; both mark it dirty. A removed
    // camera also leaves cameraLayers and, when active, activeCamera.
    void layerAdded(RenderLayer* layer) override;
    void layerRemoved(RenderLayer* layer) override;

protected:
    // Sets the current time as given, without the clamping of setCurrentCompTime, for
    // compositions whose time follows a timeline of their own.
    void setCurrentLocalTime(const TimeUnit& t) { currentTime_ = t; }

private:
    // Attaches the renderbuffer as depth, enables the depth test and clears depth to 1.
    void beginDepth();
    void endDepth();
    void peelBatch(const Batch& batch, bool& firstDraw);
    GLTexture background(bool firstDraw) const { return firstDraw ? GLTexture() : readTexture(); }

    bool drawFinalToReadTextureFirst_ = false;
    bool contentDirty_ = true;
    CompType compType_ = CompTypeNormal;
    int* glVersionCode_ = nullptr;
    Vec2i originSize_;
    double compFrameRate_ = 0.0;
    unsigned long compDurationFrames_ = 0;
    std::string compName_;
    Color bgColor_{1.0f, 1.0f, 1.0f, 1.0f};
    TimeUnit currentTime_;
    Mat4 orthoProjection_;
    std::vector<GLRenderDestination*> destinationsInUse_;
    std::vector<GLRenderDestination*> freeDestinations_;
    GLRenderDestination* compDestination_ = nullptr;
    uint32_t distTextures_[2] = {0, 0};
    int readIndex_ = 0;
    int depthRenderbuffer_ = -1;
    bool oitBlend_ = false;
    std::vector<GLRenderDestination*> oitDestinations_;
    std::vector<uint32_t> oitDepthTextures_;
    uint32_t oitQuery_ = 0;
    int oitReadIndex_ = 0;
    FullScreenRenderPass* oitCopyPass_ = nullptr;
    RenderAVLayer* currentOwner_ = nullptr;
    FullScreenRenderPass* flipPass_ = nullptr;
    bool flipPassEnable_ = false;
    bool flipPassDrawn_ = false;
    std::vector<RenderCameraLayer*> cameraLayers_;
    RenderCameraLayer* activeCamera_ = nullptr;
    RenderCameraLayer* defaultCamera_ = nullptr;
};

}  // namespace Orrin::Core
