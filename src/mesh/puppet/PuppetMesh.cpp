/*
 * Builds a triangle mesh from an outline and its pins and bends it as the pins move. commit() runs
 * the set-up chain once: outline to contour, contour and pins to numbered points and triangles,
 * those to mMesh and the deformer. After that a pin move passes through flags: updateControlPoint
 * drops mConstraintsValid and raises mDeformationDirty, updateDeformedMesh solves and raises
 * mBuffersDirty, and draw uploads the vertices and clears it. Pins have to be added before commit,
 * and updateDeformedMesh has to run between a pin move and the draw that is to show it.
 */
#include "mesh/puppet/PuppetMesh.h"

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "gl/shape/Polygon.h"
#include "gl/shape/Shape.h"

namespace Orrin::Core {

namespace {

// The outline is fitted with cubics within this error, then flattened at this precision.
constexpr float kSmoothError = 5.0f;
constexpr float kFlattenPrecision = 10.0f;
// A pin nearer than this to the contour or to another pin would make a sliver or merge with it.
constexpr float kPinClearance = 0.01f;
constexpr int kFloatsPerVertex = 5;
// Straight stretches of the contour are cut into pieces of about this length, so that the mesh is
// fine enough near every edge to bend locally; a long outline gets longer pieces so that the
// contour keeps at most about kMaxContourPoints points (the deformer's setup grows with the cube
// of the vertex count).
constexpr float kContourSpacing = 16.0f;
constexpr float kMaxContourPoints = 160.0f;

// The ring with points added along its edges, the given points kept in order.
std::vector<Vec2> subdivided(const std::vector<Vec2>& ring) {
    double perimeter = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) perimeter += (ring[(i + 1) % ring.size()] - ring[i]).length();
    // Up to a perimeter of 2560 (160 * 16) the fixed spacing holds; a perimeter of 4000 gives 4000
    // / 160 = 25.
    const double spacing = std::max<double>(kContourSpacing, perimeter / kMaxContourPoints);
    std::vector<Vec2> out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()];
        out.push_back(a);
        // An edge of 40 at spacing 16 gives ceil(2.5) = 3 pieces, so points at 1/3 and 2/3. k
        // starts at 1 because a is already in, and b is added as the next edge's start.
        const int pieces = static_cast<int>(std::ceil((b - a).length() / spacing));
        for (int k = 1; k < pieces; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(pieces);
            out.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
        }
    }
    return out;
}

// Projects p on the line through a and b and clamps the foot to the segment. For p (5, 3), a (0,
// 0), b (4, 0), t is 20 / 16 = 1.25, clamped to 1, so the distance is measured to b.
float distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

PuppetMesh::PuppetMesh(const Polygon* outline, const Vec2& textureSize)
    : mTextureSize(textureSize), mOutline(outline != nullptr ? std::make_unique<Polygon>(*outline) : nullptr) {}

PuppetMesh::~PuppetMesh() { releaseBuffers(); }

void PuppetMesh::addControlPoint(float x, float y) { mControlPoints.emplace_back(x, y); }

// Each step reads what the one before left, so the order is fixed. mCommitted is set even when the
// outline gave no contour: the mesh then stays empty and later calls do not try again.
void PuppetMesh::commit() {
    if (mCommitted) return;
    updateContour(mOutline.get());
    updateMeshPoints();
    initDeformMesh();
    mCommitted = true;
}

// The new position travels inside mMesh: it is written to the pin's vertex, and validateConstrains
// reads it back from there as the handle.
void PuppetMesh::updateControlPoint(uint32_t i, const Vec2& position) {
    if (!mCommitted || i >= mControlVertexIndices.size() || mControlVertexIndices[i] == kNoVertex) return;
    mControlPoints[i] = position;
    mMesh.SetVertex(mControlVertexIndices[i], Wml::Vector3(position.x, position.y, 0.0f));
    mConstraintsValid = false;
    mDeformationDirty = true;
}

Vec2 PuppetMesh::getControlPointLocation(uint32_t i) const {
    return i < mControlPoints.size() ? mControlPoints[i] : Vec2();
}

uint32_t PuppetMesh::controlVertexIndex(uint32_t i) const {
    return i < mControlVertexIndices.size() ? mControlVertexIndices[i] : kNoVertex;
}

void PuppetMesh::validateConstrains() {
    if (mConstraintsValid) return;
    for (uint32_t vertex : mControlVertexIndices) {
        if (vertex == kNoVertex) continue;
        Wml::Vector3 p;
        mMesh.GetVertex(vertex, p);
        mDeformer.SetDeformedHandle(vertex, Wml::Vector2(p.X(), p.Y()));
    }
    mDeformer.ForceValidation();
    mConstraintsValid = true;
}

void PuppetMesh::updateDeformedMesh() {
    if (!mCommitted || !mDeformationDirty) return;
    validateConstrains();
    mDeformer.UpdateDeformedMesh(&mMesh, true);
    mBuffersDirty = true;
    mDeformationDirty = false;
}

