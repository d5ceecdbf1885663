/*
 * Deforms a planar mesh by precomputing linear systems that lead from handle positions to the free
 * vertices, and evaluating them when a deformation is asked for. InitializeFromMesh stores the
 * rest shape and the local coordinates of each triangle; adding or removing a handle drops the
 * setup, and ValidateSetup rebuilds it at the next deformation. A deformation multiplies the
 * handle positions by mHandleToFree and, in rigid mode, runs UpdateScaledTriangle on every
 * triangle before ApplyFittingStep solves for the final positions. These stages share mSolveIndex,
 * which puts free vertices before handles, and they fill handle vectors in the order of the set,
 * so the two orders must stay the same.
 */
#include "mesh/arap/RigidMeshDeformer2D.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/CoreLog.h"
#include "mesh/arap/TriangleMesh.h"
#include "mesh/wml/GVector.h"
#include "mesh/wml/LinearSystem.h"
#include "mesh/wml/TriangleMetrics.h"
#include "mesh/wml/Vector3.h"

namespace Orrin::Core::ARAP {

namespace {

using Wml::GMatrix;
using Wml::GVector;
using Wml::Vector2;

// The dense setup holds a 2n × 2n matrix: beyond this many vertices it would take hundreds of
// megabytes and minutes, so such a mesh is refused.
constexpr uint32_t kMaxSetupVertices = 2048;
// Absolute distance, in mesh units, by which a corner rebuilt from its local coordinates may miss
// the real one.
constexpr float kLocalCoordsTolerance = 0.001f;

// A quarter turn clockwise.
Vector2 turn(const Vector2& p) { return {p.Y(), -p.X()}; }

bool finite(const GMatrix& m) {
    const float* data = m;
    for (int i = 0; i < m.GetQuantity(); ++i) {
        if (!std::isfinite(data[i])) return false;
    }
    return true;
}

// a · b (or I - a · b) with the sums kept in double: the setup's matrices are large enough that
// float sums lose the accuracy a rigid motion needs.
GMatrix productInDouble(const GMatrix& a, const GMatrix& b, bool fromIdentity = false) {
    GMatrix result(a.GetRows(), b.GetColumns());
    std::vector<double> row(static_cast<size_t>(b.GetColumns()));
    for (int i = 0; i < a.GetRows(); ++i) {
        std::fill(row.begin(), row.end(), 0.0);
        for (int k = 0; k < a.GetColumns(); ++k) {
            const double aik = a(i, k);
            // A zero factor adds nothing, and skipping it saves a whole pass over the row.
            if (aik == 0.0) continue;
            const float* bk = b[k];
            for (int j = 0; j < b.GetColumns(); ++j) row[j] += aik * bk[j];
        }
        for (int j = 0; j < b.GetColumns(); ++j) {
            result(i, j) = static_cast<float>(fromIdentity ? (i == j ? 1.0 : 0.0) - row[j] : row[j]);
        }
    }
    return result;
}

// m · v with the sum in double.
GVector productInDouble(const GMatrix& m, const GVector& v) {
    GVector result(m.GetRows());
    for (int i = 0; i < m.GetRows(); ++i) {
        double sum = 0.0;
        for (int j = 0; j < m.GetColumns(); ++j) sum += static_cast<double>(m(i, j)) * v[j];
        result[i] = static_cast<float>(sum);
    }
    return result;
}

// Solves with the LU factors, then once more for the residual (taken in double): the fitting
// systems are ill conditioned enough that one float solve misses by about a thousandth of a pixel.
bool solveRefined(const GMatrix& matrix, const Wml::LinearSystemExt::LUData& lu, const GVector& rhs, GVector& x) {
    if (!Wml::LinearSystemExt::LUBackSub(lu, rhs, x)) return false;
    GVector residual = productInDouble(matrix, x);
    // Until here residual holds matrix · x. This turns it into rhs - matrix · x, and solving for
    // that gives the error left in x.
    for (int i = 0; i < residual.GetSize(); ++i) residual[i] = rhs[i] - residual[i];
    GVector correction(x.GetSize());
    if (!Wml::LinearSystemExt::LUBackSub(lu, residual, correction)) return false;
    x += correction;
    return true;
}

// Union-find over the vertices: the parts of the mesh that hang together through triangles.
uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        // Path halving: each visited vertex is pointed at its grandparent, so later searches get
        // shorter. The loop ends because a root is its own parent, which the caller establishes
        // with iota.
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

}  // namespace

RigidMeshDeformer2D::RigidMeshDeformer2D() = default;
RigidMeshDeformer2D::~RigidMeshDeformer2D() = default;

void RigidMeshDeformer2D::InitializeFromMesh(const TriangleMesh* mesh) {
    mHandles.clear();
    mRestVertices.clear();
    mDeformedVertices.clear();
    mTriangles.clear();
    mMeshUsable = true;
    InvalidateSetup();
    // A null mesh leaves an empty deformer: without vertices every handle is refused, so no setup
    // is attempted.
    if (mesh == nullptr) return;
    const uint32_t n = mesh->GetVertexCount();
    for (uint32_t i = 0; i < n; ++i) {
        Wml::Vector3 p;
        mesh->GetVertex(i, p);
        mRestVertices.push_back({Vector2(p.X(), p.Y())});
    }
    mDeformedVertices = mRestVertices;
    for (uint32_t t = 0, count = mesh->GetTriangleCount(); t < count; ++t) {
        Triangle triangle;
        mesh->GetTriangle(t, triangle.vertexIndices);
        for (uint32_t index : triangle.vertexIndices) {
            if (index >= n) {
                WYLogWarn("ARAP: triangle %u names vertex %u of a mesh of %u vertices", t, index, n);
                mMeshUsable = false;
            }
        }
        mTriangles.push_back(std::move(triangle));
    }
    // Bad indices have to stop here, because the loop below reads rest positions through them.
    if (!mMeshUsable) return;
    for (size_t t = 0; t < mTriangles.size(); ++t) {
        Triangle& triangle = mTriangles[t];
        for (int k = 0; k < 3; ++k) {
            const Vector2& p0 = mRestVertices[triangle.vertexIndices[k]].position;
            const Vector2& p1 = mRestVertices[triangle.vertexIndices[(k + 1) % 3]].position;
            const Vector2& p2 = mRestVertices[triangle.vertexIndices[(k + 2) % 3]].position;
            const Vector2 e = p1 - p0;
            const Vector2 r = turn(e);
            const Vector2 d = p2 - p0;
            // For corners (0, 0), (1, 0), (0, 1) and k = 0, e = (1, 0), r = (0, -1) and d = (0,
            // 1), so x = 0 and y = -1, and p0 + 0 · e - 1 · r gives (0, 1) again. Dividing by the
            // squared edge length makes the coordinates independent of size, so they also hold for
            // a moved, rotated or uniformly scaled copy of the triangle.
            const float x = d.Dot(e) / e.Dot(e);
            const float y = d.Dot(r) / r.Dot(r);
            const Vector2 rebuilt = p0 + e * x + r * y;
            const float miss = Vector2(rebuilt - p2).Length();
            // Written so that a NaN (coincident corners) fails too.
            if (!(miss <= kLocalCoordsTolerance)) {
                WYLogWarn("ARAP: triangle %zu is degenerate; the mesh cannot be deformed", t);
                mMeshUsable = false;
                return;
            }
            triangle.localCoords[k] = Vector2(x, y);
        }
    }
}

bool RigidMeshDeformer2D::SetDeformedHandle(uint32_t vertex, const Vector2& position) {
    Constraint constraint;
    constraint.vertexIndex = vertex;
    constraint.position = position;
    return UpdateConstraint(constraint);
}

bool RigidMeshDeformer2D::UpdateConstraint(const Constraint& constraint) {
    if (constraint.vertexIndex >= mDeformedVertices.size()) {
        WYLogWarn("ARAP: handle on vertex %u refused, the mesh has %zu vertices", constraint.vertexIndex,
                  mDeformedVertices.size());
        return false;
    }
    auto found = mHandles.find(constraint);
    if (found != mHandles.end()) {
        // The position is not part of the ordering, so replacing the element keeps the set's order.
        mHandles.erase(found);
        mHandles.insert(constraint);
    } else {
        mHandles.insert(constraint);
        // A new handle takes a vertex out of the free ones, which changes the block sizes and the
        // solve order. Moving an existing handle changes neither, so the branch above keeps the
        // setup.
        InvalidateSetup();
    }
    // Written at once, since ValidateDeformedMesh copies no positions when every vertex is a
    // handle.
    mDeformedVertices[constraint.vertexIndex].position = constraint.position;
    return true;
}

void RigidMeshDeformer2D::RemoveHandle(uint32_t vertex) {
    if (vertex >= mDeformedVertices.size()) return;
    Constraint key;
    key.vertexIndex = vertex;
    // Erasing a vertex that has no handle does nothing to the set, but the setup is still dropped
    // below and built again when next needed.
    mHandles.erase(key);
    mDeformedVertices[vertex] = mRestVertices[vertex];
    InvalidateSetup();
}

// Clearing the failure flag along with the valid flag is what lets a refused setup be tried again
// after the handles change.
void RigidMeshDeformer2D::InvalidateSetup() {
    mSetupValid = false;
    mSetupFailed = false;
}

bool RigidMeshDeformer2D::ValidateSetup() {
    if (mSetupValid) return true;
    // Having fewer than two handles is a normal state, so it returns without counting an attempt
    // or marking a failure.
    if (mHandles.size() < 2 || mSetupFailed) return false;
    const uint32_t n = GetVertexCount();
    ++mSetupCount;
    WYLogInfo("Computing matrices for mesh with %d verts....this might take a while...\n", static_cast<int>(n));
    bool ok = mMeshUsable;
    if (!ok) WYLogWarn("ARAP: setup refused, the mesh has a degenerate triangle");
    if (ok && n > kMaxSetupVertices) {
        WYLogWarn("ARAP: setup refused, %u vertices are more than %u", n, kMaxSetupVertices);
        ok = false;
    }
    if (ok) {
        // Every part that hangs together must hold two handles, or its position is undetermined
        // (a vertex on no triangle is a part of its own).
        std::vector<uint32_t> parent(n);
        std::iota(parent.begin(), parent.end(), 0u);
        for (const Triangle& triangle : mTriangles) {
            for (int k = 1; k < 3; ++k) {
                parent[findRoot(parent, triangle.vertexIndices[k])] = findRoot(parent, triangle.vertexIndices[0]);
            }
        }
        std::vector<uint32_t> handlesInPart(n, 0);
        // Counted after all unions are done, since a root found earlier could still be hung under
        // another one.
        for (const Constraint& handle : mHandles) ++handlesInPart[findRoot(parent, handle.vertexIndex)];
        for (uint32_t v = 0; v < n && ok; ++v) {
            // A shift, a rotation and a uniform scale in the plane have four unknowns together,
            // and one handle gives only two equations, so a part needs a second one.
            if (handlesInPart[findRoot(parent, v)] < 2) {
                WYLogWarn("ARAP: setup refused, vertex %u belongs to a part with fewer than two handles", v);
                ok = false;
            }
        }
    }
    // The chain stops at the first failure, so later stages can still hold matrices of an earlier
    // handle set. mSetupValid is false at this point and stays so, which keeps them from being
    // used.
    ok = ok && PrecomputeOrientationMatrix();
    for (size_t t = 0; ok && t < mTriangles.size(); ++t) ok = PrecomputeScalingMatrices(t);
    ok = ok && PrecomputeFittingMatrices();
    if (!ok) {
        WYLogWarn("ARAP: setup failed; the mesh stays at rest until the handles change");
        mSetupFailed = true;
        return false;
    }
    WYLogInfo("Done!\n");
    mSetupValid = true;
    return true;
}

// With five vertices and handles on 1 and 3, vertices 0, 2 and 4 get indices 0, 1 and 2, and the
// handles get 3 and 4. The free unknowns thus form the top left block of each full matrix and the
// handles the columns to its right. Both precompute steps call this and get the same order,
// because the handle set does not change between them.
bool RigidMeshDeformer2D::BuildSolveOrder(std::vector<Constraint>& handles) {
    const uint32_t n = GetVertexCount();
    handles.assign(mHandles.begin(), mHandles.end());
    mSolveIndex.assign(n, 0);
    std::vector<bool> isHandle(n, false);
    for (const Constraint& handle : handles) isHandle[handle.vertexIndex] = true;
    uint32_t next = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (!isHandle[v]) mSolveIndex[v] = next++;
    }
    const uint32_t freeCount = next;
    for (const Constraint& handle : handles) mSolveIndex[handle.vertexIndex] = next++;
    // Holds as long as the handles are distinct vertices, which the ordering of the set by vertex
    // index ensures.
    if (freeCount != n - handles.size() || next != n) {
        WYLogWarn("ARAP: solve order does not add up (%u free of %u)", freeCount, n);
        return false;
    }
    return true;
}

