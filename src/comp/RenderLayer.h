#pragma once
// Base of every layer of a composition: a render pass with a place in the composition tree, a set
// of layer-type flags, a place in time (start, in point, duration, stretch and an optional time
// remapper), transform records, two local matrices, a parent-layer link, the link to the layer
// that collapses its composition, and an owned chain of effects that it runs every frame.
//
// Time: a parent-composition time t maps to local time (t - start) x sign(stretch) and to source
// time local / |stretch|, or through the remapper. The layer is visible on [in point, out point)
// with a tolerance of 1e-6 s. Transform records are looked up by parent-composition frame.
//
// Matrices come in composition coordinates (AE: origin top-left, y down) and GL coordinates
// (origin at the centre, y up), in 3-D and 2-D forms; world matrices continue through the parent
// layer or, for the current-frame forms, the collapsing layer. A chain that loops back on itself
// or runs deeper than kMaxParentDepth is cut there with one log line.
//
// The frame-buffer manager and the render manager are found by asking up the chain of parent
// compositions; the render manager at the root answers with its own.
//
// Threading: the thread that draws the composition; a layer is not shared between threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/EffectChainCrop.h"
#include "comp/EffectChainScale.h"
#include "comp/EffectChainTargets.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/TransformManager.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec3.h"
#include "gl/PassOwner.h"
#include "gl/RenderPass.h"

namespace Orrin::Core {

class GLFrameBufferManager;
class RenderComp;
class RenderEffect;
class RenderRoot;
class TimeRemapper;

// Mode of the point conversions.
enum CoordinateSystemMode : int { CoordinateSystemAE = 0, CoordinateSystemGL = 1 };

class RenderLayer : public RenderPass, public PassOwner {
public:
    static constexpr int64_t kTypeAV = 0x1;
    static constexpr int64_t kTypeNeverMatte = 0x2;
    static constexpr int64_t kTypeCamera = 0x4;
    static constexpr int64_t kTypeAdjustment = 0x200;
    static constexpr int64_t kTypeNull = 0x400;
    static constexpr int64_t kTypeNestedComp = 0x1000;
    static constexpr int64_t kType3D = 0x10000;
    static constexpr int64_t kTypeCollapse = 0x20000;
    // Longest parent (and collapse) chain followed.
    static constexpr int kMaxParentDepth = 64;

    // The pass takes comp as its parent and comp's size (fixed size 0); the times start at frame 0
    // of comp's frame rate.
    RenderLayer(RenderComp* comp, int64_t type, bool useNewDestination);
    // Same id; deep copies of the records and the remapper; each effect cloned by match name.
    RenderLayer(const RenderLayer& other);
    RenderLayer& operator=(const RenderLayer&) = delete;
    ~RenderLayer() override;

    // ---- pass protocol ----
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void contentLoaded() override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    // Reads the layer JSON base keys; config resolves data-file names inside the template.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    GLTexture getOutputTexture() override;
    bool hasAnimation() override;
    // The content version (PictureVersion) of getSourceTexture() this frame, which lets the effect
    // chain keep outputs drawn from the same picture; 0 (the default): unknown, drawn anew.
    virtual uint64_t sourcePictureVersion() { return 0; }

    // ---- what the layer's passes ask of it ----
    int width(bool scaled) const override { return RenderPass::width(scaled); }
    int height(bool scaled) const override { return RenderPass::height(scaled); }
    // The parent composition's scaled size.
    bool compositionSize(Vec2& size) const override;
    // The render manager's settings and resampling switch (resampling allowed without one).
    RenderSettings* renderSettings() override;
    bool advanceResample() override;

