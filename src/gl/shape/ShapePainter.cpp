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

constexpr int kVertexStride = 24;          // six floats: x, y, z, u, v, w
constexpr int kTexCoordOffset = 12;        // u, v, w follow the position
constexpr int kFragParamCount = 9;         // three vec3 of "ufrag"
constexpr int kCoverVertexCount = 6;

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

ShapePainter::ShapePainter(Brush* brush, DrawableShape* shape, bool fill)
    : RenderPass(shape->parent(), false, 0, 0), drawable_(shape), brush_(brush) {
    antiAlias_ = shape->isAntiAlias();
    fragParams_.assign(kFragParamCount, 0.0f);
    paintShader_ = BrushShader::create(BrushShader::getBrushShaderFeatures(brush, antiAlias_));
    stencilShader_ = BrushShader::create(BrushShader::StencilOnly);
    updateData(fill);
}

ShapePainter::~ShapePainter() {
    delete paintShader_;
    delete stencilShader_;
    if (coverBuffer_ != 0) Driver::GL()->glDeleteBuffers(1, &coverBuffer_);
}

void ShapePainter::updateData(bool fill) {
    ShapeCache* cache = fill ? static_cast<ShapeCache*>(drawable_->getFillShapeCache())
                             : static_cast<ShapeCache*>(drawable_->getStrokeCache());
    strokeMult_ = fill ? 1.0f
                       : (cache->getCachedStrokeWidth() * 0.5f + cache->getCachedFringeWidth()) /
                             drawable_->getInverseScale();
    paths_ = cache->getCachedPaths();
    if (paths_ == nullptr || paths_->empty()) {
        empty_ = true;
        vertexBlock_ = nullptr;
        return;
    }
    empty_ = false;
    vertexBlock_ = cache->getVertexBlock();
    int total = 0;
    for (const PathCache& path : *paths_) total += path.fillCount + path.strokeCount;
    if (!fill) {
        mode_ = Stroke;
        empty_ = total == 0;
        return;
    }
    mode_ = (paths_->size() == 1 && paths_->front().convex) ? ConvexFill : StencilFill;
    if (total + (mode_ == StencilFill ? kCoverVertexCount : 0) == 0) {
        empty_ = true;
        return;
    }
    // The cover quad directly follows the vertices of the contours. Taking the furthest end of
    // any contour's ranges also holds when the last contour wrote no vertex.
    coverStart_ = 0;
    for (const PathCache& path : *paths_) {
        coverStart_ = std::max({coverStart_, path.strokeOffset + path.strokeCount, path.fillOffset + path.fillCount});
    }
    coverCount_ = kCoverVertexCount;
}