// Builds the map from handle positions q to the free positions u of step 1. The error of a corner
// is its squared distance from the point that its local coordinates give on the opposite edge's
// frame. Summed over the mesh this is a quadratic form, and setting its gradient for the free
// coordinates to zero gives G' · u + B · q = 0, hence u = -G'⁻¹ · B · q.
bool RigidMeshDeformer2D::PrecomputeOrientationMatrix() {
    std::vector<Constraint> handles;
    if (!BuildSolveOrder(handles)) return false;
    const int n = static_cast<int>(GetVertexCount());
    const int freeCount = n - static_cast<int>(handles.size());
    if (freeCount == 0) {
        // Every vertex is a handle: step 1 has nothing to solve.
        mHandleToFree = GMatrix();
        return true;
    }
    GMatrix g(2 * n, 2 * n);
    for (const Triangle& triangle : mTriangles) {
        for (int k = 0; k < 3; ++k) {
            const float x = triangle.localCoords[k].X();
            const float y = triangle.localCoords[k].Y();
            const int ax = 2 * static_cast<int>(mSolveIndex[triangle.vertexIndices[k]]), ay = ax + 1;
            const int bx = 2 * static_cast<int>(mSolveIndex[triangle.vertexIndices[(k + 1) % 3]]), by = bx + 1;
            const int cx = 2 * static_cast<int>(mSolveIndex[triangle.vertexIndices[(k + 2) % 3]]), cy = cx + 1;
            // With the names standing for coordinates, the terms below are (ax + x(bx - ax) + y(by
            // - ay) - cx)² and its counterpart (ay + x(by - ay) - y(bx - ax) - cy)², multiplied
            // out. For x = 0 and y = -1, aa = 2 and ab = -2. Each mixed product is stored once
            // with its full factor, so g itself is not symmetric.
            const float aa = 1.0f - 2.0f * x + x * x + y * y;
            const float ab = 2.0f * x - 2.0f * x * x - 2.0f * y * y;
            g(ax, ax) += aa;
            g(ay, ay) += aa;
            g(ax, bx) += ab;
            g(ay, by) += ab;
            g(ax, by) += 2.0f * y;
            g(ay, cx) += 2.0f * y;
            g(bx, cy) += 2.0f * y;
            g(ay, bx) += -2.0f * y;
            g(ax, cy) += -2.0f * y;
            g(by, cx) += -2.0f * y;
            g(ax, cx) += -2.0f + 2.0f * x;
            g(ay, cy) += -2.0f + 2.0f * x;
            g(bx, bx) += x * x + y * y;
            g(by, by) += x * x + y * y;
            g(bx, cx) += -2.0f * x;
            g(by, cy) += -2.0f * x;
            g(cx, cx) += 1.0f;
            g(cy, cy) += 1.0f;
        }
    }
    GVector rest(2 * n);
    for (int v = 0; v < n; ++v) {
        const int s = static_cast<int>(mSolveIndex[v]);
        rest[2 * s] = mRestVertices[v].position.X();
        rest[2 * s + 1] = mRestVertices[v].position.Y();
    }
    // The rest shape matches its own local coordinates, so this error is zero up to rounding. It
    // is only logged and has no say in whether the setup succeeds.
    WYLogInfo("    (test) Residual is %f\n", static_cast<double>(rest.Dot(g * rest)));

    const int f2 = 2 * freeCount, h2 = 2 * (n - freeCount);
    GMatrix g00(f2, f2), g01(f2, h2), g10(h2, f2);
    ExtractSubMatrix(g, 0, 0, g00);
    ExtractSubMatrix(g, 0, f2, g01);
    ExtractSubMatrix(g, f2, 0, g10);
    // The solve order decides on which side of the diagonal a mixed product lands, so the
    // transpose is added to gather both sides; for the squares it supplies the factor 2 of the
    // derivative. The block of handles with handles does not depend on the free vertices and is
    // left out.
    const GMatrix gPrime = g00 + g00.Transpose();
    const GMatrix b = g01 + g10.Transpose();
    GMatrix inverse(f2, f2);
    if (!Wml::LinearSystem::Inverse(gPrime, inverse)) {
        WYLogWarn("ARAP: the orientation system is singular");
        return false;
    }
    // One Newton step X += X·(I - G'·X) recovers the digits the float elimination lost.
    inverse += productInDouble(inverse, productInDouble(gPrime, inverse, true));
    mHandleToFree = -productInDouble(inverse, b);
    // A NaN or infinity in this matrix would reach free vertices with every later product, so it
    // counts as a failed setup.
    if (!finite(mHandleToFree)) {
        WYLogWarn("ARAP: the orientation system has no finite solution");
        return false;
    }
    return true;
}

