/*
 * Paints a tessellated fill or stroke with a brush, reading contours and vertices from the
 * drawable's shape caches. updateData picks the mode and finds the cover quad, and drawSelf then
 * runs the matching passes. A fill first marks its inside in the stencil buffer, then draws the
 * fringe and the covering quads against that mark; a stroke draws its strips directly. Contours
 * and vertex block are pointers into the cache, but mode, cover start and stroke multiplier are
 * copies, so updateData must run again after a rebuild.
 */
#include "gl/shape/ShapePainter.h"

#include <algorithm>

#include "foundation/math/Mat4.h"
#include "foundation/math/Range.h"
#include "gl/Driver.h"
#include "gl/shape/Brush.h"
#include "gl/shape/BrushShader.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/PathCache.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapeStrokeCache.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

namespace {

constexpr int kVertexStride = 24;    // six floats: x, y, z, u, v, w
constexpr int kTexCoordOffset = 12;  // u, v, w follow the position
constexpr int kFragParamCount = 9;   // three vec3 of "ufrag"
constexpr int kCoverVertexCount = 6;

// The attribute pointers refer to the buffer bound to GL_ARRAY_BUFFER at this moment, so bind the
// right one first; nullptr means byte offset 0 in it.
void bindVertexLayout() {
    auto* gl = Driver::GL();
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kVertexStride,
                              reinterpret_cast<const void*>(static_cast<intptr_t>(kTexCoordOffset)));
}

void disableVertexLayout() {
    auto* gl = Driver::GL();
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
}

}  // namespace

// The shape must not be null. Anti-aliasing and the brush's shader features are read here and not
// refreshed by updateData.
ShapePainter::ShapePainter(Brush* brush, DrawableShape* shape, bool fill)
    : RenderPass(shape->parent(), false, 0, 0), mDrawable(shape), mBrush(brush) {
    mAntiAlias = shape->isAntiAlias();
    mFragParams.assign(kFragParamCount, 0.0f);
    mPaintShader = BrushShader::create(BrushShader::getBrushShaderFeatures(brush, mAntiAlias));
    mStencilShader = BrushShader::create(BrushShader::StencilOnly);
    updateData(fill);
}

// Needs the GL context current, since a buffer may be deleted here.
ShapePainter::~ShapePainter() {
    delete mPaintShader;
    delete mStencilShader;
    if (mCoverBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mCoverBuffer);
}

void ShapePainter::updateData(bool fill) {
    ShapeCache* cache = fill ? static_cast<ShapeCache*>(mDrawable->getFillShapeCache())
                             : static_cast<ShapeCache*>(mDrawable->getStrokeCache());
    // Half the stroke plus the fringe, converted from shape units to screen pixels: width 4,
    // fringe 0.5 and inverse scale 0.5 give (2 + 0.5) / 0.5 = 5.
    mStrokeMult =
        fill ? 1.0f
             : (cache->getCachedStrokeWidth() * 0.5f + cache->getCachedFringeWidth()) / mDrawable->getInverseScale();
    mPaths = cache->getCachedPaths();
    if (mPaths == nullptr || mPaths->empty()) {
        mEmpty = true;
        mVertexBlock = nullptr;
        return;
    }
    mEmpty = false;
    mVertexBlock = cache->getVertexBlock();
    int total = 0;
    for (const PathCache& path : *mPaths) total += path.fillCount + path.strokeCount;
    if (!fill) {
        mMode = Stroke;
        mEmpty = total == 0;
        return;
    }
    // A single convex contour can draw its fan with the paint shader, which saves a program switch
    // before the cover pass.
    mMode = (mPaths->size() == 1 && mPaths->front().convex) ? ConvexFill : StencilFill;
    // The sum is taken before the comparison, so only a convex fill without vertices ends here; a
    // stencil fill counts at least its six cover vertices.
    if (total + (mMode == StencilFill ? kCoverVertexCount : 0) == 0) {
        mEmpty = true;
        return;
    }
    // The cover quad directly follows the vertices of the contours. Taking the furthest end of
    // any contour's ranges also holds when the last contour wrote no vertex.
    mCoverStart = 0;
    // A square with fringe and no bevels has a fan at 0 to 3 and a strip at 4 to 13, so its cover
    // starts at 14. The block's size cannot serve instead, as it may include spare vertices.
    for (const PathCache& path : *mPaths) {
        mCoverStart = std::max({mCoverStart, path.strokeOffset + path.strokeCount, path.fillOffset + path.fillCount});
    }
    mCoverCount = kCoverVertexCount;
}

