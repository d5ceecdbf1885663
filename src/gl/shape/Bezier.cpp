/*
 * Evaluates, measures, cuts and intersects quadratic and cubic curves held as control points. The
 * derived data comes from cache(), which rebuilds the derivative lists, bounding box and length
 * and drops the point table; transform, offset, rotate and scale end in changed() to keep it in
 * step. Searches by position scan the table from getLut. Crossing two curves means reducing both
 * to simple pieces, pairing pieces whose boxes touch, letting BezierUtil::pair_iteration search
 * each pair, and merging repeats in appendDistinctCrossings. The pieces are temporary heap objects
 * which the intersecting method deletes.
 */
#include "gl/shape/Bezier.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/CoreLog.h"
#include "gl/shape/BezierUtil.h"

namespace Orrin::Core {

namespace {

float axisOf(Vec2 p, int axis) { return axis == 0 ? p.x : p.y; }

void deleteAll(std::vector<Bezier*>* list) {
    for (Bezier* b : *list) delete b;
    list->clear();
}

// Pieces of a subdivision that meet the same crossing report parameters a leaf apart; pairs
// whose points lie this close together on both curves are one crossing.
constexpr float kSameCrossingDistance = 1.0f;

// Appends the crossings of `found` (pairs of parameters on a and b) to out, one per crossing:
// of the pairs that denote the same crossing the one whose two curve points lie closest
// together is kept.
void appendDistinctCrossings(Bezier* a, Bezier* b, const std::vector<Vec2>& found, std::vector<Vec2>* out) {
    std::vector<Vec2> kept;
    std::vector<float> gaps;
    for (const Vec2& pair : found) {
        const Vec2 pa = a->get(pair.x);
        const Vec2 pb = b->get(pair.y);
        const float gap = pa.distance(pb);
        bool merged = false;
        // Nearness is measured between curve points, not parameters, so (0.2, 0.8) and (0.8, 0.2)
        // for one loop crossing also merge. Entries that were already in out are not compared.
        for (size_t k = 0; k < kept.size(); ++k) {
            if (a->get(kept[k].x).distance(pa) <= kSameCrossingDistance &&
                b->get(kept[k].y).distance(pb) <= kSameCrossingDistance) {
                // The better pair takes over the slot, and later pairs are measured against its
                // points. With gaps of 0.3 and then 0.1 the second pair is stored; on a tie the
                // first stays.
                if (gap < gaps[k]) {
                    kept[k] = pair;
                    gaps[k] = gap;
                }
                merged = true;
                break;
            }
        }
        if (!merged) {
            kept.push_back(pair);
            gaps.push_back(gap);
        }
    }
    out->insert(out->end(), kept.begin(), kept.end());
}

}  // namespace

Bezier::Bezier(float x1, float y1, float x2, float y2, float x3, float y3)
    : Bezier(Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3)) {}

Bezier::Bezier(Vec2 p0, Vec2 p1, Vec2 p2) {
    mPoints = {p0, p1, p2};
    mOrder = 2;
    updateCache();
}

Bezier::Bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
    : Bezier(Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3), Vec2(x4, y4)) {}

Bezier::Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    mPoints = {p0, p1, p2, p3};
    mOrder = 3;
    updateCache();
}

Bezier::Bezier(const std::vector<Vec2>* list) {
    const size_t given = list != nullptr ? list->size() : 0;
    if (given < 3) WYLogWarn("Bezier: %zu control points given, three or four needed", given);
    const size_t count = given >= 4 ? 4 : 3;
    for (size_t i = 0; i < count; ++i) {
        if (i < given) {
            mPoints.push_back((*list)[i]);
        } else {
            mPoints.push_back(mPoints.empty() ? Vec2() : mPoints.back());
        }
    }
    mOrder = static_cast<uint32_t>(count - 1);
    updateCache();
}