// Prepares the fit of a similar copy of the rest triangle to its step 1 corners u. The unknowns w
// are corners 0 and 1; corner 2 follows as w0 + a(w1 - w0) + b · turn(w1 - w0). The sum of the
// three squared distances then has the gradient F · w + C · u. Only the local coordinates enter,
// so the matrices do not depend on the handles.
bool RigidMeshDeformer2D::PrecomputeScalingMatrices(size_t index) {
    Triangle& triangle = mTriangles[index];
    const float a = triangle.localCoords[0].X();
    const float b = triangle.localCoords[0].Y();
    // For a = 0 and b = -1, d0 = 2 + 2 · 2 = 6, d1 = 2 + 2 · 1 = 4 and m = -2. The leading 2 comes
    // from each corner's own distance and keeps F positive definite for finite a and b.
    const float d0 = 2.0f + 2.0f * ((1.0f - a) * (1.0f - a) + b * b);
    const float d1 = 2.0f + 2.0f * (a * a + b * b);
    const float m = 2.0f * (a - a * a - b * b);
    const float f[16] = {d0,       0.0f,      m,         2.0f * b,  //
                         0.0f,     d0,        -2.0f * b, m,         //
                         m,        -2.0f * b, d1,        0.0f,      //
                         2.0f * b, m,         0.0f,      d1};
    const float c[24] = {-2.0f, 0.0f,  0.0f,  0.0f,  -2.0f * (1.0f - a), -2.0f * b,           //
                         0.0f,  -2.0f, 0.0f,  0.0f,  2.0f * b,           -2.0f * (1.0f - a),  //
                         0.0f,  0.0f,  -2.0f, 0.0f,  -2.0f * a,          2.0f * b,            //
                         0.0f,  0.0f,  0.0f,  -2.0f, -2.0f * b,          -2.0f * a};
    GMatrix inverse(4, 4);
    if (!Wml::LinearSystem::Inverse(GMatrix(4, 4, f), inverse) || !finite(inverse)) {
        WYLogWarn("ARAP: the fitting matrix of triangle %zu is singular", index);
        return false;
    }
    // The sign is stored with the inverse, so UpdateScaledTriangle gets w = -F⁻¹ · C · u from two
    // plain products.
    triangle.fitInverse = -inverse;
    triangle.fitCoupling = GMatrix(4, 6, c);
    return true;
}