void ShapePainter::drawSelf(GLTexture, const TimeUnit&) {
    if (empty_) return;
    switch (mode_) {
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

int ShapePainter::blockStart() const { return vertexBlock_ != nullptr ? vertexBlock_->start : 0; }

void ShapePainter::submitShaderData(BrushShader* shader) {
    const Mat4 mvp = drawable_->getMVPTransform();
    shader->setUniformMatrix4f("umvp", mvp.elements, 1);
    shader->setUniform2f("viewPort", static_cast<float>(drawable_->width(false)),
                         static_cast<float>(drawable_->height(false)));
    if (brush_ != nullptr) {
        const auto& colors = brush_->getColors();
        // The shader's arrays hold at most this many colours.
        const size_t count = std::min(colors.size(), static_cast<size_t>(Brush::kMaxColorStops));
        if (colorArray_.size() < count * 4) colorArray_.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            colorArray_[i * 4 + 0] = colors[i].r;
            colorArray_[i * 4 + 1] = colors[i].g;
            colorArray_[i * 4 + 2] = colors[i].b;
            colorArray_[i * 4 + 3] = colors[i].a;
        }
        if (!colorArray_.empty()) {
            shader->setUniform4fv("ucolors", colorArray_.data(), static_cast<int>(colorArray_.size() / 4));
            const auto& stops = brush_->getStops();
            const int stopCount = static_cast<int>(std::min(stops.size(), static_cast<size_t>(Brush::kMaxColorStops)));
            if (stopCount > 0) shader->setUniform1fv("ucolorStops", stops.data(), stopCount);
        }
        Mat4 paint;
        brush_->getXform().getInverse(paint);
        shader->setUniformMatrix4f("paintMat", paint.elements, 1);
        const Vec2 extent = brush_->getExtent();
        const Vec2 point = brush_->getPoint();
        fragParams_[0] = extent.x;
        fragParams_[1] = extent.y;
        fragParams_[2] = strokeMult_;
        fragParams_[3] = 0.0f;
        fragParams_[4] = point.x;
        fragParams_[5] = point.y;
        fragParams_[6] = brush_->getRadius();
        fragParams_[7] = static_cast<float>(brush_->getColorCount());
        // The brush's own alpha stays with the caller: the shader's alpha term is always 1.
        fragParams_[8] = 1.0f;
        shader->setUniform3fv("ufrag", fragParams_.data(), 3);
        const GLTexture texture = brush_->getTexture();
        shader->setUniform1f("flip_tex", texture.flip ? -1.0f : 1.0f);
        shader->setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    }
    drawable_->getVertexBuffer()->bindShaderVertexBuffer();
    bindVertexLayout();
}

void ShapePainter::drawFill(bool convex) {
    auto* gl = Driver::GL();
    const int start = blockStart();
    const bool inverse = drawable_->shouldInverseShape();

    gl->glEnable(GL_STENCIL_TEST);
    // The write mask applies to the clear as well: open it first, so that a mask left narrow by
    // earlier drawing cannot keep old stencil values.
    gl->glStencilMask(0xFF);
    gl->glClearStencil(0);
    gl->glClear(GL_STENCIL_BUFFER_BIT);
    gl->glStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Every fan inverts the stencil of the pixels it covers: a pixel ends non-zero exactly when an
    // odd number of fans cover it (even-odd across all contours).
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);

    BrushShader* fanShader = convex ? paintShader_ : stencilShader_;
    fanShader->useProgram();
    submitShaderData(fanShader);
    for (const PathCache& path : *paths_) {
        gl->glDrawArrays(GL_TRIANGLE_FAN, start + path.fillOffset, path.fillCount);
    }
    if (!convex) disableVertexLayout();
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (!convex) {
        paintShader_->useProgram();
        submitShaderData(paintShader_);
    }

    if (antiAlias_) {
        // The fringe lands only outside the filled area (inside it when inverted).
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(inverse ? GL_NOTEQUAL : GL_EQUAL, 0, 0xFF);
        for (const PathCache& path : *paths_) {
            gl->glDrawArrays(GL_TRIANGLE_STRIP, start + path.strokeOffset, path.strokeCount);
        }
    }

    if (!inverse) {
        // Colour only (alpha kept) outside the shape within the cover quad, then the inside fully.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + coverStart_, coverCount_);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + coverStart_, coverCount_);
    } else {
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, start + coverStart_, coverCount_);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        drawCanvasOutside();
    }

    disableVertexLayout();
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_STENCIL_TEST);
}

void ShapePainter::drawCanvasOutside() {
    auto* gl = Driver::GL();
    // The canvas quad is given in canvas pixels: the projection alone maps it onto the target.
    const Mat4 projection = drawable_->getProjection();
    paintShader_->setUniformMatrix4f("umvp", projection.elements, 1);
    const float w = static_cast<float>(drawable_->width(false));
    const float h = static_cast<float>(drawable_->height(false));
    if (coverBuffer_ == 0) {
        gl->glGenBuffers(1, &coverBuffer_);
        coverWidth_ = coverHeight_ = -1.0f;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, coverBuffer_);
    if (w != coverWidth_ || h != coverHeight_) {
        const float quad[] = {
            0, 0, 0, 0.5f, 1, 1, w, 0, 0, 0.5f, 1, 1, 0, h, 0, 0.5f, 1, 1,
            w, 0, 0, 0.5f, 1, 1, w, h, 0, 0.5f, 1, 1, 0, h, 0, 0.5f, 1, 1,
        };
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        coverWidth_ = w;
        coverHeight_ = h;
    }
    bindVertexLayout();
    gl->glDrawArrays(GL_TRIANGLES, 0, kCoverVertexCount);
}

void ShapePainter::drawStroke() {
    auto* gl = Driver::GL();
    const int start = blockStart();
    paintShader_->useProgram();
    submitShaderData(paintShader_);
    for (const PathCache& path : *paths_) {
        gl->glDrawArrays(GL_TRIANGLE_STRIP, start + path.strokeOffset, path.strokeCount);
    }
    disableVertexLayout();
}

}  // namespace Orrin::Core
