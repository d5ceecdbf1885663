#include "gl/PolygonEdgeBuilder.h"

#include <cstddef>

namespace Orrin::Core {

void PolygonEdgeBuilder::setEdgeWidth(float width) { edgeWidth_ = width * 1.01f; }

void PolygonEdgeBuilder::setVertexBuffer(std::vector<Vec2>* vertices) { vertexBuffer_ = vertices; }

void PolygonEdgeBuilder::setTextureCoordsBuffer3(std::vector<Vec3>* coords) {
    textureCoords_ = coords;
    innerCoords_.clear();
    outerCoords_.clear();
}

int PolygonEdgeBuilder::textureCoordSize() const {
    return textureCoords_ == nullptr ? 0 : static_cast<int>(textureCoords_->size());
}

void PolygonEdgeBuilder::clear() {
    innerVertices_.clear();
    outerVertices_.clear();
    innerCoords_.clear();
    outerCoords_.clear();
    result_.clear();
}

void PolygonEdgeBuilder::appendStripVertex(const Vec2& position, const Vec4& coord) {
    result_.insert(result_.end(), {position.x, position.y, coord.x, coord.y, coord.z, coord.w});
}

void PolygonEdgeBuilder::build() {
    clear();
    // Written so that a NaN width stops here as well.
    if (!(edgeWidth_ > 2e-6f) || vertexBuffer_ == nullptr || textureCoords_ == nullptr || textureCoords_->empty() ||
        textureCoords_->size() != vertexBuffer_->size() || vertexBuffer_->size() < 3) {
        return;
    }
    const std::vector<Vec2>& ring = *vertexBuffer_;
    const std::size_t n = ring.size();
    const float half = edgeWidth_ / 2.0f;
    innerVertices_.reserve(n);
    outerVertices_.reserve(n);
    innerCoords_.reserve(n);
    outerCoords_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& v = ring[i];
        const Vec2& prev = ring[i == 0 ? n - 1 : i - 1];
        const Vec2& next = ring[i == n - 1 ? 0 : i + 1];
        const Vec2 d1 = (v - prev).normalize();
        const Vec2 d2 = (next - v).normalize();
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
            along = miter.dot(e2);
        }
        const Vec2 offset = miter * (half / along);
        innerVertices_.push_back(v + offset);
        outerVertices_.push_back(v - offset);
        const Vec3& uv = (*textureCoords_)[i];
        innerCoords_.emplace_back(uv, 1.0f);
        outerCoords_.emplace_back(uv, 0.0f);
    }
    result_.reserve((n + 1) * 2 * kFloatsPerVertex);
    for (std::size_t i = 0; i <= n; ++i) {
        const std::size_t k = i == n ? 0 : i;
        appendStripVertex(outerVertices_[k], outerCoords_[k]);
        appendStripVertex(innerVertices_[k], innerCoords_[k]);
    }
}

}  // namespace Orrin::Core