// Builds the step 2 system, in which each edge is to have the same difference vector as in its
// rescaled triangle. The squared error |(wi - wj) - (si - sj)|² contributes 2, -2, -2 and 2, so an
// edge shared by two triangles adds 4 and -4 in all. The targets s appear only on the right-hand
// side, which is why the factors remain usable while handles move.
bool RigidMeshDeformer2D::PrecomputeFittingMatrices() {
    std::vector<Constraint> handles;
    if (!BuildSolveOrder(handles)) return false;
    const int n = static_cast<int>(GetVertexCount());
    const int freeCount = n - static_cast<int>(handles.size());
    // Nothing is left to factor, and ValidateDeformedMesh returns before it would use these
    // members.
    if (freeCount == 0) return true;
    GMatrix m(n, n);
    for (const Triangle& triangle : mTriangles) {
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>(mSolveIndex[triangle.vertexIndices[k]]);
            const int j = static_cast<int>(mSolveIndex[triangle.vertexIndices[(k + 1) % 3]]);
            m(i, i) += 2.0f;
            m(i, j) -= 2.0f;
            m(j, i) -= 2.0f;
            m(j, j) += 2.0f;
        }
    }
    mFitMatrixX.SetSize(freeCount, freeCount);
    mFitHandleX.SetSize(freeCount, n - freeCount);
    // m is symmetric and already holds full derivatives, so these two blocks suffice without the
    // transposed parts that step 1 adds.
    ExtractSubMatrix(m, 0, 0, mFitMatrixX);
    ExtractSubMatrix(m, 0, freeCount, mFitHandleX);
    // The edge differences do not mix x with y, so both coordinates have the same matrix.
    mFitMatrixY = mFitMatrixX;
    mFitHandleY = mFitHandleX;
    if (!Wml::LinearSystemExt::LUDecompose(mFitMatrixX, mFitLUX) ||
        !Wml::LinearSystemExt::LUDecompose(mFitMatrixY, mFitLUY)) {
        WYLogWarn("ARAP: the fitting system is singular");
        return false;
    }
    return true;
}

