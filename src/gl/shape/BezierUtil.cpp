/*
 * Answers geometric questions about quadratic and cubic curves through static functions that keep
 * no state between calls. Line crossings start in align, which turns the points so that the line
 * becomes y = 0; roots then solves the heights as a polynomial, and inflection uses the same frame
 * to reduce four points to a quadratic. Arc length sums the speed at fixed sample positions, while
 * pair_iteration halves two curves until the surviving pieces are tiny. Results go to vectors of
 * the caller: roots, droots and inflection clear theirs first, pair_iteration adds to what is
 * there.
 */
#include "gl/shape/BezierUtil.h"

#include <cmath>
#include <memory>

#include "gl/shape/Bezier.h"

namespace Orrin::Core {

// Entry i belongs with weight i of mCvalues, so the two tables and mTvalueSize have to change
// together.
const float BezierUtil::mTvalues[24] = {
    -0.0640568928626056260850430826247450385909f, 0.0640568928626056260850430826247450385909f,
    -0.1911188674736163091586398207570696318404f, 0.1911188674736163091586398207570696318404f,
    -0.3150426796961633743867932913198102407864f, 0.3150426796961633743867932913198102407864f,
    -0.4337935076260451384870842319133497124524f, 0.4337935076260451384870842319133497124524f,
    -0.5454214713888395356583756172183723700107f, 0.5454214713888395356583756172183723700107f,
    -0.6480936519369755692524957869107476266696f, 0.6480936519369755692524957869107476266696f,
    -0.7401241915785543642438281030999784255232f, 0.7401241915785543642438281030999784255232f,
    -0.8200019859739029219539498726697452080761f, 0.8200019859739029219539498726697452080761f,
    -0.8864155270044010342131543419821967550873f, 0.8864155270044010342131543419821967550873f,
    -0.9382745520027327585236490017087214496548f, 0.9382745520027327585236490017087214496548f,
    -0.9747285559713094981983919930081690617411f, 0.9747285559713094981983919930081690617411f,
    -0.9951872199970213601799974097007368118745f, 0.9951872199970213601799974097007368118745f,
};

// Both members of a pair carry the same weight. The weights add up to 2, the width of -1..1, which
// length() halves to fit a parameter range of width 1.
const float BezierUtil::mCvalues[24] = {
    0.1279381953467521569740561652246953718517f, 0.1279381953467521569740561652246953718517f,
    0.1258374563468282961213753825111836887264f, 0.1258374563468282961213753825111836887264f,
    0.1216704729278033912044631534762624256070f, 0.1216704729278033912044631534762624256070f,
    0.1155056680537256013533444839067835598622f, 0.1155056680537256013533444839067835598622f,
    0.1074442701159656347825773424466062227946f, 0.1074442701159656347825773424466062227946f,
    0.0976186521041138882698806644642471544279f, 0.0976186521041138882698806644642471544279f,
    0.0861901615319532759171852029837426671850f, 0.0861901615319532759171852029837426671850f,
    0.0733464814110803057340336152531165181193f, 0.0733464814110803057340336152531165181193f,
    0.0592985849154367807463677585001085845412f, 0.0592985849154367807463677585001085845412f,
    0.0442774388174198061686027482113382288593f, 0.0442774388174198061686027482113382288593f,
    0.0285313886289336631813078159518782864491f, 0.0285313886289336631813078159518782864491f,
    0.0123412297999871995468056670700372915759f, 0.0123412297999871995468056670700372915759f,
};

namespace {

// Both comparisons are false for NaN, so a root built on the square root of a negative number is
// rejected here without a test of its own.
bool inUnitRange(float r) { return r >= 0.0f && r <= 1.0f; }

// Keeps a root that lies in 0..1. A root that rounding has pushed just past an end (a curve
// that starts or ends on the line) is put back on that end.
void keepInUnitRange(double r, std::vector<float>* out) {
    // Narrowing comes first so that the checks see the value that is stored. With epsilon at 1e-6,
    // -4e-7 becomes 0 and is kept, while -2e-6 is dropped.
    float f = static_cast<float>(r);
    if (f < 0.0f && f >= -BezierUtil::epsilon) f = 0.0f;
    if (f > 1.0f && f <= 1.0f + BezierUtil::epsilon) f = 1.0f;
    if (inUnitRange(f)) out->push_back(f);
}

// Cube root that keeps the sign.
double crt(double v) { return v < 0.0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0); }

// Roots of the power-form polynomial a*t^2 + b*t + c (a quadratic or less), all of them.
void powerRoots(double a, double b, double c, double scale, std::vector<double>* out) {
    // The cut-off is relative to the size of the coefficients, so scaling a curve does not change
    // which terms count as zero. If all heights are 0, b fails its test too and no root is
    // reported.
    const double tiny = 1e-12 * scale;
    if (std::fabs(a) <= tiny) {
        if (std::fabs(b) > tiny) out->push_back(-c / b);
        return;
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return;
    const double q = std::sqrt(disc);
    // A double root has q = 0 and is pushed twice.
    out->push_back((q - b) / (2.0 * a));
    out->push_back((-b - q) / (2.0 * a));
}

}  // namespace

bool BezierUtil::approximately(float a, float b, float precision) { return std::fabs(a - b) <= precision; }

bool BezierUtil::between(float v, float m, float M) {
    return (m <= v && v <= M) || approximately(v, m, epsilon) || approximately(v, M, epsilon);
}

// The speed at t, which is the integrand of arc length. f is called without a null check.
float BezierUtil::arcfn(float t, DerivativeFunction f, Bezier* b) { return f(t, b).length(); }

float BezierUtil::length(DerivativeFunction f, Bezier* b) {
    const float z = 0.5f;
    float sum = 0.0f;
    for (int i = 0; i < mTvalueSize; ++i) {
        // Moves the sample from -1..1 to 0..1: -0.0640569 becomes about 0.468 and 0.0640569 about
        // 0.532.
        const float t = z * mTvalues[i] + z;
        sum += mCvalues[i] * arcfn(t, f, b);
    }
    // Shrinking the range from width 2 to width 1 scales the integral by 0.5: a constant speed of
    // 10 sums to 20 and returns 10.
    return z * sum;
}

float BezierUtil::angle(Vec2 o, Vec2 p, Vec2 q) {
    const float dx1 = p.x - o.x, dy1 = p.y - o.y;
    const float dx2 = q.x - o.x, dy2 = q.y - o.y;
    const float cross = dx1 * dy2 - dy1 * dx2;
    const float m1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
    const float m2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
    const float dot = (dx1 / m1) * (dx2 / m2) + (dy1 / m1) * (dy2 / m2);
    return std::atan2(cross, dot);
}

// A null or empty table reports index 0 with the starting distance of 2^63, so the index alone
// does not tell that nothing was found.
void BezierUtil::closest(const std::vector<Vec2>* table, Vec2 p, float* distance, int* index) {
    float best = 9.223372e18f;  // 2^63
    int bestIndex = 0;
    if (table != nullptr) {
        for (size_t i = 0; i < table->size(); ++i) {
            const float d = (*table)[i].distance(p);
            if (d < best) {
                best = d;
                bestIndex = static_cast<int>(i);
            }
        }
    }
    if (distance != nullptr) *distance = best;
    if (index != nullptr) *index = bestIndex;
}

float BezierUtil::abcratio(float t, int n) {
    if (t == 0.0f || t == 1.0f) return t;
    // At t = 0.5 a cubic gives 0.125 + 0.125 = 0.25 and a ratio of |(0.25 - 1) / 0.25| = 3; a
    // quadratic gives 0.5 and a ratio of 1.
    const float bottom = std::pow(t, static_cast<float>(n)) + std::pow(1.0f - t, static_cast<float>(n));
    return std::fabs((bottom - 1.0f) / bottom);
}

float BezierUtil::abcratio(int n) { return abcratio(0.5f, n); }

float BezierUtil::projection_ratio(float t, int n) {
    if (t == 0.0f || t == 1.0f) return t;
    const float top = std::pow(1.0f - t, static_cast<float>(n));
    // For t = 0.25 and n = 2, top is 0.5625 and bottom 0.625, which returns 0.9.
    const float bottom = std::pow(t, static_cast<float>(n)) + top;
    return top / bottom;
}

float BezierUtil::projection_ratio(int n) { return projection_ratio(0.5f, n); }

bool BezierUtil::lli8(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, Vec2* out) {
    // Determinant form of the crossing. The lines (0,0)-(2,2) and (0,2)-(2,0) give nx = ny = -8
    // and d = -8, hence (1, 1). On a false return out keeps its old value.
    const float nx = (x1 * y2 - y1 * x2) * (x3 - x4) - (x1 - x2) * (x3 * y4 - y3 * x4);
    const float ny = (x1 * y2 - y1 * x2) * (y3 - y4) - (y1 - y2) * (x3 * y4 - y3 * x4);
    const float d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (d == 0.0f) return false;
    if (out != nullptr) *out = Vec2(nx / d, ny / d);
    return true;
}

bool BezierUtil::lli4(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out) {
    const Vec2 r = p2 - p1;
    const Vec2 s = p4 - p3;
    const float d = r.cross(s);
    if (d == 0.0f) return false;
    const Vec2 w = p3 - p1;
    // u and v solve p1 + r*u = p3 + s*v, so each is the position of the crossing as a fraction of
    // its own segment.
    const float u = w.cross(s) / d;
    const float v = w.cross(r) / d;
    // Written as a negated "inside" test so that a NaN coordinate also counts as no crossing.
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return false;
    if (out != nullptr) *out = p1 + r * u;
    return true;
}

bool BezierUtil::lli(Vec2 a, Vec2 b, Vec2* out) { return lli4(a, a, b, b, out); }

Bezier* BezierUtil::makeline(Vec2 p1, Vec2 p2) {
    const Vec2 d = p2 - p1;
    // Inner control points at one and two thirds make the position linear in t, so t = 0.25 is a
    // quarter of the way along. Such a curve has no cubic term, the case roots() handles apart.
    return new Bezier(p1, p1 + d / 3.0f, p1 + d * 2.0f / 3.0f, p2);
}

Rect BezierUtil::find_bbox(const std::vector<Bezier*>* list) {
    // The limits start inverted so that the first box replaces them. A list without curves
    // therefore returns a rect at (1e8, 1e8) whose width and height are -2e8, which callers have
    // to expect.
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    if (list != nullptr) {
        for (Bezier* curve : *list) {
            if (curve == nullptr) continue;
            const Rect box = curve->getBbox();
            minX = std::fmin(minX, box.getLeft());
            minY = std::fmin(minY, box.getTop());
            maxX = std::fmax(maxX, box.getRight());
            maxY = std::fmax(maxY, box.getBottom());
        }
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

void BezierUtil::align(const std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<Vec2>* out) {
    if (out == nullptr) return;
    const size_t count = points != nullptr ? points->size() : 0;
    out->resize(count);
    // Turning by the negative angle lays the line on the x axis. With p1 = (0,0) and p2 = (0,2),
    // the point (1,2) becomes (2,-1): 2 along the line, 1 to its side. If p1 equals p2 the angle
    // is 0 and the points are only moved.
    const float a = std::atan2(p2.y - p1.y, p2.x - p1.x);
    const float c = std::cos(-a);
    const float s = std::sin(-a);
    for (size_t i = 0; i < count; ++i) {
        const float x = (*points)[i].x - p1.x;
        const float y = (*points)[i].y - p1.y;
        (*out)[i] = Vec2(x * c - y * s, x * s + y * c);
    }
}

void BezierUtil::roots(const std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<float>* out) {
    if (out == nullptr) return;
    out->clear();
    if (points == nullptr) return;
    std::vector<Vec2> aligned;
    align(points, p1, p2, &aligned);

    if (aligned.size() == 3) {
        const float a = aligned[0].y, b = aligned[1].y, c = aligned[2].y;
        // In powers of t the heights read d*t^2 + 2*(b - a)*t + a. When the curve misses the line,
        // b*b - a*c is negative, both results are NaN and keepInUnitRange drops them.
        const float d = a - 2.0f * b + c;
        if (d != 0.0f) {
            const float m1 = -std::sqrt(b * b - a * c);
            const float m2 = -a + b;
            keepInUnitRange(-(m1 + m2) / d, out);
            keepInUnitRange(-(-m1 + m2) / d, out);
        } else if (b != c) {
            // The height is linear in t here: heights -1, 0, 1 give -1 / -2 = 0.5.
            keepInUnitRange((2.0f * b - c) / (2.0f * (b - c)), out);
        }
        return;
    }
    if (aligned.size() != 4) return;

    // Cardano's method, evaluated in double so that the roots keep single-precision accuracy.
    const double pa = aligned[0].y, pb = aligned[1].y, pc = aligned[2].y, pd = aligned[3].y;
    const double scale = std::fmax(std::fmax(std::fabs(pa), std::fabs(pb)), std::fmax(std::fabs(pc), std::fabs(pd)));
    // The coefficient of t^3; a, b and c below are the lower coefficients divided by it.
    const double d = -pa + 3.0 * pb - 3.0 * pc + pd;
    if (std::fabs(d) <= 1e-7 * scale) {
        // No cubic term (a curve whose y is of lower degree, such as an evenly spaced straight
        // cubic): dividing by it would lose every root, so solve the lower-degree polynomial.
        std::vector<double> found;
        // Heights -3, -1, 1, 3 have d = 0; the call gets a = 0, b = 6, c = -3 and finds 0.5.
        powerRoots(3.0 * pa - 6.0 * pb + 3.0 * pc, -3.0 * pa + 3.0 * pb, pa, scale, &found);
        for (double r : found) keepInUnitRange(r, out);
        return;
    }
    const double a = (3.0 * pa - 6.0 * pb + 3.0 * pc) / d;
    const double b = (-3.0 * pa + 3.0 * pb) / d;
    const double c = pa / d;
    // Substituting t = u - a/3 removes the square term and leaves u^3 + p*u + q, which is why each
    // root below subtracts a/3.
    const double p = (3.0 * b - a * a) / 3.0;
    const double p3 = p / 3.0;
    const double q = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 27.0;
    const double q2 = q / 2.0;
    const double disc = q2 * q2 + p3 * p3 * p3;
    const double tau = 2.0 * M_PI;
    // Three distinct real roots, found by trigonometry and not sorted: heights 0, 1, -1, 0 give 1,
    // then 0, then 0.5.
    if (disc < 0.0) {
        const double mp3 = -p / 3.0;
        const double r = std::sqrt(mp3 * mp3 * mp3);
        double cosphi = -q / (2.0 * r);
        // Rounding can push the value slightly past 1 or -1, where acos would return NaN.
        cosphi = cosphi < -1.0 ? -1.0 : (cosphi > 1.0 ? 1.0 : cosphi);
        const double phi = std::acos(cosphi);
        const double t1 = 2.0 * crt(r);
        keepInUnitRange(t1 * std::cos(phi / 3.0) - a / 3.0, out);
        keepInUnitRange(t1 * std::cos((phi + tau) / 3.0) - a / 3.0, out);
        keepInUnitRange(t1 * std::cos((phi + 2.0 * tau) / 3.0) - a / 3.0, out);
    } else if (disc == 0.0) {
        // Two of the roots coincide at -u1, so that value is pushed once for both.
        const double u1 = q2 < 0.0 ? crt(-q2) : -crt(q2);
        keepInUnitRange(2.0 * u1 - a / 3.0, out);
        keepInUnitRange(-u1 - a / 3.0, out);
    } else {
        const double sd = std::sqrt(disc);
        // One real root. Heights -1, -1, -1, 7 mean 8*t^3 = 1: q2 = -1/16 and sd = 1/16, so u1 =
        // 0.5, w1 = 0 and the root is 0.5.
        const double u1 = crt(-q2 + sd);
        const double w1 = crt(q2 + sd);
        keepInUnitRange(u1 - w1 - a / 3.0, out);
    }
}

void BezierUtil::droots(const std::vector<float>* values, std::vector<float>* out) {
    if (out == nullptr) return;
    out->clear();
    if (values == nullptr) return;
    if (values->size() == 3) {
        const float a = (*values)[0], b = (*values)[1], c = (*values)[2];
        const float d = a - 2.0f * b + c;
        if (d != 0.0f) {
            const float m1 = -std::sqrt(b * b - a * c);
            const float m2 = -a + b;
            out->push_back(-(m1 + m2) / d);
            out->push_back(-(-m1 + m2) / d);
        } else if (b != c) {
            out->push_back((2.0f * b - c) / (2.0f * (b - c)));
        }
    } else if (values->size() == 2) {
        const float a = (*values)[0], b = (*values)[1];
        // Two coefficients stand for a + (b - a)*t: 1 and -3 give 1 / 4. Equal ones describe a
        // constant and yield no root.
        if (a != b) out->push_back(a / (a - b));
    }
}

void BezierUtil::inflection(const std::vector<Vec2>* points, std::vector<float>* out) {
    if (out == nullptr) return;
    out->clear();
    if (points == nullptr || points->size() != 4) return;
    std::vector<Vec2> q;
    align(points, (*points)[0], (*points)[3], &q);
    // In the aligned frame the first point is the origin and the last has y = 0, so these four
    // products are what remains of the cross product of first and second derivative. x, y and z
    // are its coefficients in x*t^2 + y*t + z.
    const float a = q[2].x * q[1].y;
    const float b = q[3].x * q[1].y;
    const float c = q[1].x * q[2].y;
    const float d = q[3].x * q[2].y;
    const float x = 18.0f * (-3.0f * a + 2.0f * b + 3.0f * c - d);
    const float y = 18.0f * (3.0f * a - b - 3.0f * c);
    const float z = 18.0f * (c - a);
    if (approximately(x, 0.0f, epsilon)) {
        // No quadratic term: the one root of y*t + z (a symmetric S curve has it at 0.5).
        if (!approximately(y, 0.0f, epsilon)) {
            // Points (0,0), (1,1), (2,-1), (3,0) give y = 108 and z = -54, hence 54 / 108 = 0.5.
            const float r = -z / y;
            if (inUnitRange(r)) out->push_back(r);
        }
        return;
    }
    // A curve without inflections makes this NaN, and inUnitRange then refuses both roots.
    const float sq = std::sqrt(y * y - 4.0f * x * z);
    const float d2 = 2.0f * x;
    if (approximately(d2, 0.0f, epsilon)) return;
    const float r1 = (sq - y) / d2;
    const float r2 = -(y + sq) / d2;
    if (inUnitRange(r1)) out->push_back(r1);
    if (inUnitRange(r2)) out->push_back(r2);
}

void BezierUtil::pair_iteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out) {
    if (c1 == nullptr || c2 == nullptr || out == nullptr) return;
    // One counter is shared by the whole recursion, so it limits the total number of steps rather
    // than those of one branch.
    int budget = kPairIterationMaxSteps;
    pairIterationStep(c1, c2, out, 0, &budget);
}

void BezierUtil::pairIterationStep(Bezier* c1, Bezier* c2, std::vector<Vec2>* out, int depth, int* budget) {
    if (*budget <= 0) return;
    --*budget;
    const Rect b1 = c1->getBbox();
    const Rect b2 = c2->getBbox();
    const float threshold = 0.5f;
    const Vec2 s1 = b1.getSize();
    const Vec2 s2 = b2.getSize();
    // Both pieces have to be small, since the midpoints of their parameter ranges are reported as
    // the crossing.
    const bool small = s1.x + s1.y < threshold && s2.x + s2.y < threshold;
    if (small || depth >= kPairIterationMaxDepth) {
        const float scale = 100000.0f;
        float u = scale * (c1->getT1() + c1->getT2()) / 2.0f;
        float v = scale * (c2->getT1() + c2->getT2()) / 2.0f;
        // Parameters below 0.00001 snap to 0: a piece covering 0..0.00001 has its midpoint at
        // 0.000005, so u is 0.5 and becomes 0.
        if (u < 1.0f) u = 0.0f;
        if (v < 1.0f) v = 0.0f;
        const Vec2 found(u / scale, v / scale);
        // Neighbouring pieces around one crossing can each report it. The search covers all of
        // out, including entries the caller had there before.
        for (const Vec2& known : *out) {
            if (known.equal(found, epsilon)) return;
        }
        out->push_back(found);
        return;
    }
    auto [l1, r1] = c1->splitCurve(0.5f);
    auto [l2, r2] = c2->splitCurve(0.5f);
    // The halves are owned here and must outlive the recursion below, which only borrows them
    // through pairs.
    std::unique_ptr<Bezier> left1(l1), right1(r1), left2(l2), right2(r2);
    Bezier* pairs[4][2] = {{l1, l2}, {l1, r2}, {r1, r2}, {r1, l2}};
    // Boxes that only touch are followed too: a crossing that falls exactly on a cut lies on
    // the edge or corner of every box around it.
    for (auto& pair : pairs) {
        if (pair[0]->getBbox().touches(pair[1]->getBbox())) {
            pairIterationStep(pair[0], pair[1], out, depth + 1, budget);
        }
    }
}

}  // namespace Orrin::Core