void ShapePainter::drawSelf(GLTexture, const TimeUnit&) {
    if (mEmpty) return;
    switch (mMode) {
        case StencilFill:
            drawFill(false);
            break;
        case ConvexFill:
            drawFill(true);
            break;
        case Stroke:
            drawStroke();
            break;
        default:
            break;
    }
}

int ShapePainter::blockStart() const { return mVertexBlock != nullptr ? mVertexBlock->start : 0; }

// The shader must already be in use, because uniforms go to the current program. Without a brush
// only the matrix, the viewport size and the vertex layout are set.
void ShapePainter::submitShaderData(BrushShader* shader) {
    const Mat4 mvp = mDrawable->getMVPTransform();
    shader->setUniformMatrix4f("umvp", mvp.elements, 1);
    shader->setUniform2f("viewPort", static_cast<float>(mDrawable->width(false)),
                         static_cast<float>(mDrawable->height(false)));
    if (mBrush != nullptr) {
        const auto& colors = mBrush->getColors();
        // The shader's arrays hold at most this many colours.
        const size_t count = std::min(colors.size(), static_cast<size_t>(Brush::kMaxColorStops));
        if (mColorArray.size() < count * 4) mColorArray.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            mColorArray[i * 4 + 0] = colors[i].r;
            mColorArray[i * 4 + 1] = colors[i].g;
            mColorArray[i * 4 + 2] = colors[i].b;
            mColorArray[i * 4 + 3] = colors[i].a;
        }
        if (!mColorArray.empty()) {
            shader->setUniform4fv("ucolors", mColorArray.data(), static_cast<int>(mColorArray.size() / 4));
            const auto& stops = mBrush->getStops();
            const int stopCount = static_cast<int>(std::min(stops.size(), static_cast<size_t>(Brush::kMaxColorStops)));
            if (stopCount > 0) shader->setUniform1fv("ucolorStops", stops.data(), stopCount);
        }
        Mat4 paint;
        mBrush->getXform().getInverse(paint);
        shader->setUniformMatrix4f("paintMat", paint.elements, 1);
        const Vec2 extent = mBrush->getExtent();
        const Vec2 point = mBrush->getPoint();
        // The three vectors are (extent x, extent y, stroke multiplier), (0, point x, point y) and
        // (radius, colour count, 1).
        mFragParams[0] = extent.x;
        mFragParams[1] = extent.y;
        mFragParams[2] = mStrokeMult;
        mFragParams[3] = 0.0f;
        mFragParams[4] = point.x;
        mFragParams[5] = point.y;
        mFragParams[6] = mBrush->getRadius();
        mFragParams[7] = static_cast<float>(mBrush->getColorCount());
        // The brush's own alpha stays with the caller: the shader's alpha term is always 1.
        mFragParams[8] = 1.0f;
        shader->setUniform3fv("ufrag", mFragParams.data(), 3);
        const GLTexture texture = mBrush->getTexture();
        shader->setUniform1f("flip_tex", texture.flip ? -1.0f : 1.0f);
        shader->setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    }
    // Binding comes before the layout, which records the buffer bound at that time.
    mDrawable->getVertexBuffer()->bindShaderVertexBuffer();
    bindVertexLayout();
}