bool RigidMeshDeformer2D::ValidateDeformedMesh(bool rigid) {
    // This is not a failure: nothing is solved, mDeformedVertices stays as it is, and
    // UpdateDeformedMesh shows the rest shape.
    if (mHandles.size() < 2) return true;
    if (!ValidateSetup()) return false;
    const int n = static_cast<int>(GetVertexCount());
    const int handleCount = static_cast<int>(mHandles.size());
    if (handleCount == n) return true;  // the handles are the whole result
    GVector q(2 * handleCount);
    int k = 0;
    for (const Constraint& handle : mHandles) {
        // The set's order is also the column order of mHandleToFree, so pair k belongs to the
        // handle whose solve index is the free count plus k.
        q[2 * k] = handle.position.X();
        q[2 * k + 1] = handle.position.Y();
        ++k;
    }
    const GVector u = mHandleToFree * q;
    for (const Constraint& handle : mHandles) mDeformedVertices[handle.vertexIndex].position = handle.position;
    std::vector<bool> isHandle(static_cast<size_t>(n), false);
    for (const Constraint& handle : mHandles) isHandle[handle.vertexIndex] = true;
    for (int v = 0; v < n; ++v) {
        if (isHandle[v]) continue;
        const int s = static_cast<int>(mSolveIndex[v]);
        mDeformedVertices[v].position = Vector2(u[2 * s], u[2 * s + 1]);
    }
    if (!rigid) return true;
    // Every triangle is rescaled before any vertex moves again, since each one reads the step 1
    // positions of its corners.
    for (size_t t = 0; t < mTriangles.size(); ++t) UpdateScaledTriangle(t);
    return ApplyFittingStep();
}

