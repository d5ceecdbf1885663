/*
 * Computes, for one output point, the input position that the face warps read. warp hands the
 * point to warpFace once per face, and warpFace passes it through mouth, nose, cheek, jaw, chin
 * and eye steps before a forehead step. Each step starts from the point the one before it left,
 * while landmarks and radii come from the unmoved face, so the order of steps is part of the
 * result. Since the functions give the place to read from, they run opposite to the visible
 * motion: reading nearer to a centre enlarges what is there.
 */
#pragma once
// A CPU model of the face reshape warps, in double precision, written from the formulas: where
// the warp pass of a pixel samples its input, for faces given as (x, y) canvas pixels.

#include <algorithm>
#include <cmath>
#include <vector>

namespace kytest::facewarp {

struct V {
    double x = 0, y = 0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
inline V operator*(V a, double k) { return {a.x * k, a.y * k}; }
inline V operator/(V a, double k) { return {a.x / k, a.y / k}; }
inline double dist(V a, V b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The points each warp reads, by layout.
struct Layout {
    // Both tables below fill these fields by position, so a field added or moved here must be
    // added or moved in each of them.
    int points;
    int eyeLA, eyeLB, eyeLTop, eyeLBottom, eyeRA, eyeRB, eyeRTop, eyeRBottom;
    int mouthL, mouthR, mouthT, mouthB;
    int wingL, wingR, noseA, noseB;
    int tip, top, base, baseA, baseB;
    int cheekL, cheekR, cheekTo, jawL, jawR, jawTo;
    int sideL, sideR, midA, midB;
    int chin, chinTo;
    int browL, browR, templeL, templeR;
};
inline const Layout kMesh468 = {468, 33,  133, 159, 145, 362, 263, 386, 374, 61,  291, 0,  17,
                                64,  294, 1,   1,   4,   6,   95,  64,  2,   93,  323, 6,  136,
                                365, 4,   176, 400, 17,  152, 152, 4,   105, 334, 127, 356};
// The eye corners 36 and 39 also serve as eyeLTop and eyeLBottom, so the centre height of that eye
// is the mean of its corners.
inline const Layout kPoints68 = {68, 36, 39, 36, 39, 42, 45, 42, 45, 48, 54, 51, 57, 31, 35, 30, 33, 30, 29,
                                 29, 31, 33, 2,  14, 28, 5,  11, 30, 6,  10, 8,  57, 8,  30, 19, 24, 0,  16};

struct Strengths {
    double shave = 0, eye = 0, chin = 0, slim = 0, mouth = 0, noseLength = 0, noseWidth = 0, forehead = 0;
};

// The shift is full at o and fades linearly to nothing at distance r. With o = (10, 0), t = (12,
// 0) and r = 4, the point (12, 0) takes half the shift and reads (11, 0), so the picture moves
// towards t.
inline V curveWarp(V p, V o, V t, double r) {
    if (r <= 0) return p;
    return p - (t - o) * std::clamp(1.0 - dist(p, o) / r, 0.0, 1.0);
}
// k is the fraction of the way from o to q; a negative k pushes away from q.
inline V pull(V p, V o, V q, double k, double r) { return curveWarp(p, o, o + (q - o) * k, r); }
// A negative s reads farther from c and shrinks the picture. With w = 0.88 an offset of 100
// becomes 88, or about 113.6 for a negative s. Callers rely on the clamp: a weight above 1 leaves
// the point where it is.
inline V scaleAbout(V p, V c, double w, double s) {
    w = std::clamp(w, 0.0, 1.0);
    return s >= 0 ? c + (p - c) * w : c + (p - c) / std::max(w, 1e-6);
}
inline V enlargeEye(V p, V c, double r, double s) {
    if (r <= 0) return p;
    const double w = dist(p, c) / r;
    return scaleAbout(p, c, 1.0 - 0.12 * std::abs(s) * (1.0 - w * w), s);
}
// With y downwards a positive angle turns counterclockwise on the screen: (1, 0) about the origin
// goes to (0, -1) after a quarter turn.
inline V rotateRound(V p, double angle, V c) {
    const double b = -angle;
    const V d = p - c;
    return c + V{d.x * std::cos(b) - d.y * std::sin(b), d.x * std::sin(b) + d.y * std::cos(b)};
}
inline double angleBetween(V a, V b) { return -std::atan2(b.y - a.y, b.x - a.x); }
// Moves the jump in the angle from the left direction to the right one, so angles around the left
// brow compare without a break.
inline double fixAngle(double a) { return a < 0 ? a + 2 * 3.1415927 : a; }
inline double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
inline double signOf(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// Signed distance relative to the ellipse radius; a circle (equal axes) by its own formula.
inline double sdEllipse(V P, V ab, V C) {
    V p{std::abs(P.x - C.x), std::abs(P.y - C.y)};
    // The absolute values fold the point into one quadrant; the radii must swap together with the
    // coordinates to keep the same ellipse.
    if (p.x > p.y) {
        std::swap(p.x, p.y);
        std::swap(ab.x, ab.y);
    }
    const double big = std::max(ab.x, ab.y);
    // A flat ellipse gives -2, which makes the mouth's weight at least 1, so the mouth step moves
    // nothing.
    if (std::min(ab.x, ab.y) <= 0) return -2.0;
    const double l = ab.y * ab.y - ab.x * ab.x;
    if (std::abs(l) <= 1e-4 * big * big) return 1.0 - std::hypot(p.x, p.y) / big;
    const double m = ab.x * p.x / l, n = ab.y * p.y / l, M = m * m, N = n * n;
    const double c = (M + N - 1) / 3, c3 = c * c * c, q = c3 + 2 * M * N, d = c3 + M * N, g = m + m * N;
    double co;
    if (d < 0) {
        // d < 0 with M * N >= 0 means c3 is below zero, so the division is defined.
        const double h = std::acos(std::clamp(q / c3, -1.0, 1.0)) / 3;
        const double s = std::cos(h), t = std::sin(h) * std::sqrt(3.0);
        const double rx = std::sqrt(std::max(-c * (s + t + 2) + M, 0.0));
        const double ry = std::sqrt(std::max(-c * (s - t + 2) + M, 0.0));
        co = (ry + signOf(l) * rx + std::abs(g) / std::max(rx * ry, 1e-12) - m) / 2;
    } else {
        const double h = 2 * m * n * std::sqrt(d);
        const double s = signOf(q + h) * std::cbrt(std::abs(q + h));
        const double u = signOf(q - h) * std::cbrt(std::abs(q - h));
        const double rx = -s - u - c * 4 + 2 * M, ry = (s - u) * std::sqrt(3.0);
        const double rm = std::hypot(rx, ry);
        co = (ry / std::max(std::sqrt(std::max(rm - rx, 0.0)), 1e-12) + 2 * g / std::max(rm, 1e-12) - m) / 2;
    }
    co = std::clamp(co, -1.0, 1.0);
    const V r{ab.x * co, ab.y * std::sqrt(1 - co * co)};
    // Positive inside, 0 on the rim and negative outside.
    return dist(r, p) / std::max(std::hypot(r.x, r.y), 1e-12) * (r.y - p.y < 0 ? -1.0 : 1.0);
}

// One face through the eight steps; first: the forehead lift, else the masked enlargement.
inline V warpFace(V p, const std::vector<double>& f, const Layout& t, const Strengths& s, double eyeStrength,
                  bool first) {
    auto L = [&](int k) { return V{f[2 * k], f[2 * k + 1]}; };
    const V el{(L(t.eyeLA).x + L(t.eyeLB).x) / 2, (L(t.eyeLTop).y + L(t.eyeLBottom).y) / 2};
    const V er{(L(t.eyeRA).x + L(t.eyeRB).x) / 2, (L(t.eyeRTop).y + L(t.eyeRBottom).y) / 2};
    const double d = dist(el, er);
    const V mc{(L(t.mouthL).x + L(t.mouthR).x) / 2, (L(t.mouthT).y + L(t.mouthB).y) / 2};
    const double a = 0.12 * std::abs(s.mouth);
    const double w = std::clamp(sdEllipse(p, {0.6 * dist(mc, L(t.mouthR)), dist(mc, L(t.mouthT))}, mc), -2.0, 2.0);
    // The mouth scales most on the rim, where w = 0, and not at all at the centre (w = 1) or from
    // w = -1 outwards.
    p = scaleAbout(p, mc, 1 - a * (1 - w * w), s.mouth);
    const V nc = (L(t.noseA) + L(t.noseB)) / 2;
    const double nr = 0.8 * dist(L(t.wingL), L(t.wingR));
    p = pull(p, L(t.wingL), nc, 0.12 * s.noseWidth, nr);
    p = pull(p, L(t.wingR), nc, 0.12 * s.noseWidth, nr);
    p = pull(p, L(t.tip), L(t.top), 0.2 * s.noseLength,
             1.2 * std::max(dist(L(t.base), L(t.baseA)), dist(L(t.base), L(t.baseB))));
    const double k = 0.05 * s.slim;
    p = pull(p, L(t.cheekL), L(t.cheekTo), k, d);
    p = pull(p, L(t.cheekR), L(t.cheekTo), k, d);
    p = pull(p, L(t.jawL), L(t.jawTo), 0.6 * k, 0.8 * d);
    p = pull(p, L(t.jawR), L(t.jawTo), 0.6 * k, 0.8 * d);
    const V q = (L(t.midA) + L(t.midB)) / 2;
    p = pull(p, L(t.sideL), q, 0.12 * s.shave, d);
    p = pull(p, L(t.sideR), q, 0.12 * s.shave, d);
    p = pull(p, L(t.chin), L(t.chinTo), 0.08 * s.chin, 1.25 * d);
    // The centre sits 5% towards the other eye. For eyes 100 apart the centres are 90 apart and
    // the radii 33, so the two circles do not meet.
    p = enlargeEye(p, el + (er - el) * 0.05, 0.33 * d, eyeStrength);
    p = enlargeEye(p, er + (el - er) * 0.05, 0.33 * d, eyeStrength);
    const V b1 = L(t.browL), b2 = L(t.browR), t1 = L(t.templeL), t2 = L(t.templeR);
    const V e = (b1 + b2) / 2;
    const double half = 1.5707963;
    if (first) {
        // For level brows at (42, 40) and (86, 40), e is (64, 40), top is (64, 22.4) and tl is
        // (24.4, 16.24): all the targets lie above the brow line.
        const V top = rotateRound(e + (b1 - e) * 0.8, -half, e);
        const V A = b1 - (e - b1) * 0.8, B = b2 - (e - b2) * 0.8;
        const V tl = rotateRound(A + (e - A) * 0.6, half, A), tr = rotateRound(B + (e - B) * 0.6, -half, B);
        const double kf = 0.05 * s.forehead;
        p = pull(p, t1, e, kf, d);
        p = pull(p, t2, e, kf, d);
        p = pull(p, tl, top, kf, d);
        return pull(p, tr, top, kf, d);
    }
    const V c = rotateRound(e + (b1 - e) * 0.3, -half, e);
    const double al = fixAngle(angleBetween(e, b1)), ar = angleBetween(e, b2);
    const double beta = angleBetween(c, p), betaFixed = fixAngle(beta), am = fixAngle(angleBetween(e, c));
    // Each weight is 0 at its brow's direction and reaches 1 at 0.7 radians above it, which
    // confines the enlargement to the forehead. With level brows, 0.35 radians up on the right
    // gives 0.5.
    const double wl = 1 - smoothstep(al - 0.7, al, betaFixed), wr = smoothstep(ar, ar + 0.7, beta);
    const double mask = (betaFixed < am || (beta >= -half && beta < half)) ? wr : wl;
    return enlargeEye(p, c, 0.6 * dist(t1, t2), s.forehead * mask);
}

// Where the pass samples for the canvas point p (pixels, y downwards), faces in slot order.
inline V warp(V p, const std::vector<std::vector<double>>& faces, const Layout& t, const Strengths& s,
              double eyeStrength) {
    // Later faces get the point already moved by earlier ones, and only slot 0 takes the forehead
    // lift. Without faces the point comes back unchanged.
    for (size_t i = 0; i < faces.size(); ++i) p = warpFace(p, faces[i], t, s, eyeStrength, i == 0);
    return p;
}

}  // namespace kytest::facewarp
