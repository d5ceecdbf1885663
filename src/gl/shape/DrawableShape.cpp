/*
 * Keeps a shape's paint settings and matrices and turns them into draw calls through two caches
 * and two painters, one each for fill and stroke. Setters only record values and raise a shared
 * dirty flag; prepareForFrame then rebuilds the tessellation, refreshes the painters and clears
 * the flag. Transform changes reach that flag through the inverse scale, so moving a shape without
 * scaling it costs no rebuild. drawSelf uses whatever painters exist, so preparation has to come
 * first in a frame, and again after unprepare.
 */
#include "gl/shape/DrawableShape.h"

#include <cmath>

#include "gl/Driver.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapePainter.h"
#include "gl/shape/ShapeStrokeCache.h"

namespace Orrin::Core {

DrawableShape::DrawableShape(PassOwner* parent, bool useNewDestination)
    : RenderPass(parent, useNewDestination, 0, 0),
      mModel(true),
      mFillCache(new ShapeFillCache(this)),
      mStrokeCache(new ShapeStrokeCache(this)) {}

DrawableShape::~DrawableShape() {
    delete mFillCache;
    delete mStrokeCache;
    delete mFillPainter;
    delete mStrokePainter;
    delete mThirdTransform;
    delete mProjection;
}

DrawableShape* DrawableShape::create(PassOwner* parent, bool useNewDestination) {
    return new DrawableShape(parent, useNewDestination);
}

void DrawableShape::setParent(PassOwner* parent) { RenderPass::setParent(parent); }

namespace {

// Stores the value and reports whether it differed (exact comparison).
template <typename T>
bool assignChanged(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

// Combining with the old flag keeps an earlier change pending when a later setter stores an equal
// value. Only the pointer is compared here.
void DrawableShape::setContentShape(Shape* shape) { mDirty |= assignChanged(mContentShape, shape); }

void DrawableShape::setFillBrush(Brush* brush) { mDirty |= assignChanged(mFillBrush, brush); }

void DrawableShape::setStrokeBrush(Brush* brush) { mDirty |= assignChanged(mStrokeBrush, brush); }

void DrawableShape::setAntiAlias(bool antiAlias) { mDirty |= assignChanged(mAntiAlias, antiAlias); }

void DrawableShape::setMiterLimit(float limit) { mDirty |= assignChanged(mMiterLimit, limit); }

void DrawableShape::setStrokeWidth(float width) { mDirty |= assignChanged(mStrokeWidth, width); }

void DrawableShape::setLineCap(DrawableShapeCapStyle cap) { mDirty |= assignChanged(mCapStyle, cap); }

void DrawableShape::setLineJoin(DrawableShapeJoinStyle join) { mDirty |= assignChanged(mJoinStyle, join); }

void DrawableShape::setInverseScale(float inverseScale) {
    // Rounding noise from recomputed matrices must not trigger a new tessellation: going from 0.5
    // to 0.5000005 is ignored. The stored value is then left alone, so slow drift adds up against
    // it and is noticed eventually.
    if (std::fabs(mInverseScale - inverseScale) > 1e-6f) {
        mInverseScale = inverseScale;
        mDirty = true;
    }
}

void DrawableShape::setLocalTransform(const Affine& affine) {
    Mat4 local(true);
    local.setWithAffine(affine);
    // The conversion uses the pass size at this moment; after a resize the affine has to be set
    // again to match.
    mModel =
        Mat4::ConvertCoordinateFrom2DTo3D(local, static_cast<float>(width(false)), static_cast<float>(height(false)));
    updateInverseScale();
}

// Does not mark the shape dirty, because the inverse scale is derived from the model and third
// transforms alone.
void DrawableShape::setProjection(const Mat4& projection) {
    if (mProjection == nullptr) {
        mProjection = new Mat4(projection);
    } else {
        *mProjection = projection;
    }
}

// Later calls overwrite the same matrix, so a pointer from getThirdTransform stays valid and sees
// the new value.
void DrawableShape::setThirdTransform(const Mat4& transform) {
    if (mThirdTransform == nullptr) {
        mThirdTransform = new Mat4(transform);
    } else {
        *mThirdTransform = transform;
    }
    updateInverseScale();
}

// A shape drawn at twice its size gets 0.5. Both transform setters end here, so the value follows
// whichever changed last.
void DrawableShape::updateInverseScale() {
    const Mat4 m = mThirdTransform != nullptr ? *mThirdTransform * mModel : mModel;
    const double scale = m.getAffine().averageScale();
    const double inverse = 1.0 / scale;
    // A transform that collapses the shape (scale 0) would make every tolerance and fringe
    // infinite; the previous inverse scale is kept for it.
    if (!std::isfinite(static_cast<float>(inverse))) {
        return;
    }
    setInverseScale(static_cast<float>(inverse));
}

// The default is built once and then kept, even if the pass size changes later; setProjection
// replaces it. A pass of 200 by 100 spans -100 to 100 across and 50 either side of the centre
// vertically.
void DrawableShape::ensureProjection() {
    if (mProjection != nullptr) {
        return;
    }
    const float w = static_cast<float>(width(false));
    const float h = static_cast<float>(height(false));
    mProjection = new Mat4(true);
    mProjection->setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
}

Mat4 DrawableShape::getProjection() {
    ensureProjection();
    return *mProjection;
}

Mat4 DrawableShape::getMVPTransform() {
    ensureProjection();
    if (mThirdTransform != nullptr) {
        return *mProjection * *mThirdTransform * mModel;
    }
    return *mProjection * mModel;
}

Rect DrawableShape::getBoundingBox() {
    if (mStrokeBrush != nullptr) {
        return mStrokeCache->getCachedBounds();
    }
    if (mFillBrush != nullptr) {
        return mFillCache->getCachedBounds();
    }
    return Rect();
}

void DrawableShape::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    ensureProjection();
    // With unchanged settings only a missing painter is made, which is the case after unprepare.
    if (!mDirty) {
        if (mFillBrush != nullptr && mFillPainter == nullptr) refreshPainter(true);
        if (mStrokeBrush != nullptr && mStrokePainter == nullptr) refreshPainter(false);
        return;
    }
    // The fill is rebuilt first, so its block precedes the stroke's in the shared buffer.
    if (mFillBrush != nullptr) {
        // The cache must be rebuilt before the painter is refreshed, since the painter takes its
        // data from the result.
        mFillCache->cacheShape(true);
        refreshPainter(true);
    }
    if (mStrokeBrush != nullptr) {
        mStrokeCache->cacheShape(true);
        refreshPainter(false);
    }
    // Cleared even when a brush is missing and its cache was skipped: setting that brush later
    // raises the flag again.
    mDirty = false;
}

// The painters are set to null because prepareForFrame recognises by that which ones to make
// again. The dirty flag is untouched, so the shape is not tessellated anew for this.
void DrawableShape::unprepare() {
    delete mFillPainter;
    mFillPainter = nullptr;
    delete mStrokePainter;
    mStrokePainter = nullptr;
    mVertexBuffer.releaseBuffer();
    RenderPass::unprepare();
}

void DrawableShape::drawSelf(GLTexture texture, const TimeUnit& time) {
    // Neither is restored: the painters write colour and stencil themselves.
    Driver::GL()->glDisable(GL_BLEND);
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    drawPainters(texture, time);
}

void DrawableShape::refreshPainter(bool fill) {
    // A reference to the member pointer, so that deleting and creating below update the chosen
    // field itself.
    ShapePainter*& painter = fill ? mFillPainter : mStrokePainter;
    Brush* brush = fill ? mFillBrush : mStrokeBrush;
    // A painter keeps the brush and the shader it was made for: after the brush or the
    // anti-alias flag changed it is made again, so it never paints with a brush the caller may
    // since have deleted.
    if (painter != nullptr && (painter->brush() != brush || painter->isAntiAlias() != mAntiAlias)) {
        delete painter;
        painter = nullptr;
    }
    if (painter != nullptr) {
        painter->updateData(fill);
    } else {
        painter = new ShapePainter(brush, this, fill);
    }
}

// Taking a brush away leaves its painter in place, because prepareForFrame refreshes only kinds
// that have a brush. The comparison looks at addresses alone and so never touches a brush that may
// be gone. It also skips a painter whose brush was swapped since the last preparation.
void DrawableShape::drawPainters(GLTexture texture, const TimeUnit& time) {
    // A painter whose brush was taken away has nothing to paint with.
    if (mFillPainter != nullptr && mFillPainter->brush() == mFillBrush) mFillPainter->draw(texture, time);
    if (mStrokePainter != nullptr && mStrokePainter->brush() == mStrokeBrush) mStrokePainter->draw(texture, time);
}

}  // namespace Orrin::Core