void RigidMeshDeformer2D::UpdateScaledTriangle(size_t index) {
    Triangle& triangle = mTriangles[index];
    GVector u(6);
    for (int k = 0; k < 3; ++k) {
        const Vector2& p = mDeformedVertices[triangle.vertexIndices[k]].position;
        u[2 * k] = p.X();
        u[2 * k + 1] = p.Y();
    }
    const GVector z = triangle.fitInverse * (triangle.fitCoupling * u);
    Vector2 w0(z[0], z[1]);
    Vector2 w1(z[2], z[3]);
    const Vector2 e = w1 - w0;
    const float a = triangle.localCoords[0].X(), b = triangle.localCoords[0].Y();
    Vector2 w2 = w0 + e * a + turn(e) * b;
    // The fitted triangle is similar to the rest one, so the ratio of one edge restores all three:
    // a rest length of 10 over a fitted length of 5 gives s = 2.
    const float restLength =
        Vector2(mRestVertices[triangle.vertexIndices[1]].position - mRestVertices[triangle.vertexIndices[0]].position)
            .Length();
    const float fittedLength = e.Length();
    // A triangle squeezed to a point has no size to restore; it is left as fitted.
    const float s = fittedLength > 0.0f ? restLength / fittedLength : 1.0f;
    Wml::Scale(w0, w1, w2, s);
    triangle.scaledCorners[0] = w0;
    triangle.scaledCorners[1] = w1;
    triangle.scaledCorners[2] = w2;
}

