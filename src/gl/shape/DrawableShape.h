#pragma once
// A render pass that paints one vector Shape into the current render target: its interior with a
// fill brush and its outline with a stroke brush, optionally anti-aliased and optionally inverted.
// It owns the tessellation caches of the fill and the stroke, the one vertex buffer both write
// into, and the three matrices that place the shape on screen (projection x third x model).
// Shape coordinates are canvas pixels, origin top-left, y down.
//
// Threading: GL thread of the render manager that owns the layer; no lock.

#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "gl/RenderPass.h"
#include "gl/shape/DrawableShapeStyle.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

class Brush;
class PassOwner;
class Shape;
class ShapeFillCache;
class ShapePainter;
class ShapeStrokeCache;

class DrawableShape : public RenderPass {
public:
    // Width and height follow the parent layer.
    DrawableShape(PassOwner* parent, bool useNewDestination);
    // Deletes the caches and the matrices; the content shape and the brushes stay the caller's.
    ~DrawableShape() override;

    DrawableShape(const DrawableShape&) = delete;
    DrawableShape& operator=(const DrawableShape&) = delete;

    // A new instance that the caller owns.
    static DrawableShape* create(PassOwner* parent, bool useNewDestination);

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void setParent(PassOwner* parent) override;
    // Creates the default projection when there is none and, when something changed, rebuilds the
    // fill tessellation and then the stroke tessellation; a painter let go of is made again from
    // the kept tessellation.
    void prepareForFrame(const TimeUnit& time) override;
    // Lets go of the GL objects (the painters with their programs and cover buffer, the vertex
    // buffer); the shape, the brushes, the flags, the transforms and the tessellation stay.
    void unprepare() override;

    // Setters mark the shape dirty only when the value changes (exact comparison).
    void setContentShape(Shape* shape);
    void setFillBrush(Brush* brush);
    void setStrokeBrush(Brush* brush);
    void setAntiAlias(bool antiAlias);
    void setMiterLimit(float limit);
    void setStrokeWidth(float width);
    void setLineCap(DrawableShapeCapStyle cap);
    void setLineJoin(DrawableShapeJoinStyle join);
    // Dirty only when the value moves by more than 1e-6.
    void setInverseScale(float inverseScale);
    // Read at draw time only: never dirty.
    void setShapeInverse(bool inverse) { mInverse = inverse; }
    // For callers that changed the content shape's geometry in place.
    void markShapeDirty() { mDirty = true; }

    Shape* getContentShape() const { return mContentShape; }
    Brush* getFillBrush() const { return mFillBrush; }
    Brush* getStrokeBrush() const { return mStrokeBrush; }
    bool shouldInverseShape() const { return mInverse; }
    bool isAntiAlias() const { return mAntiAlias; }
    float getInverseScale() const { return mInverseScale; }
    float getStrokeWidth() const { return mStrokeWidth; }
    float getMiterLimit() const { return mMiterLimit; }
    DrawableShapeJoinStyle getJoinStyle() const { return mJoinStyle; }
    DrawableShapeCapStyle getCapStyle() const { return mCapStyle; }
    ShapeFillCache* getFillShapeCache() const { return mFillCache; }
    ShapeStrokeCache* getStrokeCache() const { return mStrokeCache; }
    ShapeVertexBuffer* getVertexBuffer() { return &mVertexBuffer; }
    // Null until the first preparation that has the matching brush.
    ShapePainter* getFillPainter() const { return mFillPainter; }
    ShapePainter* getStrokePainter() const { return mStrokePainter; }
    // True until the next preparation rebuilds the caches.
    bool isShapeDirty() const { return mDirty; }

    // Loads the affine (top-left pixel coordinates) as the model, re-expressed in centred
    // coordinates, and recomputes the inverse scale.
    void setLocalTransform(const Affine& affine);
    void setProjection(const Mat4& projection);
    // Recomputes the inverse scale.
    void setThirdTransform(const Mat4& transform);
    Mat4 getModelTransform() const { return mModel; }
    // Null until the first setThirdTransform.
    const Mat4* getThirdTransform() const { return mThirdTransform; }
    // The projection, created as the default one first when there is none.
    Mat4 getProjection();
    // projection x third transform x model (projection x model without a third transform).
    Mat4 getMVPTransform();
    // The stroke's bounds with a stroke brush, else the fill's with a fill brush, else empty.
    Rect getBoundingBox();

private:
    // The orthographic projection of the pass's unscaled size at this moment, y up, centred.
    void ensureProjection();
    // 1 / average scale of third transform x model.
    void updateInverseScale();
    // The painter of each kind is created on the first preparation that has its brush (and keeps
    // that brush) and refreshed after every rebuild; drawSelf lets the fill painter and then the
    // stroke painter draw into the bound framebuffer.
    void refreshPainter(bool fill);
    void drawPainters(GLTexture texture, const TimeUnit& time);

    Shape* mContentShape = nullptr;
    Brush* mStrokeBrush = nullptr;
    Brush* mFillBrush = nullptr;
    bool mInverse = false;
    bool mAntiAlias = false;
    float mInverseScale = 1.0f;
    float mStrokeWidth = 3.0f;
    float mMiterLimit = 10.0f;
    Mat4* mThirdTransform = nullptr;
    Mat4* mProjection = nullptr;
    Mat4 mModel;
    DrawableShapeJoinStyle mJoinStyle = DrawableShapeJoinMiter;
    DrawableShapeCapStyle mCapStyle = DrawableShapeCapButt;
    ShapeFillCache* mFillCache = nullptr;
    ShapeStrokeCache* mStrokeCache = nullptr;
    ShapePainter* mFillPainter = nullptr;
    ShapePainter* mStrokePainter = nullptr;
    bool mDirty = true;
    ShapeVertexBuffer mVertexBuffer;
};

}  // namespace Orrin::Core