// The order matters: extrema reads the derivative lists, the box needs the extrema, and the length
// integrates derivative(). mPoints and mOrder must be set beforehand.
void Bezier::cache() {
    mLut.clear();
    mDerivatives.clear();
    std::vector<Vec2> current = mPoints;
    // Each pass differences neighbouring points and multiplies by the current degree. For (0,0),
    // (1,2), (2,0) the first list is (2,4), (2,-4) and the second is (0,-8).
    for (float d = static_cast<float>(current.size() - 1); current.size() > 1; d -= 1.0f) {
        std::vector<Vec2> next;
        for (size_t j = 0; j + 1 < current.size(); ++j) next.push_back((current[j + 1] - current[j]) * d);
        mDerivatives.push_back(next);
        current = std::move(next);
    }

    std::vector<float> perAxis[2];
    extrema(perAxis, nullptr);
    float lo[2], hi[2];
    // On each axis the curve is widest at an end or at an extremum, so evaluating there gives a
    // tight box. In the example above y peaks at t = 0.5 with value 1, so the box is 1 high
    // although the middle control point lies at 2.
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float>& ts = perAxis[axis];
        if (std::find(ts.begin(), ts.end(), 0.0f) == ts.end()) ts.insert(ts.begin(), 0.0f);
        if (std::find(ts.begin(), ts.end(), 1.0f) == ts.end()) ts.push_back(1.0f);
        lo[axis] = FLT_MAX;
        hi[axis] = -FLT_MAX;
        for (float t : ts) {
            const float v = axisOf(get(t), axis);
            if (v < lo[axis]) lo[axis] = v;
            if (v > hi[axis]) hi[axis] = v;
        }
    }
    mBbox = Rect(lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]);
    mLength = BezierUtil::length(&Bezier::derivative, this);
}

Vec2 Bezier::get(float t) { return compute(t); }

Vec2 Bezier::compute(float t) {
    // The ends return the stored points themselves, so pieces that share an end point meet
    // exactly, with no rounding from the weights.
    if (t == 0.0f) return point(0);
    if (t == 1.0f) return point(static_cast<int>(mOrder));
    const float mt = 1.0f - t;
    if (mOrder == 2) {
        return mPoints[0] * (mt * mt) + mPoints[1] * (2.0f * mt * t) + mPoints[2] * (t * t);
    }
    if (mOrder == 3) {
        return mPoints[0] * (mt * mt * mt) + mPoints[1] * (3.0f * mt * mt * t) + mPoints[2] * (3.0f * mt * t * t) +
               mPoints[3] * (t * t * t);
    }
    return Vec2();
}

// Only the control points are handed over, so the T1/T2 range of this curve does not reach the
// copy. The caller owns the result.
Line* Bezier::duplicate() { return new Bezier(&mPoints); }

Vec2 Bezier::derivative(float t) {
    // The derivative lists are rebuilt with every change of shape, so they are always current
    // (and cache() itself integrates this function).
    if (mDerivatives.empty()) return Vec2();
    const std::vector<Vec2>& q = mDerivatives[0];
    const float mt = 1.0f - t;
    if (q.size() == 2) return q[0] * mt + q[1] * t;
    if (q.size() == 3) return q[0] * (mt * mt) + q[1] * (2.0f * mt * t) + q[2] * (t * t);
    return Vec2();
}

Vec2 Bezier::derivative(float t, Bezier* b) { return b->derivative(t); }

// Turns the derivative by a quarter and scales it to length 1: a derivative of (3,4) gives (-0.8,
// 0.6). The negated comparisons also send a NaN length down the fallback path.
Vec2 Bezier::normal(float t) {
    Vec2 d = derivative(t);
    if (!(d.length() > 0.0f)) {
        // The derivative vanishes where a control point sits on the end point; the curve then
        // leaves (or arrives) along the next control point that differs.
        const int order = static_cast<int>(mOrder);
        d = Vec2();
        if (t <= 0.5f) {
            for (int k = 1; k <= order && !(d.length() > 0.0f); ++k) d = point(k) - point(0);
        } else {
            for (int k = order - 1; k >= 0 && !(d.length() > 0.0f); --k) d = point(order) - point(k);
        }
    }
    const float len = d.length();
    if (!(len > 0.0f)) return Vec2();
    return Vec2(-d.y / len, d.x / len);
}