// Solves M · u = -(H · q + f) for x and y separately, where M and H are the free and handle blocks
// from PrecomputeFittingMatrices and f gathers the edge targets. Both solves finish before a
// position is written, so a failure leaves the step 1 result in mDeformedVertices.
bool RigidMeshDeformer2D::ApplyFittingStep() {
    const int n = static_cast<int>(GetVertexCount());
    const int handleCount = static_cast<int>(mHandles.size());
    const int freeCount = n - handleCount;
    std::vector<float> fx(static_cast<size_t>(n), 0.0f), fy(static_cast<size_t>(n), 0.0f);
    for (const Triangle& triangle : mTriangles) {
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>(mSolveIndex[triangle.vertexIndices[k]]);
            const int j = static_cast<int>(mSolveIndex[triangle.vertexIndices[(k + 1) % 3]]);
            const Vector2& s0 = triangle.scaledCorners[k];
            const Vector2& s1 = triangle.scaledCorners[(k + 1) % 3];
            // This is the constant part of the derivative: with s0.X() = 1 and s1.X() = 4, i gets
            // -2 + 8 = 6 and j gets 2 - 8 = -6. Entries from freeCount upwards belong to handles
            // and are not read later.
            fx[i] += -2.0f * s0.X() + 2.0f * s1.X();
            fx[j] += 2.0f * s0.X() - 2.0f * s1.X();
            fy[i] += -2.0f * s0.Y() + 2.0f * s1.Y();
            fy[j] += 2.0f * s0.Y() - 2.0f * s1.Y();
        }
    }
    GVector qx(handleCount), qy(handleCount);
    int k = 0;
    for (const Constraint& handle : mHandles) {
        qx[k] = handle.position.X();
        qy[k] = handle.position.Y();
        ++k;
    }
    GVector rx = mFitHandleX * qx;
    GVector ry = mFitHandleY * qy;
    for (int i = 0; i < freeCount; ++i) {
        rx[i] = -(rx[i] + fx[i]);
        ry[i] = -(ry[i] + fy[i]);
    }
    GVector ux(freeCount), uy(freeCount);
    if (!solveRefined(mFitMatrixX, mFitLUX, rx, ux) || !solveRefined(mFitMatrixY, mFitLUY, ry, uy)) {
        WYLogWarn("ARAP: the fitting solve failed");
        return false;
    }
    std::vector<bool> isHandle(static_cast<size_t>(n), false);
    for (const Constraint& handle : mHandles) isHandle[handle.vertexIndex] = true;
    for (int v = 0; v < n; ++v) {
        if (isHandle[v]) continue;
        const int s = static_cast<int>(mSolveIndex[v]);
        mDeformedVertices[v].position = Vector2(ux[s], uy[s]);
    }
    return true;
}

