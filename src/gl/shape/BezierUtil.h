#pragma once
// Numerics of Bezier curves in single precision: roots in Bernstein form, alignment to a line,
// angles, arc length by 24-point Gauss-Legendre quadrature, nearest table point, the ratios
// behind curve construction through points, line-line intersection, inflections, the box of
// several curves and the subdivision that finds where two curves cross.
//
// Threading: pure functions over their arguments and constant tables; any thread.

#include <vector>

#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Bezier;

class BezierUtil {
public:
    // The derivative of a curve at t, in the form that length() integrates.
    using DerivativeFunction = Vec2 (*)(float t, Bezier* curve);

    // Abscissae and weights of the 24-point Gauss-Legendre rule on -1..1, in pairs (-x, +x)
    // of increasing |x|.
    static const float mTvalues[24];
    static const float mCvalues[24];
    static constexpr int mTvalueSize = 24;
    static constexpr float epsilon = 1e-6f;

    static bool approximately(float a, float b, float precision);
    static bool between(float v, float m, float M);
    static float arcfn(float t, DerivativeFunction f, Bezier* b);
    static float length(DerivativeFunction f, Bezier* b);
    // Signed angle at o between o->p and o->q; its sign tells on which side of o->p q lies.
    static float angle(Vec2 o, Vec2 p, Vec2 q);
    // The first table entry nearest to p.
    static void closest(const std::vector<Vec2>* table, Vec2 p, float* distance, int* index);
    static float abcratio(float t, int n);
    static float abcratio(int n);
    static float projection_ratio(float t, int n);
    static float projection_ratio(int n);
    // Crossing of the infinite lines (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4); false when parallel.
    static bool lli8(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, Vec2* out);
    // Crossing of the finite segments p1-p2 and p3-p4, end points included; false when they
    // are parallel (also collinear) or do not reach each other.
    static bool lli4(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out);
    // Intersects the degenerate segments a-a and b-b, which never cross: always false.
    static bool lli(Vec2 a, Vec2 b, Vec2* out);
    // A new cubic that is the straight segment p1-p2 (caller owns it).
    static Bezier* makeline(Vec2 p1, Vec2 p2);
    static Rect find_bbox(const std::vector<Bezier*>* list);
    // The points moved and turned so that the line p1-p2 lies on the x axis.
    static void align(const std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<Vec2>* out);
    // Parameters in 0..1 where the quadratic or cubic of these control points crosses the line
    // through p1 and p2.
    static void roots(const std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<float>* out);
    // Roots of a Bernstein polynomial of two or three coefficients, not limited to 0..1.
    static void droots(const std::vector<float>* values, std::vector<float>* out);
    // Inflection parameters in 0..1 of the cubic of these four control points.
    static void inflection(const std::vector<Vec2>* points, std::vector<float>* out);
    // Appends the crossings of two curve pieces as pairs (parameter on c1, parameter on c2), in
    // the parameter of the curves the pieces were cut from. Subdivision stops at pieces smaller
    // than half a unit, at a depth limit, or when a work budget is spent (curves that coincide
    // over a stretch), so it always ends.
    static void pair_iteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out);

    // Limits of pair_iteration.
    static constexpr int kPairIterationMaxDepth = 40;
    static constexpr int kPairIterationMaxSteps = 4096;

private:
    static void pairIterationStep(Bezier* c1, Bezier* c2, std::vector<Vec2>* out, int depth, int* budget);
};

}  // namespace Orrin::Core