const std::vector<Vec2>& Bezier::getLut(int n) {
    n = std::clamp(n, 1, kMaxLutResolution);
    // The table size tells which resolution it holds, so asking for another n replaces the whole
    // table. That invalidates points read through an earlier reference, so callers should finish
    // with one table before requesting the next.
    if (mLut.size() != static_cast<size_t>(n) + 1) {
        mLut.clear();
        mLut.reserve(static_cast<size_t>(n) + 1);
        for (int i = 0; i <= n; ++i) mLut.push_back(compute(static_cast<float>(i) / static_cast<float>(n)));
    }
    return mLut;
}

// Judges by the first control point alone, as seen from the chord between the end points. An angle
// of exactly 0 gives false.
bool Bezier::computeDirection() {
    return BezierUtil::angle(point(0), point(static_cast<int>(mOrder)), point(1)) > 0.0f;
}

void Bezier::inflections(std::vector<float>* out) {
    if (out == nullptr) return;
    // A quadratic bends one way only.
    if (mOrder != 3) {
        out->clear();
        return;
    }
    BezierUtil::inflection(&mPoints, out);
}

void Bezier::extrema(std::vector<float>* perAxis, std::vector<float>* all) {
    if (all != nullptr) all->clear();
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float> found;
        // A cubic also contributes the zeros of its second derivative, so its lists can hold
        // values that are not turning points. They do no harm to the box, being points on the
        // curve, and they give reduce extra places to cut.
        for (size_t level = 0; level < mDerivatives.size() && level < (mOrder == 3 ? 2u : 1u); ++level) {
            std::vector<float> values;
            for (const Vec2& q : mDerivatives[level]) values.push_back(axisOf(q, axis));
            std::vector<float> r;
            BezierUtil::droots(&values, &r);
            for (float v : r) {
                if (v >= 0.0f && v <= 1.0f) found.push_back(v);
            }
        }
        if (all != nullptr) all->insert(all->end(), found.begin(), found.end());
        // The per-axis lists replace what the caller had there and are neither sorted nor freed of
        // repeats, unlike all.
        if (perAxis != nullptr) perAxis[axis] = std::move(found);
    }
    if (all != nullptr) {
        std::sort(all->begin(), all->end());
        // Only exactly equal values collapse; nearly equal ones remain, which is why reduce
        // applies its own minimum distance.
        all->erase(std::unique(all->begin(), all->end()), all->end());
    }
}

// Appends each level of de Casteljau's construction to out without clearing it, starting with the
// control points and ending with the curve point at t. A quadratic adds 3 + 2 + 1 = 6 points, a
// cubic 4 + 3 + 2 + 1 = 10. splitCurve relies on these positions.
void Bezier::hull(float t, std::vector<Vec2>* out) {
    if (out == nullptr) return;
    std::vector<Vec2> level = mPoints;
    out->insert(out->end(), level.begin(), level.end());
    while (level.size() > 1) {
        std::vector<Vec2> next;
        for (size_t i = 0; i + 1 < level.size(); ++i) next.push_back(level[i] * (1.0f - t) + level[i + 1] * t);
        out->insert(out->end(), next.begin(), next.end());
        level = std::move(next);
    }
}

// Tests the table points rather than the curve between them, so a very small error can miss a
// point that lies on the curve. All hits are averaged, so where the curve passes p twice t falls
// between the two passes. On a miss t is left untouched.
bool Bezier::on(Vec2 p, float* t, float error) {
    const std::vector<Vec2>& table = getLut(kSearchResolution);
    float sum = 0.0f;
    int hits = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].distance(p) < error) {
            ++hits;
            sum += static_cast<float>(i) / static_cast<float>(table.size());
        }
    }
    if (hits == 0) return false;
    if (t != nullptr) *t = sum / static_cast<float>(hits);
    return true;
}