Rect PuppetMesh::getBoundingBox() const {
    if (!mCommitted || mMesh.GetNumVertices() == 0) return Rect();
    float box[6];
    mMesh.GetBoundingBox(box);
    return Rect(box[0], box[2], box[1] - box[0], box[3] - box[2]);
}

// Every early return leaves mContour null, which updateMeshPoints takes as an empty mesh.
void PuppetMesh::updateContour(const Polygon* outline) {
    mContour.reset();
    if (outline == nullptr || outline->getPointCount() < 3) {
        WYLogWarn("Puppet: an outline needs three points");
        return;
    }
    const auto finite = [](const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (!std::all_of(outline->points().begin(), outline->points().end(), finite)) {
        WYLogWarn("Puppet: an outline point is not a number; nothing to draw");
        return;
    }
    std::unique_ptr<Shape> shape(outline->smoothToShape(kSmoothError));
    if (!shape) return;
    Polygon flat;
    flat.flatFromShape(shape.get(), kFlattenPrecision);
    shape.reset();
    std::vector<Polygon*> rings;
    flat.expandPolygon(rings, kContourMargin);
    // The rings belong to this loop: each is wrapped at once, the first with four points or more
    // is kept, whatever its size, and the others are deleted at the end of their turn.
    for (Polygon* ring : rings) {
        std::unique_ptr<Polygon> owned(ring);
        if (!mContour && owned->getPointCount() >= 4) mContour = std::move(owned);
    }
    if (!mContour) {
        WYLogWarn("Puppet: the widened outline has no ring of four points; nothing to draw");
        return;
    }
    // Drops a point equal to an earlier one anywhere in the ring, so A B C A becomes A B C; a
    // repeated closing point would otherwise make an edge of no length.
    std::vector<Vec2> kept;
    for (const Vec2& p : mContour->points()) {
        if (std::none_of(kept.begin(), kept.end(), [&](const Vec2& k) { return k == p; })) kept.push_back(p);
    }
    mContour = std::make_unique<Polygon>(subdivided(kept));
}

// Needs mContour, which updateMeshPoints checks beforehand. The finite test comes first because a
// NaN distance is never less than kPinClearance and so would pass the clearance tests.
bool PuppetMesh::acceptsPin(const Vec2& p, const std::vector<ConstrainedTriangulation::Point>& accepted) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !mContour->isPointInside(p)) return false;
    const std::vector<Vec2>& ring = mContour->points();
    for (size_t i = 0; i < ring.size(); ++i) {
        if (distanceToSegment(p, ring[i], ring[(i + 1) % ring.size()]) < kPinClearance) return false;
    }
    return std::none_of(accepted.begin(), accepted.end(), [&](const ConstrainedTriangulation::Point& q) {
        return std::hypot(p.x - q.x, p.y - q.y) < kPinClearance;
    });
}

// Each point's index has to equal its place in mMeshPoints, because initDeformMesh appends
// vertices in that order and the triangles refer to them by index. With 100 contour points and pin
// 1 of three rejected, the pins get 100, kNoVertex and 101, and the first centre gets 102.
void PuppetMesh::updateMeshPoints() {
    mMeshPoints.clear();
    mControlVertexIndices.clear();
    mTriangles.clear();
    if (!mContour) return;
    uint32_t next = 0;
    std::vector<ConstrainedTriangulation::Point> boundary;
    for (const Vec2& p : mContour->points()) boundary.push_back({p.x, p.y, next++});
    mMeshPoints = boundary;
    std::vector<ConstrainedTriangulation::Point> interior;
    for (size_t i = 0; i < mControlPoints.size(); ++i) {
        const Vec2& p = mControlPoints[i];
        if (!acceptsPin(p, interior)) {
            WYLogWarn("Puppet: pin %zu at (%g, %g) is not inside the outline (or lies on another pin); ignored", i,
                      static_cast<double>(p.x), static_cast<double>(p.y));
            // A placeholder, so that entry i still belongs to pin i; next is not advanced, so the
            // numbering has no gap.
            mControlVertexIndices.push_back(kNoVertex);
            continue;
        }
        interior.push_back({p.x, p.y, next});
        mMeshPoints.push_back(interior.back());
        mControlVertexIndices.push_back(next++);
    }
    std::vector<ConstrainedTriangulation::Triangle> first;
    if (!ConstrainedTriangulation::triangulate(boundary, interior, first)) {
        WYLogWarn("Puppet: the outline cannot be triangulated; nothing to draw");
        mMeshPoints.clear();
        mControlVertexIndices.assign(mControlPoints.size(), kNoVertex);
        return;
    }
    // The centres refine the mesh so that it bends smoothly between the outline and the pins.
    for (const ConstrainedTriangulation::Triangle& t : first) {
        // Corners (0, 0), (30, 0) and (0, 30) give (10, 10). A centroid lies strictly inside its
        // triangle, so it does not fall on a contour point or a pin.
        const ConstrainedTriangulation::Point centre{(t.corners[0].x + t.corners[1].x + t.corners[2].x) / 3.0,
                                                     (t.corners[0].y + t.corners[1].y + t.corners[2].y) / 3.0, next++};
        mMeshPoints.push_back(centre);
        interior.push_back(centre);
    }
    if (!ConstrainedTriangulation::triangulate(boundary, interior, mTriangles)) {
        WYLogWarn("Puppet: the refined outline cannot be triangulated; nothing to draw");
        mMeshPoints.clear();
        mControlVertexIndices.assign(mControlPoints.size(), kNoVertex);
    }
}