    // ---- identity and type ----
    const std::string& layerID() const { return mLayerID; }
    const std::string& uiKey() const { return mUiKey; }
    void setUIKey(const std::string& key) { mUiKey = key; }
    const std::string& extraData() const { return mExtraData; }
    int resampleMode() const { return mResampleMode; }
    void setResampleMode(int mode) { mResampleMode = mode; }
    int64_t layerType() const { return mLayerType; }
    // merge: the bits are ORed in; otherwise they replace the set.
    void setLayerType(int64_t type, bool merge);
    bool is3D() const override { return (mLayerType & kType3D) != 0; }
    bool isCollapse() const { return (mLayerType & kTypeCollapse) != 0; }
    bool isAdjustmentLayer() const override { return (mLayerType & kTypeAdjustment) != 0; }
    virtual bool layerHasContent() const { return (mLayerType & kTypeNull) == 0; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    virtual void preparePropertyForFrame(const TimeUnit& time);

    // ---- time ----
    virtual TimeUnit layerStartTime() const { return mStartTime; }
    virtual TimeUnit layerInPoint() const { return mInPoint; }
    // In point + duration.
    virtual TimeUnit layerOutPoint() const { return mInPoint + mDuration; }
    virtual TimeUnit layerDuration() const { return mDuration; }
    // The setters keep the stored rate and take t's seconds.
    virtual void setLayerStartTime(const TimeUnit& t) { mStartTime.setTime(t.seconds()); }
    virtual void setLayerInPoint(const TimeUnit& t) { mInPoint.setTime(t.seconds()); }
    virtual void setLayerDuration(const TimeUnit& t) { mDuration.setTime(t.seconds()); }
    // Moves start and in point by dt.
    virtual void offsetLayerTime(const TimeUnit& dt);
    double stretch() const { return mStretch; }
    void setStretch(double s) { mStretch = s; }
    bool isTimeInverseLayer() const { return mStretch < 0.0; }
    // Installs a copy (none for null).
    void setTimeReMapper(const TimeRemapper* remapper);
    TimeRemapper* getTimeRemapper() const { return mRemapper.get(); }
    TimeUnit parentTimeToLocalTime(const TimeUnit& t) const;
    TimeUnit localTimeToParentTime(const TimeUnit& t) const;
    TimeUnit localTimeToSourceTime(const TimeUnit& t) const;
    TimeUnit parentTimeToSourceTime(const TimeUnit& t) const;
    // The local time of the parent composition's current time.
    virtual TimeUnit currentLocalTime();
    // Never for a stretch of (nearly) 0; otherwise on [in point, out point) within 1e-6 s. The
    // enabled flag is not looked at.
    bool visibleAt(const TimeUnit& t) const;
    virtual bool visibleAtCurrentTime();
    // Whether the layer's source has material at t: always here; an audio-visual layer whose
    // source has a length of its own answers for that length (RenderAVLayer).
    virtual bool usableAt(const TimeUnit& t);

    // ---- effect chain (owned) ----
    // Appends e unless it is already in the chain.
    void addEffect(RenderEffect* e);
    // Before position index; appends for an index at or past the end.
    void insertEffectAt(RenderEffect* e, size_t index);
    void removeEffect(RenderEffect* e, bool deleteIt);
    void clearEffects();
    size_t numEffects() const { return mEffects.size(); }
    RenderEffect* getEffectByIndex(size_t i) const { return i < mEffects.size() ? mEffects[i] : nullptr; }
    RenderEffect* getEffectByName(const std::string& name) const;
    // Collapsed transformations and at least one effect.
    bool shouldCollapse() const { return isCollapse() && !mEffects.empty(); }
    // The layer's drawing reads the composition's picture so far only in its final composite, so
    // that it can blend onto that picture where it lies (see RenderComp::pictureInTarget).
    virtual bool drawsOntoPictureInPlace() const { return false; }
    // The canvas the chain will produce at t, without drawing; matrix gets the matching local
    // AE matrix.
    LayerSizeExtendData calculateFinalSize(const TimeUnit& t, Mat4& matrix);
    // The canvas as grown by the effects this frame.
    LayerSizeExtendData& layerSizeExtendData() { return mSizeExtend; }
    // The spare targets the chain's effects pass on to one another (see EffectChainTargets).
    EffectChainTargets& effectTargets() { return mEffectTargets; }
    // While the chain runs: whether effect may draw a canvas of outputSize (output pixels) with
    // work passes (its RenderEffect::workPerPixelAt for the frame) within the chain's budget
    // (EffectChainBudget); the first refusal of the layer's life is logged, naming the layer and
    // the effect. Always true outside a chain run.
    bool admitToChain(RenderEffect& effect, const Vec2i& outputSize, double work);
    // An effect's canvas was beyond the canvas budget (EffectCanvasBudget) in this chain run: the
    // chain is cut, as by admitToChain (drawn again smaller where it can, see drawSelf).
    void refuseCanvas() {
        if (mChainBudget.running()) mChainCut = true;
    }
    // While a chain run that is drawn again smaller when it is cut (see drawSelf): what it cuts is
    // not what the frame shows, so its refusals are not logged (the smaller run logs its own).
    bool chainCutQuiet() const { return mChainCutQuiet; }
    // After effect grew the canvas record: when cropChain planned to draw only a part of that
    // canvas, the record becomes the part (its corner taken off the offsets, so the layer's matrix
    // moves with it). Once per plan. A warp that does not grow the canvas may receive its input
    // cut to what the part reads: the record, that cut, becomes the part all the same.
    void narrowToPlannedPart(const RenderEffect& effect);
    // The chain's shortcuts: targets passed on between effects and canvases cropped to what can
    // reach the composition. On by default; off, every effect keeps its target and its whole
    // canvas (the plain path, which the shortcuts must draw alike).
    void setEffectChainShortcuts(bool on) { mChainShortcuts = on; }
    EffectChainBudget& effectChainBudget() { return mChainBudget; }
    bool effectChainShortcuts() const { return mChainShortcuts; }
    // Draws every chain whose effects can at scale of its size (tests hold the reduced path
    // against the plain one); 0 chooses as the budget needs (see EffectChainScale).
    void forceEffectChainScale(float scale) { mChainScale.force(scale); }
    TransformManager& transformManager() { return mTransform; }

    // ---- links ----
    void setLinkedLayerID(const std::string& id) { mLinkedLayerID = id; }
    const std::string& linkedLayerID() const { return mLinkedLayerID; }
    // The parent layer in this layer's composition; null for none.
    RenderLayer* linkedLayer() const;
    void setCollapseID(const std::string& compName, const std::string& layerID);
    const std::string& collapseCompName() const { return mCollapseCompName; }
    const std::string& collapseCompLayerID() const { return mCollapseCompLayerID; }
    // The layer that collapses this layer's composition; null for none.
    RenderLayer* collapseCompLayer() const;

    // ---- place in the tree ----
    // Null for a layer that is in no composition.
    GLFrameBufferManager* frameBufferManager() override;
    // Stores the composition, makes it the pass parent and marks it content-dirty.
    virtual void setParentComp(RenderComp* comp);
    // Null for a layer that is in no composition.
    virtual RenderRoot* manager();
    RenderComp* parentComp() const { return mParentComp; }

    // ---- matrices; converted: scaled by the render resolution ratio ----
    Mat4 getTransform(int64_t f, bool converted);
    Mat4 getAETransform(int64_t f, bool converted);
    Mat4 getCurrentWorldTransform(bool converted);
    Mat4 getCurrentWorldAETransform(bool converted);
    Mat4 getWorldTransformNoCollapse(int64_t f, bool converted);
    Mat4 getWorldAETransformNoCollapse(int64_t f, bool converted);
    Mat4 getWorldAETransformNoCollapse2d(int64_t f, bool converted);
    Mat4 getTransformInternal(int64_t f, bool withAnchorOffset);
    Mat4 getTransform2dInternal(int64_t f, bool withAnchorOffset);
    Mat4 getAETransformInternal(int64_t f, bool withAnchorOffset);
    Mat4 getAETransform2dInternal(int64_t f, bool withAnchorOffset);
    Mat4 getCurrentWorldTransformInternal(bool withAnchorOffset);
    Mat4 getCurrentWorldTransform2dInternal(bool withAnchorOffset);
    Mat4 getCurrentWorldAETransformInternal(bool withAnchorOffset);
    Mat4 getCurrentWorldAETransform2dInternal(bool withAnchorOffset);
    Mat4 getWorldTransformNoCollapseInternal(int64_t f, bool withAnchorOffset);
    Mat4 getWorldTransformNoCollapse2dInternal(int64_t f, bool withAnchorOffset);
    Mat4 getWorldAETransformNoCollapseInternal(int64_t f, bool withAnchorOffset);
    Mat4 getWorldAETransformNoCollapse2dInternal(int64_t f, bool withAnchorOffset);
    // p mapped by the world matrix at f (mode AE or GL), or by its inverse; other modes return p.
    Vec3 localPointToCompPoint(const Vec3& p, int mode, int64_t f);
    Vec3 compPointToLocalPoint(const Vec3& p, int mode, int64_t f);
    // Stores m and its GL form for the composition's size; marks the composition dirty.
    void setLayerLocalAETransform(const Mat4& m);
    const Mat4& getLayerLocalAETransform() const { return mLocalAE; }
    const Mat4& getLayerLocalTransform() const { return mLocalGL; }

    // ---- opacity and records at a parent-composition frame ----
    float getAlpha(int64_t f) const { return mTransform.alpha(f); }
    // Times the collapsing layer's current opacity, recursively; the parent layer's is not included.
    float getCurrentAlpha();
    Vec3 getAnchor(int64_t f) const { return mTransform.anchor(f); }
    Vec3 getPosition(int64_t f) const { return mTransform.position(f); }
    Vec3 getScale(int64_t f) const { return mTransform.scale(f); }
    Vec3 getRotation(int64_t f) const { return mTransform.rotation(f); }
    void setAnchorAtTime(const Vec3& v, int64_t f);
    void setPositionAtTime(const Vec3& v, int64_t f);
    void setScaleAtTime(const Vec3& v, int64_t f);
    void setRotationAtTime(const Vec3& degrees, int64_t f);
    void setAlphaAtTime(float a, int64_t f);
    // Keeps the record's opacity; rotation in degrees.
    void setTransformAtTime(const Vec3& anchor, const Vec3& position, const Vec3& rotation, const Vec3& scale,
                            int64_t f);
    // atCurrentTime false: every record replaced; true: new records from the layer's current
    // local frame on.
    void applyNewTransform(const rapidjson::Value& json, bool atCurrentTime);

protected:
    // t on the half-open span between a and b (either order), within 1e-6 s as visibleAt counts.
    static bool onSpan(double t, double a, double b);
    bool isCameraLayer() const { return mCameraFlag; }
    // Set only by the camera layer: its GL world matrices take the camera form.
    void setCameraFlag(bool camera) { mCameraFlag = camera; }

    // Whether the chain's picture holds a pattern finer than a pixel that one filtered read a
    // pixel would alias (an effect drawn this frame that aliases shown small): the composite then
    // reads it as its mean over each pixel's footprint wherever it shows it smaller.
    bool chainFinerThanPixels() const;

private:
    enum class Space { AE, GL };
    struct Chain;

    void markDirty();
    double parentFrameRate() const;
    // Frame (floor rule) of the parent composition's current time.
    int64_t currentFrame() const;
    float compWidth() const;
    float compHeight() const;
    Mat4 ownMatrix(Space space, int64_t f, bool twoD, bool withAnchorOffset);
    Mat4 worldMatrix(Space space, bool twoD, bool current, int64_t f, bool withAnchorOffset, Chain& chain);
    Mat4 world(Space space, bool twoD, bool current, int64_t f, bool withAnchorOffset);
    Mat4 cameraForm(bool twoD, bool current, int64_t f, bool withAnchorOffset, Chain& chain);
    // m scaled by the render resolution ratio when converted is true.
    Mat4 convert(const Mat4& m, bool converted, bool isAE);
    // The next layer up the chain (parent, or for current forms the collapsing layer), null when
    // the chain ends or is cut.
    RenderLayer* nextInChain(bool current, Chain& chain) const;
    // Moves the local AE matrix by (dx, dy) and re-derives the GL one for a 0 x 0 frame.
    void shiftLocal(float dx, float dy);
    // The canvas record and the layer's matrix and size back to the source picture's, as before
    // the chain grew them (the last frame's growth undone); done again, nothing changes.
    void restoreSourceCanvas();
    void loadRange(const rapidjson::Value& range);
    void loadRemap(const rapidjson::Value& remap, Config* config);
    void loadEffects(const rapidjson::Value& effects, Config* config);
    // After an effect of the chain drew: the targets of the effects before it that no longer hold
    // the chain's picture (picture) and keep no output for later frames go to the spares.
    void lendSpentTargets(std::vector<RenderEffect*>& holding, RenderEffect* drawn, GLTexture picture);
    // Before the effect at index draws on picture, an earlier effect's canvas: when it and every
    // later effect read a bounded reach, the canvas is cut to the part that can reach the
    // composition (EffectChainCrop) and true returned; picture becomes the cut one. When the
    // effect at index is a warp that says what it reads (RenderEffect::inputPartFor) and every
    // later one reads a bounded reach, the warp is planned to draw the part of its own canvas that
    // can reach the composition, from the part of picture that part reads (planWarpPart); a warp
    // first in the chain is planned so too, its input (the source picture) left whole.
    bool cropChain(size_t index, GLTexture& picture, const TimeUnit& time);
    // cropChain for a warp at the chain's cut (RenderEffect::inputPartFor), whose later effects
    // read reach around their pixels: plans the part of its canvas that reaches the composition
    // and cuts picture (a canvas of size), when given, to what that part reads.
    bool planWarpPart(RenderEffect& warp, GLTexture* picture, const Vec2i& size, int reach,
                      EffectChainCrop::Placement placement, const TimeUnit& time);
    // Copies part of picture (a canvas of size, template pixels) into the crop texture, which
    // becomes the chain's canvas; the layer's matrix moves by the part's corner. The part grows to
    // whole drawn pixels (cropStep). False, nothing changed, when the copy fails.
    bool cutCanvas(GLTexture& picture, const Vec2i& size, const EffectChainCrop::Part& part);
    // The grid, in template pixels, on which the chain's canvas is cut while it draws: the fewest
    // template pixels that make whole drawn pixels (1 at full size, 2^k at 1 / 2^k of it,
    // EffectChainScale, 2 at a resolution ratio of 50 %, 4 at 75 %); 0 when none up to 1024 do:
    // the canvas is then not cut.
    int cropStep();
    // cropStep for a chain drawn at factor drawn pixels a template pixel.
    static int cropStepAt(double factor);
    // A canvas of template pixels as the chain's targets make it.
    Vec2i drawnSize(const Vec2i& size);
    // Where the composite draws the canvas in the composition (flat or through the camera), in
    // template pixels of both; false when it does not (a 3-D layer without a camera).
    bool compositePlacement(EffectChainCrop::Placement& placement);
    // compositePlacement in drawn pixels of both (drawnScale a template pixel).
    bool compositePlacementDrawn(EffectChainCrop::Placement& placement);
    // Drawn pixels a template pixel now (the resolution ratio, times the chain's fraction while it
    // draws).
    double drawnScale();
    // The crop texture goes to the spares unless it still holds picture.
    void releaseCrop(GLTexture picture);
    // After effect was admitted to the chain with needed pixels still read and an output of size:
    // when the pixels actually held besides (spares, outputs kept for a later frame, what the
    // effects hold from the last frame) would pass the chain's budget, those targets and every
    // spare but one of size are freed.
    void releaseUnneeded(const RenderEffect& effect, int64_t needed, const Vec2i& size);
    // Grows data by effect at frame as the drawing does, within the canvas budget
    // (EffectCanvasBudget) when withinBudget; true when the canvas grew and the content moved by
    // contentOffset.
    static bool extendCanvas(RenderEffect& effect, LayerSizeExtendData& data, int64_t frame, bool withinBudget);
    // The scale at which the chain draws this frame (EffectChainScale::choose): 1 unless every
    // effect draws at any ratio, the layer is shown at a fraction of its canvas and the chain does
    // not fit its budget at full size or holds a pattern that aliases shown small (which the
    // composite cannot read as its mean over each pixel's footprint; where it can, such a chain
    // draws at the power-of-two fraction keeping five of its texels a pixel); a chain whose effects all
    // follow the drawing scale, some not alike, the largest fraction that fits where its full-size
    // canvases do not.
    // fallback, when given, gets the scale a chain cut at full size draws at instead (see drawSelf),
    // 1 when there is none; softer, whether that keeps fewer texels than the composition shows
    // where the chain's picture has detail finer than them (chainSpread).
    float chainDrawingScale(const TimeUnit& time, float* fallback = nullptr, bool* softer = nullptr);
    // How far the chain's last picture is spread at time, in template pixels (the effects'
    // RenderEffect::outputSpread from a sharp source): no detail finer than that is drawn.
    double chainSpread(const TimeUnit& time) const;
    // canvases (each effect's whole canvas at time, template pixels; offsets, where each puts the
    // source picture's corner) narrowed to the parts the chain's crop will make of them
    // (cropChain) with placement the source picture's canvas's in the composition, the chain
    // drawn at factor drawn pixels a template pixel.
    void narrowToParts(const TimeUnit& time, const EffectChainCrop::Placement& placement,
                       const std::vector<Vec2>& offsets, double factor, std::vector<Vec2i>& canvases);
    // The chain of a layer drawn on its own canvas at scale of its size (chainDrawingScale's
    // choice or its fallback); an effect the chain's budget refuses sets mChainCut.
    void runChain(const TimeUnit& time, float scale);
    // The chain's first picture: source, or when the chain draws below full size (scale) source
    // reduced to the scaled canvas; scale becomes 1 when the source is not reduced.
    GLTexture reduceForChain(GLTexture source, float& scale);

    std::string mLayerID;
    std::string mUiKey;
    std::string mExtraData;
    TimeUnit mStartTime;
    TimeUnit mInPoint;
    TimeUnit mDuration;
    bool mEnabled = true;
    double mStretch = 1.0;
    std::unique_ptr<TimeRemapper> mRemapper;
    std::string mLinkedLayerID;
    std::string mCollapseCompName;
    std::string mCollapseCompLayerID;
    RenderComp* mParentComp = nullptr;
    int64_t mLayerType = 0;
    int mResampleMode = 0;
    bool mCameraFlag = false;
    Mat4 mLocalGL;
    Mat4 mLocalAE;
    LayerSizeExtendData mSizeExtend;
    TransformManager mTransform;
    std::vector<RenderEffect*> mEffects;
    EffectChainTargets mEffectTargets;
    EffectChainBudget mChainBudget;
    bool mChainShortcuts = true;
    // The fraction of its size the chain draws at while it runs (runChain); 1 otherwise.
    float mRunScale = 1.0f;
    // The canvas cut by cropChain, owned until the chain has read it.
    uint32_t mCropTexture = 0;
    Vec2i mCropSize;
    // The texture of the picture the effect drawing now reads (0 outside a chain run).
    uint32_t mChainPicture = 0;
    // The chain's budget refused an effect in this run; a refusal is not logged while quiet (a
    // run that is drawn again reduced when cut).
    bool mChainCut = false;
    bool mChainCutQuiet = false;
    // A chain drawn softer than shown for the budget is reported once.
    bool mChainReducedLogged = false;
    // The part of a warp's canvas planned by cropChain for its next draw: the canvas (size and
    // offset) the warp grows, and the part of it drawn.
    struct PlannedPart {
        const RenderEffect* warp = nullptr;
        Vec2i canvas;
        Vec2 offset;
        EffectChainCrop::Part part;
    };
    PlannedPart mPlannedPart;
    EffectChainScale mChainScale;
    // The broken chain is reported once, not every frame.
    mutable bool mChainCutReported = false;
};

}  // namespace Orrin::Core