Vec2 Bezier::project(Vec2 p, float* t, float* distance) {
    const std::vector<Vec2>& table = getLut(kSearchResolution);
    const float n = static_cast<float>(kSearchResolution);
    float dmin = 0.0f;
    int m = 0;
    BezierUtil::closest(&table, p, &dmin, &m);
    // When an end of the table is closest there is no neighbour on one side to search towards, so
    // that end is returned without refinement.
    if (m == 0 || m == kSearchResolution) {
        const float ft = static_cast<float>(m) / n;
        const Vec2 result = compute(ft);
        if (t != nullptr) *t = ft;
        if (distance != nullptr) *distance = dmin;
        return result;
    }
    // The refinement covers the two table intervals around m in tenths of an interval. For m = 75
    // it runs from 74/150 to 76/150, and the extra step on the upper limit lets the strict
    // comparison still reach the far neighbour.
    const float step = 0.1f / n;
    const float t1 = static_cast<float>(m - 1) / n;
    const float t2 = static_cast<float>(m + 1) / n + step;
    // Starting above the table distance makes the first sample count as an improvement, so bestT
    // is set from a real sample.
    float best = dmin + 1.0f;
    float bestT = t1;
    for (float ft = t1; ft < t2; ft += step) {
        const float d = compute(ft).distance(p);
        if (d < best) {
            best = d;
            bestT = ft;
        }
    }
    if (t != nullptr) *t = bestT;
    if (distance != nullptr) *distance = best;
    return compute(bestT);
}

// A piece is simple when its control points do not lie on opposite sides of the chord and its end
// normals differ by less than 60 degrees, which means a dot product above 0.5.
bool Bezier::simple() {
    if (mOrder == 3) {
        // A control point on the chord lies on neither side; rounding gives it an angle of a
        // few ulps with either sign, which must not make a straight piece count as an S.
        const float onChord = 1e-4f;
        const float a1 = BezierUtil::angle(mPoints[0], mPoints[3], mPoints[1]);
        const float a2 = BezierUtil::angle(mPoints[0], mPoints[3], mPoints[2]);
        if ((a1 > onChord && a2 < -onChord) || (a1 < -onChord && a2 > onChord)) return false;
    }
    const Vec2 n1 = normal(0.0f);
    const Vec2 n2 = normal(1.0f);
    float s = n1.x * n2.x + n1.y * n2.y;
    // Rounding can lift the dot product of two equal unit normals just above 1.
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    return std::fabs(std::acos(s)) < 1.0471976f;
}

std::pair<Bezier*, Bezier*> Bezier::splitCurve(float t) {
    std::vector<Vec2> q;
    hull(t, &q);
    Bezier* left;
    Bezier* right;
    // The left piece takes the first point of each hull level, the right one the last point of
    // each level in reverse. Both include the final hull point, so they join exactly at t.
    if (mOrder == 2) {
        left = new Bezier(q[0], q[3], q[5]);
        right = new Bezier(q[5], q[4], q[2]);
    } else {
        left = new Bezier(q[0], q[4], q[7], q[9]);
        right = new Bezier(q[9], q[8], q[6], q[3]);
    }
    // Maps t into the range this curve already carries: splitting 0.2..0.6 at t = 0.5 puts mid at
    // 0.4.
    const float mid = mT1 + (mT2 - mT1) * t;
    left->setT1(mT1);
    left->setT2(mid);
    right->setT1(mid);
    right->setT2(mT2);
    return {left, right};
}

std::pair<Line*, Line*> Bezier::split(float t) {
    auto [left, right] = splitCurve(t);
    return {left, right};
}

