/*
 * Turns a polygon ring into an inner and an outer ring and weaves them into one triangle strip
 * that fades from opaque to transparent. The setters only store the width and the input pointers,
 * so both input vectors must still be alive when build runs. build works out one offset per
 * corner, adds it for the inner ring and subtracts it for the outer, then emits the strip.
 */
#include "gl/PolygonEdgeBuilder.h"

#include <cmath>
#include <cstddef>

namespace Orrin::Core {

void PolygonEdgeBuilder::setEdgeWidth(float width) { mEdgeWidth = width * 1.01f; }

void PolygonEdgeBuilder::setVertexBuffer(std::vector<Vec2>* vertices) { mVertexBuffer = vertices; }

void PolygonEdgeBuilder::setTextureCoordsBuffer3(std::vector<Vec3>* coords) {
    mTextureCoords = coords;
    mInnerCoords.clear();
    mOuterCoords.clear();
}

int PolygonEdgeBuilder::textureCoordSize() const {
    return mTextureCoords == nullptr ? 0 : static_cast<int>(mTextureCoords->size());
}

void PolygonEdgeBuilder::clear() {
    mInnerVertices.clear();
    mOuterVertices.clear();
    mInnerCoords.clear();
    mOuterCoords.clear();
    mResult.clear();
}

void PolygonEdgeBuilder::appendStripVertex(const Vec2& position, const Vec4& coord) {
    mResult.insert(mResult.end(), {position.x, position.y, coord.x, coord.y, coord.z, coord.w});
}

void PolygonEdgeBuilder::build() {
    // Cleared before the checks, so a rejected input cannot leave an earlier strip behind.
    clear();
    // Written so that a NaN width stops here as well.
    if (!(mEdgeWidth > 2e-6f) || mVertexBuffer == nullptr || mTextureCoords == nullptr || mTextureCoords->empty() ||
        mTextureCoords->size() != mVertexBuffer->size() || mVertexBuffer->size() < 3) {
        return;
    }
    const std::vector<Vec2>& ring = *mVertexBuffer;
    const std::size_t n = ring.size();
    const float half = mEdgeWidth / 2.0f;
    mInnerVertices.reserve(n);
    mOuterVertices.reserve(n);
    mInnerCoords.reserve(n);
    mOuterCoords.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& v = ring[i];
        const Vec2& prev = ring[i == 0 ? n - 1 : i - 1];
        const Vec2& next = ring[i == n - 1 ? 0 : i + 1];
        const Vec2 d1 = (v - prev).normalize();
        const Vec2 d2 = (next - v).normalize();
        // Each edge direction (x, y) gives the normal (-y, x): an edge running right, (1, 0), gets
        // (0, 1), which points down on a y-down screen.
        const Vec2 e1(-d1.y, d1.x);
        const Vec2 e2(-d2.y, d2.x);
        Vec2 miter = e1 + e2;
        float along = 1.0f;
        if (miter.lengthSquare() < 1e-12f) {
            // A turn straight back has no miter; push along the outgoing edge's normal instead of
            // producing an infinite offset.
            miter = e2;
        } else {
            miter.normalize();
            // This is the cosine between the miter and the edge normal. Dividing by it keeps the
            // offset half a width from both edges: for a right then down corner with half 1, along
            // is about 0.707 and the offset is (-1, 1).
            along = miter.dot(e2);
        }
        const Vec2 offset = miter * (half / along);
        mInnerVertices.push_back(v + offset);
        mOuterVertices.push_back(v - offset);
        const Vec3& uv = (*mTextureCoords)[i];
        Vec3 shift;
        if (mCoordsFollow) {
            // The offset as steps along the corner's two edges, and the coordinates the same
            // steps take.
            const Vec2 toPrev = prev - v;
            const Vec2 toNext = next - v;
            const float det = toPrev.x * toNext.y - toPrev.y * toNext.x;
            // When both neighbours lie on one line through the corner, the two edges cannot
            // express the offset, so shift keeps its initial value.
            if (std::fabs(det) > 1e-12f) {
                // Solves offset = a * toPrev + b * toNext. With toPrev (-10, 0), toNext (0, 10)
                // and offset (-1, 1), det is -100 and a and b are both 0.1, so the coordinates
                // move a tenth of the way towards each neighbour's.
                const float a = (offset.x * toNext.y - offset.y * toNext.x) / det;
                const float b = (toPrev.x * offset.y - toPrev.y * offset.x) / det;
                const Vec3& uvPrev = (*mTextureCoords)[i == 0 ? n - 1 : i - 1];
                const Vec3& uvNext = (*mTextureCoords)[i == n - 1 ? 0 : i + 1];
                shift = (uvPrev - uv) * a + (uvNext - uv) * b;
            }
        }
        mInnerCoords.emplace_back(uv + shift, 1.0f);
        mOuterCoords.emplace_back(uv - shift, 0.0f);
    }
    mResult.reserve((n + 1) * 2 * kFloatsPerVertex);
    for (std::size_t i = 0; i <= n; ++i) {
        // The extra step repeats the first pair to close the strip: a quad gives 10 vertices, or
        // 60 floats.
        const std::size_t k = i == n ? 0 : i;
        appendStripVertex(mOuterVertices[k], mOuterCoords[k]);
        appendStripVertex(mInnerVertices[k], mInnerCoords[k]);
    }
}

}  // namespace Orrin::Core
