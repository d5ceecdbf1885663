#pragma once
// Least-squares fitting of cubic Bezier pieces through a run of points (a traced outline): the
// run is parameterised by chord length, a cubic with fixed end tangents is solved for, the
// parameters are improved by Newton steps, and the run is split at its worst point and fitted
// again until every point lies within the error. The error is compared with squared distances.
//
// The fitting functions keep no state: they read the point run and append to an output list that
// reads p0, c1, c2, p1, c1, c2, p2, ... (the first point, then two control points and the end
// point of every fitted cubic).
//
// Threading: pure functions, callable from any thread.

#include <array>
#include <vector>

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Path;

class ContourSmoother {
public:
    // A fitted piece: start, first control point, second control point, end.
    using Piece = std::array<Vec2, 4>;

    // A new contour of cubics passing within sqrt(error) of every point (caller owns it), or null
    // for an empty list. A closed run is wrapped around its start so that the fit is smooth there.
    static Path* smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error);

    // Fits points[first..last] (first < last) with tan1 leaving the first point and tan2 arriving
    // at the last point (pointing backwards) and appends the pieces to output.
    static void fitCubic(const std::vector<Vec2>& points, std::vector<Vec2>& output, int first, int last, Vec2 tan1,
                         Vec2 tan2, float error);
    // Appends the piece's second, third and fourth points.
    static void addCurve(std::vector<Vec2>& output, const Piece& piece);
    // u receives last - first + 1 parameters rising from 0 to 1 by chord length.
    static void chordLengthParameterize(const std::vector<Vec2>& points, std::vector<float>& u, int first, int last);
    // The least-squares piece for the run with the given end tangents.
    static Piece generateBezier(const std::vector<Vec2>& points, int first, int last, const std::vector<float>& u,
                                Vec2 tan1, Vec2 tan2);
    // The largest squared distance of an interior run point from the piece; its index goes to
    // splitIndex.
    static float findMaxError(const std::vector<Vec2>& points, int first, int last, const Piece& piece,
                              const std::vector<float>& u, int* splitIndex);
    // One Newton step on every parameter; true while the parameters still rise strictly.
    static bool reparameterize(const std::vector<Vec2>& points, int first, int last, const Piece& piece,
                               std::vector<float>& u);
    // One Newton-Raphson step from t towards the parameter of the piece closest to point.
    static float findRoot(const Piece& piece, Vec2 point, float t);
    // The point at t of the Bezier of the given degree (controlPoints holds degree + 1 points).
    static Vec2 evaluate(int degree, const Vec2* controlPoints, float t);
    static Vec2 evaluate(int degree, const std::vector<Vec2>& controlPoints, float t);

    // Rounds of fitting and reparameterising before a run is split.
    static constexpr int kMaxIterations = 5;
};

}  // namespace Orrin::Core