// Works in two passes: first cuts at the extrema, then walks each piece in steps of 0.01, cutting
// just before it would stop being simple. T1 and T2 of the results are parameters of this curve,
// not of the first-pass piece.
void Bezier::reduce(std::vector<Bezier*>* out) {
    if (out == nullptr) return;
    out->clear();
    std::vector<float> perAxis[2];
    std::vector<float> stops;
    extrema(perAxis, &stops);
    // Cut at 0, at every extremum and at 1, skipping values so close to the previous cut that
    // the piece between them would be empty.
    const float minimumPiece = 1e-4f;
    std::vector<float> cuts{0.0f};
    for (float t : stops) {
        if (t - cuts.back() >= minimumPiece && 1.0f - t >= minimumPiece) cuts.push_back(t);
    }
    cuts.push_back(1.0f);
    stops = std::move(cuts);

    std::vector<Bezier*> firstPass;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        Bezier* piece = static_cast<Bezier*>(subline(stops[i], stops[i + 1]));
        piece->setT1(stops[i]);
        piece->setT2(stops[i + 1]);
        firstPass.push_back(piece);
    }

    const float step = 0.01f;
    bool failed = false;
    for (Bezier* p : firstPass) {
        float t1 = 0.0f;
        float t2 = 0.0f;
        while (t2 < 1.0f && !failed) {
            // Extends the candidate until it fails, then steps back to the last end that passed:
            // with t1 = 0 and a failure at 0.37 the cut goes to 0.36. If every candidate passes,
            // the loop runs beyond 1 and also ends the outer one.
            for (t2 = t1 + step; t2 <= 1.0f + step; t2 += step) {
                Bezier* candidate = static_cast<Bezier*>(p->subline(t1, t2));
                const bool isSimple = candidate->simple();
                delete candidate;
                if (isSimple) continue;
                t2 -= step;
                // Stepping back to the start means that even one step was not simple. Without
                // giving up here t1 would never advance and the outer loop would not end.
                if (std::fabs(t1 - t2) < step) {
                    failed = true;
                    break;
                }
                // Steps of 0.01 summed in floats miss 1 by a few ulps; a cut that close to the
                // end takes the rest, leaving no sliver behind.
                if (1.0f - t2 < minimumPiece) t2 = 1.0f;
                Bezier* piece = static_cast<Bezier*>(p->subline(t1, t2));
                // Converts from the local 0..1 of p to the whole curve: a local 0.4 in a piece
                // spanning 0.25..0.75 becomes 0.45.
                piece->setT1(p->getT1() + (p->getT2() - p->getT1()) * t1);
                piece->setT2(p->getT1() + (p->getT2() - p->getT1()) * t2);
                out->push_back(piece);
                t1 = t2;
                break;
            }
        }
        if (failed) break;
        // Picks up the tail that stayed simple to the end, which the search loop leaves without a
        // cut.
        if (t1 < 1.0f) {
            Bezier* piece = static_cast<Bezier*>(p->subline(t1, 1.0f));
            piece->setT1(p->getT1() + (p->getT2() - p->getT1()) * t1);
            piece->setT2(p->getT2());
            out->push_back(piece);
        }
    }
    deleteAll(&firstPass);
}

// Finds the first table chord whose x range contains x and solves on that straight chord, so
// accuracy grows with precision. Later crossings of the same x are not reported.
float Bezier::getTForX(float x, int precision) {
    const std::vector<Vec2>& table = getLut(precision);
    const size_t n = table.size() - 1;
    bool allRight = true;
    for (size_t i = 1; i <= n; ++i) {
        const Vec2 a = table[i - 1];
        const Vec2 b = table[i];
        if ((a.x <= x && x <= b.x) || (b.x <= x && x <= a.x)) {
            Line chord(a, b);
            const float s = chord.getTForX(x, 200);
            // The chord index and the position on the chord combine into t: with 4 intervals, a
            // hit halfway along the third gives (2 + 0.5) / 4 = 0.625.
            return (static_cast<float>(i - 1) + s) / static_cast<float>(n);
        }
        if (!(a.x > x && b.x > x)) allRight = false;
    }
    // Without a hit the result lies outside 0..1: -1 when the whole table is to the right of x,
    // otherwise 2.
    return allRight ? -1.0f : 2.0f;
}

