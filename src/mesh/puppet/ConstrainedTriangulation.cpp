/*
 * Triangulates an outline by inserting its points, forcing its edges into the triangulation,
 * adding the interior points and keeping the faces that lie inside. CGAL triangulates the whole
 * convex hull, so a flood fill from outside numbers the faces by how many outline edges separate
 * them from it, and odd numbers are kept. Each vertex carries the caller's index, which also
 * serves to detect coinciding points. Failures come back either as false from the helpers or as
 * exceptions, and the public entry point turns both into false with an empty result.
 */
#include "mesh/puppet/ConstrainedTriangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <exception>
#include <list>
#include <utility>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// Marks a vertex that has no index yet, so a caller's point must not use this value as its own
// index: it would be reported as a corner that was not given.
constexpr uint32_t kNoIndex = UINT32_MAX;

struct VertexInfo {
    uint32_t index = kNoIndex;
};

// Nesting level counted in constrained edges crossed from the outside: odd levels are inside.
struct FaceInfo {
    int nestingLevel = -1;
    // An unvisited face counts as outside too, since -1 % 2 is -1 in C++.
    bool inDomain() const { return nestingLevel % 2 == 1; }
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Crossing constraints throw rather than create vertices of their own, which would have no index.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure, CGAL::No_constraint_intersection_tag>;

// Gives one connected region its level. Faces across an unconstrained edge join the queue;
// constrained edges are collected in border for the caller to cross later.
void markFrom(Cdt& cdt, Cdt::Face_handle start, int level, std::list<Cdt::Edge>& border) {
    if (start->info().nestingLevel != -1) return;
    std::list<Cdt::Face_handle> queue{start};
    while (!queue.empty()) {
        Cdt::Face_handle face = queue.front();
        queue.pop_front();
        // A face can be queued by more than one neighbour before its turn comes, so it is checked
        // again here.
        if (face->info().nestingLevel != -1) continue;
        face->info().nestingLevel = level;
        for (int i = 0; i < 3; ++i) {
            Cdt::Face_handle next = face->neighbor(i);
            if (next->info().nestingLevel != -1) continue;
            if (cdt.is_constrained(Cdt::Edge(face, i))) {
                border.emplace_back(face, i);
            } else {
                queue.push_back(next);
            }
        }
    }
}

// Flood fill from the infinite face, one level deeper at each constrained edge.
void markDomains(Cdt& cdt) {
    for (Cdt::Face_handle face : cdt.all_face_handles()) face->info().nestingLevel = -1;
    std::list<Cdt::Edge> border;
    // The infinite face lies outside the hull, so level 0 is the outside. For a simple outline the
    // pockets between hull and outline are 0 as well, and the interior becomes 1.
    markFrom(cdt, cdt.infinite_face(), 0, border);
    while (!border.empty()) {
        const Cdt::Edge edge = border.front();
        border.pop_front();
        Cdt::Face_handle next = edge.first->neighbor(edge.second);
        if (next->info().nestingLevel == -1) markFrom(cdt, next, edge.first->info().nestingLevel + 1, border);
    }
}

bool insertPoint(Cdt& cdt, const ConstrainedTriangulation::Point& point, Cdt::Vertex_handle& vertex) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        WYLogWarn("Triangulation: point %u is not finite", point.index);
        return false;
    }
    // CGAL returns the existing vertex when one already sits at this position, so an index that is
    // already set reveals a duplicate.
    vertex = cdt.insert(Kernel::Point_2(point.x, point.y));
    if (vertex->info().index != kNoIndex) {
        WYLogWarn("Triangulation: points %u and %u coincide", vertex->info().index, point.index);
        return false;
    }
    vertex->info().index = point.index;
    return true;
}

bool build(const std::vector<ConstrainedTriangulation::Point>& boundary,
           const std::vector<ConstrainedTriangulation::Point>& interior,
           std::vector<ConstrainedTriangulation::Triangle>& out) {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> ring(boundary.size());
    for (size_t i = 0; i < boundary.size(); ++i) {
        if (!insertPoint(cdt, boundary[i], ring[i])) return false;
    }
    // The modulo joins the last point to the first. The edges go in before the interior points,
    // and an interior point that falls on one splits it into two constrained edges, so the ring
    // stays closed.
    for (size_t i = 0; i < ring.size(); ++i) cdt.insert_constraint(ring[i], ring[(i + 1) % ring.size()]);
    for (const ConstrainedTriangulation::Point& point : interior) {
        Cdt::Vertex_handle vertex;
        if (!insertPoint(cdt, point, vertex)) return false;
    }
    markDomains(cdt);
    for (Cdt::Face_handle face : cdt.finite_face_handles()) {
        if (!face->info().inDomain()) continue;
        ConstrainedTriangulation::Triangle triangle;
        for (int k = 0; k < 3; ++k) {
            const Cdt::Vertex_handle vertex = face->vertex(k);
            if (vertex->info().index == kNoIndex) {
                WYLogWarn("Triangulation: a corner is none of the given points");
                return false;
            }
            // The coordinates are the input values unchanged, and CGAL lists a face's corners
            // counterclockwise with y up.
            triangle.corners[k] = {vertex->point().x(), vertex->point().y(), vertex->info().index};
        }
        out.push_back(triangle);
    }
    return true;
}

}  // namespace

bool ConstrainedTriangulation::triangulate(const std::vector<Point>& boundary, const std::vector<Point>& interior,
                                           std::vector<Triangle>& out) {
    out.clear();
    if (boundary.size() < 3) {
        WYLogWarn("Triangulation: an outline needs three points, it has %zu", boundary.size());
        return false;
    }
    bool ok = false;
    try {
        ok = build(boundary, interior, out);
    } catch (const std::exception& e) {
        WYLogWarn("Triangulation: the outline is not simple (%s)", e.what());
        ok = false;
    }
    // Triangles are appended as they are found, so a failure part way through would otherwise
    // leave a partial list.
    if (!ok) out.clear();
    return ok;
}

}  // namespace Orrin::Core
