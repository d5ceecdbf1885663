/*
 * Turns a list of points into a path of cubic curves. smoothLineStrip drops repeated neighbours,
 * joins the ends of a closed run, picks the end tangents and hands the run to fitCubic. That works
 * through a stack of index ranges: each gets parameters, a solved cubic and an error measurement,
 * and is then accepted, refined or split at its worst point. The parameter list u is shared
 * between these steps and indexed from the start of the current range, not from the start of the
 * points. Accepted cubics are appended from left to right, so the output can be replayed directly
 * as moveTo and bezierTo calls.
 */
#include "gl/shape/ContourSmoother.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/CoreLog.h"
#include "gl/shape/Path.h"

namespace Orrin::Core {

namespace {

// Serves both as an absolute limit for near-zero divisors and, multiplied by the chord length, as
// a relative limit for handle lengths.
constexpr float kEpsilon = 1e-6f;

// Works on its own copy because setLength changes the vector in place, and the callers reuse the
// same tangent with many lengths.
Vec2 withLength(Vec2 v, float length) {
    v.setLength(length);
    return v;
}

}  // namespace

Path* ContourSmoother::smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error) {
    if (points.empty()) {
        return nullptr;
    }
    auto* path = new Path();
    if (closed) {
        path->closePath();
    }

    // Equal neighbours are dropped because they would get equal parameters, and a fit is accepted
    // only after refinement if the parameters rise strictly.
    std::vector<Vec2> run;
    run.reserve(points.size() + 2);
    for (const Vec2& p : points) {
        if (run.empty() || !(p == run.back())) {
            run.push_back(p);
        }
    }
    // A closed run starts and ends at its last point, so that the contour returns exactly to its
    // start, and both ends take the tangent through that point from its two neighbours, so that
    // the seam is smooth. (Fitting one step further round the seam and dropping the last cubic
    // would lose whatever else that cubic covered.)
    bool wrapped = false;
    // For the closed input A B C A the repeated A is removed and C is put in front, giving C A B
    // C. A run that shrinks to one distinct point is not wrapped.
    if (closed && run.size() > 1) {
        if (run.front() == run.back()) {
            run.pop_back();
        }
        if (run.size() > 1) {
            run.insert(run.begin(), run.back());
            wrapped = true;
        }
    }

    const int n = static_cast<int>(run.size());
    std::vector<Vec2> output;
    output.push_back(run[0]);
    if (n > 1) {
        Vec2 tan1 = run[1] - run[0];
        Vec2 tan2 = run[n - 2] - run[n - 1];
        // In C A B C this is A - B, the direction through C from its previous to its next
        // neighbour. With two distinct points the run is B A B and the difference is zero, so the
        // plain chord directions stay in use.
        const Vec2 seam = run[1] - run[n - 2];
        if (wrapped && !seam.isZero()) {
            tan1 = seam;
            tan2 = seam.negate();
        }
        fitCubic(run, output, 0, n - 1, tan1, tan2, error);
    }

    // One cubic makes four entries, so a lone input point, which leaves only one, yields a path
    // without segments.
    if (output.size() > 3) {
        path->moveTo(output[0]);
        for (size_t i = 1; i + 2 < output.size(); i += 3) {
            path->bezierTo(output[i], output[i + 1], output[i + 2]);
        }
    }

    // Signed counts are needed because the output can be longer than the input: two points become
    // four entries, a ratio of -1.
    const long inputCount = static_cast<long>(points.size());
    const long outputCount = static_cast<long>(output.size());
    WYLogInfo("smoothLineStrip saving ratio: %f",
              static_cast<double>(static_cast<float>(inputCount - outputCount) / static_cast<float>(inputCount)));
    return path;
}