void Bezier::lineCurveIntersects(Vec2 a, Vec2 b, std::vector<Vec2>* out) {
    if (out == nullptr) return;
    const float minX = std::fmin(a.x, b.x), maxX = std::fmax(a.x, b.x);
    const float minY = std::fmin(a.y, b.y), maxY = std::fmax(a.y, b.y);
    const float span = a.distance(b);
    std::vector<float> ts;
    BezierUtil::roots(&mPoints, a, b, &ts);
    for (float t : ts) {
        const Vec2 p = get(t);
        // The roots belong to the infinite line through a and b; this box test keeps those on the
        // segment. Each result pairs the curve parameter with the fraction of the way from a to b,
        // so a hit at (4,0) between (0,0) and (10,0) stores 0.4.
        if (BezierUtil::between(p.x, minX, maxX) && BezierUtil::between(p.y, minY, maxY)) {
            // A line shrunk to a point meets the curve at its only point.
            out->push_back(Vec2(t, span > 0.0f ? p.distance(a) / span : 0.0f));
        }
    }
}

void Bezier::curveIntersects(const std::vector<Bezier*>* list1, const std::vector<Bezier*>* list2,
                             std::vector<Vec2>* out) {
    if (list1 == nullptr || list2 == nullptr || out == nullptr) return;
    std::vector<std::pair<Bezier*, Bezier*>> pairs;
    for (Bezier* left : *list1) {
        for (Bezier* right : *list2) {
            // Touching boxes count: a crossing on a piece boundary lies on the boxes' edges.
            if (left != nullptr && right != nullptr && left->getBbox().touches(right->getBbox())) {
                pairs.emplace_back(left, right);
            }
        }
    }
    for (auto& [left, right] : pairs) {
        std::vector<Vec2> found;
        BezierUtil::pair_iteration(left, right, &found);
        out->insert(out->end(), found.begin(), found.end());
    }
}

void Bezier::selfIntersects(std::vector<Vec2>* out) {
    if (out == nullptr) return;
    std::vector<Bezier*> pieces;
    reduce(&pieces);
    std::vector<Vec2> found;
    // Neighbouring pieces share an end point that would register as a crossing, so each piece is
    // tested only against those two or more places on. Four pieces give 0 with 2 and 3, and 1 with
    // 3; fewer than three give nothing. Writing i + 2 avoids unsigned wrap-around on short lists.
    for (size_t i = 0; i + 2 < pieces.size(); ++i) {
        const std::vector<Bezier*> left{pieces[i]};
        const std::vector<Bezier*> right(pieces.begin() + static_cast<long>(i) + 2, pieces.end());
        curveIntersects(&left, &right, &found);
    }
    appendDistinctCrossings(this, this, found, out);
    deleteAll(&pieces);
}

// Appends pairs of (parameter here, parameter on other) and leaves earlier entries in out alone. A
// null other asks for the curve's crossings with itself.
void Bezier::intersects(Line* other, std::vector<Vec2>* out) {
    if (out == nullptr) return;
    if (other == nullptr) {
        selfIntersects(out);
        return;
    }
    if (other->getOrder() == 1 || !other->isBezier()) {
        lineCurveIntersects(other->point(0), other->point(1), out);
        return;
    }
    Bezier* curve = static_cast<Bezier*>(other);
    std::vector<Bezier*> mine;
    std::vector<Bezier*> theirs;
    reduce(&mine);
    curve->reduce(&theirs);
    std::vector<Vec2> found;
    curveIntersects(&mine, &theirs, &found);
    // The pairs are evaluated on the two whole curves here, so they have to be in whole-curve
    // parameters; the T1/T2 that reduce gives the pieces provide that link.
    appendDistinctCrossings(this, curve, found, out);
    deleteAll(&mine);
    deleteAll(&theirs);
}

