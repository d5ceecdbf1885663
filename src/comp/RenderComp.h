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

#include <map>
#include <memory>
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

class SourceTimeProvider;

class FullScreenRenderPass;
class GLRenderDestination;
class PictureInTarget;
class PictureTaker;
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
    // The same copy whose audio-visual layers are rewired through keyMap (source key -> key of
    // its duplicate): each distinct source of the copied layers is duplicated once and recorded
    // there, a composition source by copying its composition in turn the same way
    // (RenderManager::duplicateCompWithReusedSource) under a new composition source. Layers that
    // shared a source share its duplicate; a key already in the map is not duplicated again.
    RenderComp(const RenderComp& other, std::map<std::string, std::string>& keyMap);
    RenderComp& operator=(const RenderComp&) = delete;

    const std::string& name() const { return mCompName; }
    void setCompType(CompType type) { mCompType = type; }
    bool isMainComp() const { return mCompType == CompTypeMain; }
    virtual bool isDynamic() { return false; }

    // ---- loading ----
    // Reads "fps", "duration", "size", "ui_key" (which the render manager finds compositions
    // by) and "layers"; each layer's class comes from its "type"
    // flags (0x400 null, 0x200 adjustment, 0x4 camera, 0x1 audio-visual, first match wins).
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // Every layer's contentLoaded, in list order.
    void contentLoaded() override;
    bool hasAnimation() override;

    // ---- size and time ----
    // Sets the pass size and an orthographic projection of the scaled size with y growing down.
    void setCompSize(int width, int height);
    Vec2i compOriginSize() const { return mOriginSize; }
    const Mat4& orthoProjection() const { return mOrthoProjection; }
    const Mat4& compOrthoProjectionMatrix() const { return mOrthoProjection; }
    void setCompDuration(unsigned long frames) { mCompDurationFrames = frames; }
    virtual long durationFrame() const { return static_cast<long>(mCompDurationFrames); }
    double duration() const;
    // The composition's own rate; 0 (unset) defers to the root's, and the root answers with its
    // template's rate.
    double frameRate() const;
    // Re-expresses the current time and every layer's start, in point and duration at fps.
    void setFrameRate(double fps);
    // Moves the current time to t, kept inside [0, duration); false when t lay outside.
    virtual bool setCurrentCompTime(const TimeUnit& t);
    // A composition's local time is its current time.
    TimeUnit currentLocalTime() override { return mCurrentTime; }

    // Also handed to the output pass.
    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return mBgColor; }

    void markContentDirty(bool dirty) { mContentDirty = dirty; }
    bool contentDirty() const { return mContentDirty; }
    // Also true when a nested composition shown by a layer is dirty.
    bool isContentDirty() const;

    // ---- cameras ----
    const std::vector<RenderCameraLayer*>& cameraLayers() const { return mCameraLayers; }
    RenderCameraLayer* activeCamera() const { return mActiveCamera; }
    // The camera for 3-D layers now: the collapsing owner's composition's, the active camera, or
    // the default camera.
    RenderCameraLayer* cameraLayer();
    // The last enabled camera layer visible at t; null for none.
    RenderCameraLayer* cameraLayerInternal(const TimeUnit& t);
    // A camera looking at the composition centre from one focal length (horizontal view angle
    // 39.6 degrees), so that a layer at depth 0 is shown at its own size; not in the list.
    RenderCameraLayer* getDefaultCamera();
    void setCurrentOwner(RenderAVLayer* owner) { mCurrentOwner = owner; }
    // Not owned; null: the layer list tells the source times (CompTreeQuery::generateSourceTime).
    void setSourceTimeProvider(SourceTimeProvider* provider) { mSourceTimeProvider = provider; }
    SourceTimeProvider* sourceTimeProvider() const { return mSourceTimeProvider; }

    // ---- drawing ----
    void draw(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Draws into targets of its own, never onto a parent's picture.
    bool drawsOntoPictureInPlace() const override { return false; }
    void unprepare() override;
    // Draws at the current time unless the target already holds the picture for it. A
    // composition of still content (every shown layer a plain 2-D audio-visual layer, without
    // effects, mask, styles or matte, over a source with a picture version: a fitted still) keeps
    // its picture while the list of what that picture depends on stays the same (the layers'
    // pictures, placement, opacity, blend and resampling, and the target); any other draws when
    // frameMoved; either draws when its contentVersion() changed since. Returns pictureVersion().
    uint64_t drawUnlessHeld(bool frameMoved);
    // The version (PictureVersion) of the picture last drawn by drawUnlessHeld for still content:
    // kept while that picture is kept; 0 for other content or after any other change.
    uint64_t pictureVersion() const { return mHeldVersion; }
    // A change made inside (a layer's values, its effects): the next drawUnlessHeld draws.
    void forgetHeldPicture();
    // The version of what the composition shows beyond what its layer list tells (a composition
    // that lays its content only while it draws): a picture is kept only while it is the same.
    // Never changes (0) for a composition whose layers tell it all.
    virtual uint64_t contentVersion() const { return 0; }
    GLRenderDestination* getDestination() override { return mCompDestination; }
    GLTexture getOutputTexture() override;
    // Draws comp's layers (this composition's or a collapsed nested one's) into this one.
    void layersReserve(RenderComp* comp, Batch& batch, bool& firstDraw, const TimeUnit& time);
    void drawLayers(const Batch& batch, RenderLayer* layer, bool& firstDraw, const TimeUnit& time);
    GLTexture readTexture() const { return GLTexture(mDistTextures[mReadIndex], false); }
    GLTexture writeTexture() const { return GLTexture(mDistTextures[1 - mReadIndex], false); }
    // Makes the other picture the target and clears it; frameStart only names the call at the
    // start of a frame.
    void swapReadAndWrite(bool frameStart);
    // Replaces the texture names that differ (the old ones are neither deleted nor detached).
    void setDistTextures(uint32_t read, uint32_t write);
    // The next draw paints its layers over the picture the composition holds (its read texture)
    // instead of over a cleared target, as over an earlier layer's picture; for that draw only.
    void paintOverHeldPictureNext() { mPaintOverHeldPicture = true; }
    // While a layer is being drawn onto the picture so far in place (the write target holds it and
    // stays bound, nothing is swapped or copied whole): what its composite pass reads that picture
    // through. Null otherwise.
    PictureInTarget* pictureInTarget() const { return mDrawingInPlace ? mPictureInTarget.get() : nullptr; }
    // After the layer with layer's id, the first enabled layer with content visible now; null
    // for a null layer or when there is none.
    RenderLayer* nextDrawingLayer(RenderLayer* layer, unsigned index);
    void setOITBlend(bool on) { mOitBlend = on; }
    bool oitBlend() const { return mOitBlend; }
    void swapOITReadAndWrite(bool clear);
    int depthBuffer() const { return mDepthRenderbuffer; }
    bool shouldDrawFlipVerticalPass();
    void setFlipPassEnable(bool enable) { mFlipPassEnable = enable; }
    bool flipPassEnabled() const { return mFlipPassEnable; }
    bool flipPassEnable() const { return mFlipPassEnable; }
    bool flipPassDrawn() const { return mFlipPassDrawn; }
    void setDrawFinalToReadTextureFirst(bool on) { mDrawFinalToReadTextureFirst = on; }
    // While set, the finished picture of each frame that the output pass would draw, unflipped and
    // one to one, into the host's framebuffer or texture goes to taker instead (see PictureTaker);
    // null draws the output pass again. The taker outlives its use here.
    void setPictureTaker(PictureTaker* taker) { mPictureTaker = taker; }
    // The output pass; null for an ordinary composition.
    FullScreenRenderPass* flipPass() const { return mFlipPass; }
    FullScreenRenderPass* flipVerticalPass() const { return mFlipPass; }
    const int* glVersion() const { return mGlVersionCode; }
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
    void setCurrentLocalTime(const TimeUnit& t) { mCurrentTime = t; }

private:
    // The swap without the clear, for the end of the frame: the new write texture is either
    // drawn over whole (the flip pass copies with blending off) or not drawn into at all.
    void swapWithoutClear();
    // Gives the read texture (the finished picture) to the picture taker in place of the output
    // pass when the pass would only copy it one to one over the background; false when the pass
    // is to draw.
    bool handPictureOver();
    RenderComp(const RenderComp& other, std::map<std::string, std::string>* keyMap);
    // Points layer (of this copy) at the duplicate of its source recorded in keyMap, making the
    // duplicate first when there is none.
    void reuseSource(RenderAVLayer* layer, std::map<std::string, std::string>& keyMap);

    // Attaches the renderbuffer as depth, enables the depth test and clears depth to 1.
    void beginDepth();
    void endDepth();
    void peelBatch(const Batch& batch, bool& firstDraw);
    GLTexture background(bool firstDraw) const { return firstDraw ? GLTexture() : readTexture(); }
    // Lists what a picture of still content depends on now (see drawUnlessHeld); false for other
    // content.
    bool appendStillKey(std::vector<double>& key);

    std::unique_ptr<PictureInTarget> mPictureInTarget;
    bool mDrawingInPlace = false;
    bool mPaintOverHeldPicture = false;
    bool mDrawFinalToReadTextureFirst = false;
    bool mContentDirty = true;
    CompType mCompType = CompTypeNormal;
    int* mGlVersionCode = nullptr;
    Vec2i mOriginSize;
    double mCompFrameRate = 0.0;
    unsigned long mCompDurationFrames = 0;
    std::string mCompName;
    Color mBgColor{1.0f, 1.0f, 1.0f, 1.0f};
    TimeUnit mCurrentTime;
    Mat4 mOrthoProjection;
    std::vector<GLRenderDestination*> mDestinationsInUse;
    std::vector<GLRenderDestination*> mFreeDestinations;
    GLRenderDestination* mCompDestination = nullptr;
    uint32_t mDistTextures[2] = {0, 0};
    int mReadIndex = 0;
    int mDepthRenderbuffer = -1;
    bool mOitBlend = false;
    std::vector<GLRenderDestination*> mOitDestinations;
    std::vector<uint32_t> mOitDepthTextures;
    uint32_t mOitQuery = 0;
    int mOitReadIndex = 0;
    FullScreenRenderPass* mOitCopyPass = nullptr;
    RenderAVLayer* mCurrentOwner = nullptr;
    SourceTimeProvider* mSourceTimeProvider = nullptr;
    FullScreenRenderPass* mFlipPass = nullptr;
    PictureTaker* mPictureTaker = nullptr;
    bool mFlipPassEnable = false;
    bool mFlipPassDrawn = false;
    std::vector<RenderCameraLayer*> mCameraLayers;
    RenderCameraLayer* mActiveCamera = nullptr;
    RenderCameraLayer* mDefaultCamera = nullptr;
    // The list the target's picture was drawn for, and its version (drawUnlessHeld).
    std::vector<double> mHeldKey;
    uint64_t mHeldVersion = 0;
    // The contentVersion() the target's picture was drawn for (drawUnlessHeld).
    uint64_t mHeldContentVersion = 0;
    // This frame's list, kept between frames so that listing it allocates nothing once grown.
    std::vector<double> mFrameKey;
};

}  // namespace Orrin::Core