void ContourSmoother::fitCubic(const std::vector<Vec2>& points, std::vector<Vec2>& output, int first, int last,
                               Vec2 tan1, Vec2 tan2, float error) {
    const int size = static_cast<int>(points.size());
    if (first < 0 || last >= size || first >= last) {
        return;
    }
    // Runs still to fit, the next one on top. Every split leaves two strictly shorter runs, so
    // the work is bounded by the number of points; an explicit stack keeps a long outline from
    // exhausting the call stack.
    struct Run {
        int first;
        int last;
        Vec2 tan1;
        Vec2 tan2;
    };
    std::vector<Run> pending{{first, last, tan1, tan2}};
    std::vector<float> u;
    while (!pending.empty()) {
        const Run run = pending.back();
        pending.pop_back();

        // Two points leave no interior error to measure, so the handles are simply a third of the
        // distance long. This is also where splitting ends.
        if (run.last - run.first == 1) {
            const Vec2 p1 = points[run.first];
            const Vec2 p2 = points[run.last];
            const float d = p1.distance(p2) / 3.0f;
            addCurve(output, {p1, p1 + withLength(run.tan1, d), p2 + withLength(run.tan2, d), p2});
            continue;
        }

        chordLengthParameterize(points, u, run.first, run.last);
        // The first round may miss by more than the tolerance and still be refined; later rounds
        // must improve on the one before. With error 4 the first limit is 16: a result of 10 earns
        // another round, and a following 12 causes a split.
        float maxError = std::max(error, error * error);
        bool inOrder = true;
        int split = run.first + (run.last - run.first + 1) / 2;
        bool fitted = false;
        for (int i = 0; i < kMaxIterations; ++i) {
            const Piece piece = generateBezier(points, run.first, run.last, u, run.tan1, run.tan2);
            int index = split;
            const float e = findMaxError(points, run.first, run.last, piece, u, &index);
            // A small error alone is not enough: with parameters out of order the curve would
            // visit the points in the wrong sequence.
            if (e < error && inOrder) {
                addCurve(output, piece);
                fitted = true;
                break;
            }
            split = index;
            if (e >= maxError) {
                break;
            }
            inOrder = reparameterize(points, run.first, run.last, piece, u);
            maxError = e;
        }
        if (fitted) {
            continue;
        }

        // Points backwards along the run, as the arriving tangent of the first half must; the
        // second half leaves along its negation, so the two cubics meet without a corner. For
        // neighbours (0,0) and (2,0) it is (-2,0).
        const Vec2 tanCenter = points[split - 1] - points[split + 1];
        // The first half is fitted first, so it goes on top.
        pending.push_back({split, run.last, tanCenter.negate(), run.tan2});
        pending.push_back({run.first, split, run.tan1, tanCenter});
    }
}

// The piece's start is left out because it is already the last entry of output. The caller must
// therefore have stored the first point of the whole run beforehand.
void ContourSmoother::addCurve(std::vector<Vec2>& output, const Piece& piece) {
    output.push_back(piece[1]);
    output.push_back(piece[2]);
    output.push_back(piece[3]);
}

// Distances are summed first and then divided by the total, so (0,0), (3,4), (3,9) give 0, 5, 10
// and finally 0, 0.5, 1. The run needs a length above zero for the division to be meaningful.
void ContourSmoother::chordLengthParameterize(const std::vector<Vec2>& points, std::vector<float>& u, int first,
                                              int last) {
    const int count = last - first + 1;
    u.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
    if (count <= 0) {
        return;
    }
    for (int i = first + 1; i <= last; ++i) {
        u[i - first] = u[i - first - 1] + points[i].distance(points[i - 1]);
    }
    const float total = u[count - 1];
    for (int i = 1; i < count; ++i) {
        u[i] /= total;
    }
}

// The ends and tangent directions are fixed, so only the two handle lengths are unknown.
// Minimising the summed squared distances gives two linear equations, gathered in the c and x sums
// and solved by Cramer's rule.
ContourSmoother::Piece ContourSmoother::generateBezier(const std::vector<Vec2>& points, int first, int last,
                                                       const std::vector<float>& u, Vec2 tan1, Vec2 tan2) {
    const Vec2 p1 = points[first];
    const Vec2 p2 = points[last];
    float c00 = 0.0f;
    float c01 = 0.0f;
    float c11 = 0.0f;
    float x0 = 0.0f;
    float x1 = 0.0f;
    for (int i = 0; i <= last - first; ++i) {
        const float t = u[i];
        const float s = 1.0f - t;
        const float b0 = s * s * s;
        const float b1 = 3.0f * t * s * s;
        const float b2 = 3.0f * t * t * s;
        const float b3 = t * t * t;
        const Vec2 a1 = withLength(tan1, b1);
        const Vec2 a2 = withLength(tan2, b2);
        // What is left of the point once both ends have taken their weight. Each end also carries
        // the weight of its neighbouring control point, which is that end plus a handle.
        const Vec2 r = points[first + i] - p1 * (b0 + b1) - p2 * (b2 + b3);
        c00 += a1.dot(a1);
        c01 += a1.dot(a2);
        c11 += a2.dot(a2);
        x0 += a1.dot(r);
        x1 += a2.dot(r);
    }
    const float c10 = c01;

    float alpha1 = 0.0f;
    float alpha2 = 0.0f;
    const float det = c00 * c11 - c10 * c01;
    if (std::fabs(det) > kEpsilon) {
        alpha1 = (x0 * c11 - x1 * c01) / det;
        alpha2 = (c00 * x1 - c10 * x0) / det;
    } else {
        // The equations no longer determine two separate lengths, so one common length is solved
        // from either row. For opposite tangents and parameters 0, 0.5, 1 both row sums are zero
        // as well; the lengths stay 0 and the one-third rule below takes over.
        const float c0 = c00 + c01;
        const float c1 = c10 + c11;
        if (std::fabs(c0) > kEpsilon) {
            alpha1 = alpha2 = x0 / c0;
        } else if (std::fabs(c1) > kEpsilon) {
            alpha1 = alpha2 = x1 / c1;
        }
    }

    // A negative or vanishing length would turn a handle round or flatten it. When a closed run
    // starts and ends at the same point the chord is 0, so positive solved lengths are kept.
    const float segLength = p1.distance(p2);
    const float eps = kEpsilon * segLength;
    if (alpha1 < eps || alpha2 < eps) {
        alpha1 = alpha2 = segLength / 3.0f;
    } else {
        // Handles that overshoot the chord make a loop; fall back to the one-third handles.
        const Vec2 d = p2 - p1;
        const Vec2 h1 = withLength(tan1, alpha1);
        const Vec2 h2 = withLength(tan2, alpha2);
        // Compares the handles' combined reach along the chord with the chord itself, both scaled
        // by its length. For a chord of 10 and handles of 6 and 5 along it, 60 + 50 exceeds 100,
        // so both become 10/3.
        if (h1.dot(d) - h2.dot(d) > segLength * segLength) {
            alpha1 = alpha2 = segLength / 3.0f;
        }
    }
    return {p1, p1 + withLength(tan1, alpha1), p2 + withLength(tan2, alpha2), p2};
}