// Must follow each change to the control points, otherwise the box, length, derivatives and table
// would still describe the old shape.
void Bezier::changed() {
    cache();
    markDirty(false);
}

void Bezier::transform(const Affine& affine) {
    Line::transform(affine);
    changed();
}

void Bezier::offset(Vec2 d) {
    Line::offset(d);
    changed();
}

void Bezier::rotate(Vec2 centre, float degrees) {
    Line::rotate(centre, degrees);
    changed();
}

void Bezier::scale(float factor) {
    Line::scale(factor);
    changed();
}

// C divides the chord from S to E, and A lies on the line from C through B, beyond B by the
// distance from C to B divided by s. With C = (1,0), B = (1,1) and s = 1, A is (1,2).
void Bezier::getABC(int n, Vec2 S, Vec2 B, Vec2 E, Vec2* A, Vec2* Bout, Vec2* C, float t) {
    const float u = BezierUtil::projection_ratio(t, n);
    const Vec2 c = S * u + E * (1.0f - u);
    const float s = BezierUtil::abcratio(t, n);
    const Vec2 a = B + (B - c) / s;
    if (A != nullptr) *A = a;
    if (Bout != nullptr) *Bout = B;
    if (C != nullptr) *C = c;
}

Bezier* Bezier::quadraticFromPoints(Vec2 p1, Vec2 p2, Vec2 p3, float t) {
    // At either limit the middle point takes the place of that end point and is doubled as the
    // control point, bypassing getABC, which divides by a ratio of t.
    if (t == 0.0f) return new Bezier(p2, p2, p3);
    if (t == 1.0f) return new Bezier(p1, p2, p2);
    Vec2 a;
    getABC(2, p1, p2, p3, &a, nullptr, nullptr, t);
    return new Bezier(p1, a, p3);
}

Bezier* Bezier::cubicFromPoints(Vec2 S, Vec2 B, Vec2 E, float t) {
    // The construction divides by t and 1 - t.
    if (!(t > 0.0f && t < 1.0f)) t = 0.5f;
    Vec2 A, C;
    getABC(3, S, B, E, &A, nullptr, &C, t);
    const float d1 = B.distance(C);
    // Chosen so that B divides the stretch from e1 to e2 at t: for t = 0.25, d2 is three times d1.
    // Both points lie on a line through B parallel to the chord, which sets the tangent there.
    const float d2 = d1 * (1.0f - t) / t;
    const float chord = S.distance(E);
    const Vec2 l = chord > 0.0f ? (E - S) / chord : Vec2();
    const Vec2 e1 = B - l * d1;
    const Vec2 e2 = B + l * d2;
    // Runs de Casteljau's construction backwards: g1 and g2 are recovered from A, e1 and e2, then
    // the two inner control points from g1, g2 and the ends.
    const Vec2 g1 = A + (e1 - A) / (1.0f - t);
    const Vec2 g2 = A + (e2 - A) / t;
    const Vec2 nc1 = S + (g1 - S) / t;
    const Vec2 nc2 = E + (g2 - E) / (1.0f - t);
    return new Bezier(S, nc1, nc2, E);
}

Bezier* Bezier::raise() {
    if (mOrder != 2) return static_cast<Bezier*>(duplicate());
    const float k = 3.0f;
    std::vector<Vec2> np{mPoints[0]};
    // Each inner point mixes neighbours by thirds: (0,0), (3,3), (6,0) yields (2,2) and (4,2)
    // between the unchanged ends, tracing the same curve.
    for (int i = 1; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        np.push_back(mPoints[i] * ((k - fi) / k) + mPoints[i - 1] * (fi / k));
    }
    np.push_back(mPoints[2]);
    return new Bezier(&np);
}

}  // namespace Orrin::Core
