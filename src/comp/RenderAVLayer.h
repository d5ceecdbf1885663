#pragma once
// The layer that shows a media source (a file, text, a solid colour, a texture, a nested
// composition); the base of compositions, which are layers of their parent composition.
// Each frame it brings its source to the layer's source time, cuts it by its mask, runs its
// effect chain and composites the result over the composition's picture so far through its
// composite pass, with its opacity, blend mode and track matte (the layer above it in the list).
//
// Threading: the thread that draws the composition.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"
#include "foundation/math/Affine.h"
#include "gl/CompositeRenderPass.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class AEBlendPass;
class AEBlendPass2;
class AVSource;
class GLRenderDestination;
class MaskRender;
class RenderLayerStyle;
class Shape;

class RenderAVLayer : public RenderLayer {
public:
    // An audio-visual layer (type 0x1) of comp, drawing into the bound target.
    explicit RenderAVLayer(RenderComp* comp);
    ~RenderAVLayer() override;
    // A copy on a new source duplicated from other's (effects, mask and styles copied too).
    RenderAVLayer(const RenderAVLayer& other);
    // As the copy, but showing the same source as other.
    explicit RenderAVLayer(RenderAVLayer* other);
    RenderAVLayer& operator=(const RenderAVLayer&) = delete;

    // ---- pass protocol ----
    void drawSelf(GLTexture background, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    // Attaches the source named by "source"; a nested composition that contains this layer's own
    // composition is refused with a log line.
    void contentLoaded() override;
    // Base keys, then "source", "blend", "matte", "mask" and "layerStyles". Styles run by index;
    // of two styles with one index the first is kept and the other deleted.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The source picture, cut by the mask when one is enabled.
    GLTexture getSourceTexture() override;
    GLTexture getPureSourceTexture();
    // The source's picture version, or the mask's while a mask cuts the picture.
    uint64_t sourcePictureVersion() override;

    // ---- source ----
    // The source the layer shows (not owned; the layer is registered as its user); null lets go.
    virtual void setAVSource(AVSource* source);
    AVSource* avSource() const { return mSource; }
    // For a source with a length of its own (a video, image sequence, GIF or video sequence file,
    // a composition, a custom provider): t on [start, start + the source's length) (the length
    // negated for a negative stretch), as visibleAt counts. Any other layer: true.
    bool usableAt(const TimeUnit& t) override;
    AVSource* layerSource() const { return mSource; }
    // attachNow: look the source up in the render manager at once.
    void setSourceID(const std::string& id, bool attachNow);
    const std::string& sourceID() const { return mSourceID; }

    // ---- compositing ----
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const { return mBlendMode; }
    void setMatteType(TrackMatteType type);
    TrackMatteType matteType() const { return mMatteType; }
    // The layer above this one unless it is a camera or marked never-a-matte; null without a matte.
    RenderLayer* matteLayer() const;
    MaskRender* mask() const { return mMask.get(); }
    bool maskEnabled() const;
    // Kept and applied whenever the mask's drawable exists (it is made at the mask's first frame).
    void setMaskShapeInverse(bool inverse);
    // Replaces the mask's outlines (layer pixels, top-left origin); with adopt the layer takes the
    // pointers, otherwise it keeps copies. A non-empty list makes the mask when there is none and
    // enables it; an empty one disables it.
    void setMaskShapeData(const std::vector<Shape*>& shapes, bool adopt);
    // Places the outlines within the layer; nothing without a mask.
    virtual void setMaskShapeTransform(const Affine& transform);
    // Deletes the mask (GL thread).
    void removeMaskRender();
    // Adds to needed the source times that the layer's source and effects need at the parent
    // time, for preloading; a layer that shows another source than the one it reads refines it.
    virtual void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed);
    // A layer that must be drawn on its own canvas: adjustment, an enabled mask or any effect.
    virtual bool break3DDepthTest() const;
    // A 2-D layer drawn as itself (not collapsed, not adjusting, without layer styles).
    bool drawsOntoPictureInPlace() const override;
    // The composite pass draws the source's picture as it is (no effect, mask, matte, style,
    // collapse or 3D): the source may hand it the picture's content placed (AVSource::placedFrame).
    bool drawsSourceStraight() const;
    bool isBareLayer() const { return false; }
    // The depth texture of the previous peel (0: no peeling) for the next draw.
    void useOITLastDepthTexture(uint32_t texture);
    // Nearest and farthest distance (x, y) of the layer's corners along the camera's view
    // direction; (largest float, -largest float) for a 2-D layer or without a camera.
    Vec2 getLimitDistanceToCamera(const TimeUnit& time, bool finalSize);
    CompositeRenderPass* compositePass() const { return mComposite.get(); }
    // The layer's four corners projected into its composition's pixels (y down) at frame f:
    // top-left, top-right, bottom-right and bottom-left (all zero without a composition). The
    // overloads without a frame use the composition's current frame.
    void getLayerTightBoundingBox(int64_t frame, Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, bool scaled);
    void getLayerTightBoundingBox(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, bool scaled);
    // Even-odd test of point against that quadrilateral.
    bool isPointInLayerTightBoundingBox(int64_t frame, const Vec2& point, bool scaled);
    bool isPointInLayerTightBoundingBox(const Vec2& point, bool scaled);

    // ---- layer styles (owned) ----
    std::vector<RenderLayerStyle*> layerStyles() const;
    // The pooled target that the composite pass then draws the layer into, without opacity.
    GLRenderDestination* startToDrawStyle(const TimeUnit& time);
    // Runs the styles on S and lays the result on the background at the layer's opacity.
    void endOfDrawStyle(GLRenderDestination* s, GLTexture background, const TimeUnit& time);

private:
    // The copy steps shared by both copy constructors, after the source is settled.
    void copyPassesFrom(const RenderAVLayer& other);
    // Sets the camera, transform and projection of pass for this layer's placement; world is
    // the matrix of the layer quad (identity for a canvas of composition size).
    void placePass(CompositeRenderPass* pass, const Mat4& world);
    void applyMatte(CompositeRenderPass* pass);
    GLTexture lastEffectOr(GLTexture fallback);

    std::string mSourceID;
    AVSource* mSource = nullptr;  // registered with, not owned
    BlendMode mBlendMode = BlendModeNormal;
    TrackMatteType mMatteType = TrackMatteNone;
    std::unique_ptr<CompositeRenderPass> mComposite;
    std::unique_ptr<CompositeRenderPass> mCollapsePass;
    std::unique_ptr<MaskRender> mMask;
    GLTexture mMatteTexture;
    GLRenderDestination* mMatteTarget = nullptr;  // borrowed from the composition's pool for one frame
    RenderLayer* mFrameMatte = nullptr;           // this frame's matte layer, a sibling
    uint32_t mOitLastDepth = 0;
    bool mMaskInverse = false;
    std::vector<std::unique_ptr<RenderLayerStyle>> mStyles;
    std::unique_ptr<AEBlendPass> mStyleBlendPass;
    std::unique_ptr<AEBlendPass2> mStyleCopyPass;
};

}  // namespace Orrin::Core