float ContourSmoother::findMaxError(const std::vector<Vec2>& points, int first, int last, const Piece& piece,
                                    const std::vector<float>& u, int* splitIndex) {
    // Starts inside the run, so that a split stays inside it even when every distance is NaN.
    int index = first + (last - first + 1) / 2;
    float maxDist = 0.0f;
    // The ends are skipped because the piece passes through them. Distances are taken at each
    // point's current parameter, so they can exceed the distance to the nearest spot on the curve.
    for (int i = first + 1; i < last; ++i) {
        const float dist = Vec2::distanceSquared(evaluate(3, piece.data(), u[i - first]), points[i]);
        // On a tie the later point wins.
        if (dist >= maxDist) {
            maxDist = dist;
            index = i;
        }
    }
    if (splitIndex != nullptr) {
        *splitIndex = index;
    }
    return maxDist;
}

// The end parameters stay at 0 and 1, since the curve meets those points and their step is zero.
// An interior value that leaves that range therefore also breaks the strict rise. The new values
// remain in u even when the result is false.
bool ContourSmoother::reparameterize(const std::vector<Vec2>& points, int first, int last, const Piece& piece,
                                     std::vector<float>& u) {
    for (int i = first; i <= last; ++i) {
        u[i - first] = findRoot(piece, points[i], u[i - first]);
    }
    for (size_t j = 1; j < u.size() && static_cast<int>(j) <= last - first; ++j) {
        if (u[j - 1] >= u[j]) {
            return false;
        }
    }
    return true;
}

// Looks for the parameter where the line from the point to the curve is perpendicular to the
// tangent. The step divides that dot product by its derivative, which needs the first and second
// derivative curves built here from control point differences.
float ContourSmoother::findRoot(const Piece& piece, Vec2 point, float t) {
    Vec2 q1[3];
    Vec2 q2[2];
    for (int i = 0; i < 3; ++i) {
        q1[i] = (piece[i + 1] - piece[i]) * 3.0f;
    }
    for (int i = 0; i < 2; ++i) {
        q2[i] = (q1[i + 1] - q1[i]) * 2.0f;
    }
    const Vec2 p = evaluate(3, piece.data(), t);
    const Vec2 pt1 = evaluate(2, q1, t);
    const Vec2 pt2 = evaluate(1, q2, t);
    const Vec2 diff = p - point;
    const float denominator = pt1.dot(pt1) + diff.dot(pt2);
    // A flat derivative would throw the parameter far away, so it is left as it was.
    if (std::fabs(denominator) < kEpsilon) {
        return t;
    }
    return t - diff.dot(pt1) / denominator;
}

// Repeatedly blends neighbouring points until one remains (de Casteljau). Values 0, 1, 0 at t =
// 0.5 become 0.5, 0.5 and then 0.5. The local array holds four points, hence the limit on the
// degree.
Vec2 ContourSmoother::evaluate(int degree, const Vec2* controlPoints, float t) {
    if (controlPoints == nullptr || degree < 0 || degree > 3) {
        return {};
    }
    Vec2 tmp[4];
    std::copy(controlPoints, controlPoints + degree + 1, tmp);
    for (int i = 1; i <= degree; ++i) {
        for (int j = 0; j <= degree - i; ++j) {
            tmp[j] = tmp[j] * (1.0f - t) + tmp[j + 1] * t;
        }
    }
    return tmp[0];
}

// Checks the list's length here, because the pointer version cannot know it.
Vec2 ContourSmoother::evaluate(int degree, const std::vector<Vec2>& controlPoints, float t) {
    if (degree < 0 || controlPoints.size() < static_cast<size_t>(degree) + 1) {
        return {};
    }
    return evaluate(degree, controlPoints.data(), t);
}

}  // namespace Orrin::Core