void ShapePainter::drawFill(bool convex) {
    auto* gl = Driver::GL();
    const int start = blockStart();
    const bool inverse = mDrawable->shouldInverseShape();

    gl->glEnable(GL_STENCIL_TEST);
    // The write mask applies to the clear as well: open it first, so that a mask left narrow by
    // earlier drawing cannot keep old stencil values.
    gl->glStencilMask(0xFF);
    gl->glClearStencil(0);
    gl->glClear(GL_STENCIL_BUFFER_BIT);
    // Every fragment has to pass here, since the invert below is the operation for passing
    // fragments. Colour stays off until the stencil is complete.
    gl->glStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Every fan inverts the stencil of the pixels it covers: a pixel ends non-zero exactly when an
    // odd number of fans cover it (even-odd across all contours).
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);

    BrushShader* fanShader = convex ? mPaintShader : mStencilShader;
    fanShader->useProgram();
    submitShaderData(fanShader);
    // Inside a ring the outer fan turns 0 into 0xFF and the inner fan turns it back to 0, leaving
    // the hole empty. Parts of a fan that spill outside a concave contour are covered twice and
    // cancel the same way.
    for (const PathCache& path : *mPaths) {
        gl->glDrawArrays(GL_TRIANGLE_FAN, start + path.fillOffset, path.fillCount);
    }
    if (!convex) disableVertexLayout();
    // The later passes only test the stencil; changing it would spoil the mark for the passes
    // after them.
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (!convex) {
        mPaintShader->useProgram();
        submitShaderData(mPaintShader);
    }

    if (mAntiAlias) {
        // The fringe lands only outside the filled area (inside it when inverted).
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(inverse ? GL_NOTEQUAL : GL_EQUAL, 0, 0xFF);
        for (const PathCache& path : *mPaths) {
            gl->glDrawArrays(GL_TRIANGLE_STRIP, start + path.strokeOffset, path.strokeCount);
        }
    }

    // With alpha writes off, the first quad gives the edge pixels the brush colour but leaves the
    // alpha that the fringe pass wrote. The second quad then writes colour and alpha inside.
    if (!inverse) {
        // Colour only (alpha kept) outside the shape within the cover quad, then the inside fully.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + mCoverStart, mCoverCount);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + mCoverStart, mCoverCount);
    } else {
        // Inverted, the inside gets colour only and everything else on the canvas is painted.
        // drawCanvasOutside comes last because it replaces the matrix and the bound vertex buffer.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + mCoverStart, mCoverCount);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        drawCanvasOutside();
    }

    // Colour writes are opened and the stencil test is switched off again for later drawing; the
    // stencil function keeps its last setting.
    disableVertexLayout();
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_STENCIL_TEST);
}

// Relies on the caller for the program in use and for the stencil test that limits the quad to the
// outside.
void ShapePainter::drawCanvasOutside() {
    auto* gl = Driver::GL();
    // The canvas quad is given in canvas pixels: the projection alone maps it onto the target.
    const Mat4 projection = mDrawable->getProjection();
    mPaintShader->setUniformMatrix4f("umvp", projection.elements, 1);
    const float w = static_cast<float>(mDrawable->width(false));
    const float h = static_cast<float>(mDrawable->height(false));
    if (mCoverBuffer == 0) {
        gl->glGenBuffers(1, &mCoverBuffer);
        // No canvas has a negative size, so -1 forces the first upload; afterwards the quad is
        // sent again only when the size changes.
        mCoverWidth = mCoverHeight = -1.0f;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, mCoverBuffer);
    if (w != mCoverWidth || h != mCoverHeight) {
        const float quad[] = {
            0, 0, 0, 0.5f, 1, 1, w, 0, 0, 0.5f, 1, 1, 0, h, 0, 0.5f, 1, 1,
            w, 0, 0, 0.5f, 1, 1, w, h, 0, 0.5f, 1, 1, 0, h, 0, 0.5f, 1, 1,
        };
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        mCoverWidth = w;
        mCoverHeight = h;
    }
    // The attributes still point at the shared shape buffer, so they must be set again for this
    // one.
    bindVertexLayout();
    gl->glDrawArrays(GL_TRIANGLES, 0, kCoverVertexCount);
}

// Each contour is a strip of its own, so no triangles link separate contours. Colour mask and
// stencil state are used as they stand.
void ShapePainter::drawStroke() {
    auto* gl = Driver::GL();
    const int start = blockStart();
    mPaintShader->useProgram();
    submitShaderData(mPaintShader);
    for (const PathCache& path : *mPaths) {
        gl->glDrawArrays(GL_TRIANGLE_STRIP, start + path.strokeOffset, path.strokeCount);
    }
    disableVertexLayout();
}

}  // namespace Orrin::Core