bool RigidMeshDeformer2D::UpdateDeformedMesh(TriangleMesh* mesh, bool rigid) {
    const bool deformed = ValidateDeformedMesh(rigid);
    // With fewer than two handles deformed is true although nothing was solved, so the count has
    // to be tested as well.
    const bool useDeformed = mHandles.size() >= 2 && deformed;
    const std::vector<Vertex>& source = useDeformed ? mDeformedVertices : mRestVertices;
    // The deformation has already run, so a null mesh still updates the deformer's own vertices
    // and gets the result.
    if (mesh == nullptr) return deformed;
    // If the two sizes differ, the vertices beyond the smaller one are left alone.
    const uint32_t count = std::min<uint32_t>(mesh->GetVertexCount(), GetVertexCount());
    for (uint32_t i = 0; i < count; ++i) {
        mesh->SetVertex(i, Wml::Vector3(source[i].position.X(), source[i].position.Y(), 0.0f));
    }
    return deformed;
}

void RigidMeshDeformer2D::UnTransformPoint(Vector2& point) const {
    for (const Triangle& triangle : mTriangles) {
        const Vector2& p0 = mDeformedVertices[triangle.vertexIndices[0]].position;
        const Vector2& p1 = mDeformedVertices[triangle.vertexIndices[1]].position;
        const Vector2& p2 = mDeformedVertices[triangle.vertexIndices[2]].position;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        Wml::BarycentricCoords(p0, p1, p2, point, b0, b1, b2);
        const auto inside = [](float b) { return b >= 0.0f && b <= 1.0f; };
        // The bounds are inclusive, so a point on a shared edge goes to whichever triangle comes
        // first in the list. A NaN fails the comparisons, and the triangle is passed over.
        if (!inside(b0) || !inside(b1) || !inside(b2)) continue;
        // The same weights applied to the rest corners carry the point over linearly; a point at
        // the centroid, with weights of one third each, lands on the rest centroid.
        point = mRestVertices[triangle.vertexIndices[0]].position * b0 +
                mRestVertices[triangle.vertexIndices[1]].position * b1 +
                mRestVertices[triangle.vertexIndices[2]].position * b2;
        return;
    }
}

// The size of the block comes from destination, so callers size it beforehand, and the block has
// to lie inside source.
void ExtractSubMatrix(const GMatrix& source, int firstRow, int firstColumn, GMatrix& destination) {
    for (int i = 0; i < destination.GetRows(); ++i) {
        for (int j = 0; j < destination.GetColumns(); ++j) destination(i, j) = source(firstRow + i, firstColumn + j);
    }
}

}  // namespace Orrin::Core::ARAP

namespace Orrin::Core::Wml {

void Scale(Vector2& a, Vector2& b, Vector2& c, float s) {
    // The centroid is taken before a changes, as all three corners need the old one. For (0, 0),
    // (3, 0), (0, 3) and s = 2, m is (1, 1) and the corners become (-1, -1), (5, -1), (-1, 5).
    const Vector2 m = (a + b + c) * 0.33333334f;
    a = (a - m) * s + m;
    b = (b - m) * s + m;
    c = (c - m) * s + m;
}

}  // namespace Orrin::Core::Wml