void PuppetMesh::initDeformMesh() {
    mMesh.Clear();
    // A missing size becomes 1 to avoid dividing by zero. At width 200, x = 50 maps to 0.25, while
    // x = -16 in the widened margin maps to -0.08, so coordinates can leave the range 0 to 1.
    const float width = mTextureSize.x > 0.0f ? mTextureSize.x : 1.0f;
    const float height = mTextureSize.y > 0.0f ? mTextureSize.y : 1.0f;
    for (const ConstrainedTriangulation::Point& p : mMeshPoints) {
        const float position[4] = {static_cast<float>(p.x), static_cast<float>(p.y), 0.0f, 1.0f};
        const float uv[2] = {position[0] / width, position[1] / height};
        mMesh.AppendVertexData(position, nullptr, nullptr, uv);
    }
    for (const ConstrainedTriangulation::Triangle& t : mTriangles) {
        const uint32_t indices[3] = {t.corners[0].index, t.corners[1].index, t.corners[2].index};
        mMesh.AppendTriangleData(indices);
    }
    // Comes after all vertices and triangles are in, and before a pin can move, as
    // updateControlPoint refuses until mCommitted: the deformer starts from the rest shape.
    mDeformer.InitializeFromMesh(&mMesh);
    invalidateConstrains();
    mDeformationDirty = true;
    mBuffersDirty = true;
}

void PuppetMesh::updateBuffer() {
    auto* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    if (mBuffersDirty) {
        const std::vector<float>& positions = mMesh.GetVertices();
        const std::vector<float>& uvs = mMesh.GetTextureCoords();
        const size_t count = mMesh.GetNumVertices();
        std::vector<float> data(count * kFloatsPerVertex);
        // The mesh stores four floats a position and the fourth is dropped: vertex 2 takes
        // positions 8 to 10 and texture values 4 and 5, and lands at float 10.
        for (size_t i = 0; i < count; ++i) {
            float* v = data.data() + i * kFloatsPerVertex;
            v[0] = positions[i * 4];
            v[1] = positions[i * 4 + 1];
            v[2] = positions[i * 4 + 2];
            v[3] = uvs[i * 2];
            v[4] = uvs[i * 2 + 1];
        }
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                         GL_DYNAMIC_DRAW);
        mBuffersDirty = false;
    }
    if (mIndexBuffer == 0) {
        // The topology never changes after commit: uploaded once.
        const std::vector<uint32_t>& indices = mMesh.GetTriangles();
        gl->glGenBuffers(1, &mIndexBuffer);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                         indices.data(), GL_DYNAMIC_DRAW);
        mIndexCount = static_cast<uint32_t>(indices.size());
    }
}

void PuppetMesh::draw(GLShader* shader) {
    if (!mCommitted || shader == nullptr || mMesh.GetNumTriangles() == 0) return;
    updateBuffer();
    auto* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    const int stride = kFloatsPerVertex * static_cast<int>(sizeof(float));
    // With a buffer bound, the pointer arguments are byte offsets into it: null is the position at
    // 0, and the texture coordinate follows at 12.
    shader->setAttribute3fv(0, nullptr, stride);
    shader->setAttribute2fv(1, reinterpret_cast<const float*>(3 * sizeof(float)), stride);
    gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mIndexCount), GL_UNSIGNED_INT, nullptr);
    shader->disableVertexAttributeArray(0);
    shader->disableVertexAttributeArray(1);
    // Unbound so that later draws with client-side arrays are not read from these buffers.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Returns before touching GL when there are no buffers, so a mesh that was never drawn can be
// destroyed without a context.
void PuppetMesh::releaseBuffers() {
    if (mVertexBuffer == 0 && mIndexBuffer == 0) return;
    auto* gl = Driver::GL();
    if (mVertexBuffer != 0) gl->glDeleteBuffers(1, &mVertexBuffer);
    if (mIndexBuffer != 0) gl->glDeleteBuffers(1, &mIndexBuffer);
    mVertexBuffer = 0;
    mIndexBuffer = 0;
    // The next vertex buffer starts with no data; without this flag updateBuffer would make it but
    // not fill it.
    mBuffersDirty = true;
}

}  // namespace Orrin::Core
