#pragma once
// The curved segment of a contour: a quadratic (order 2) or cubic (order 3) Bezier curve with
// its derivative control points, a point table, extrema, de Casteljau splitting, reduction into
// simple pieces, construction through points, degree raising and intersections.
//
// Threading: one thread at a time; getLut refills the point table lazily, so not even two
// readers may use a curve at once.

#include <utility>
#include <vector>

#include "gl/shape/Line.h"

namespace Orrin::Core {

class Bezier : public Line {
public:
    Bezier(float x1, float y1, float x2, float y2, float x3, float y3);
    Bezier(Vec2 p0, Vec2 p1, Vec2 p2);
    Bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
    Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);
    // Three points make a quadratic, four (or more: the first four) a cubic; a shorter list is
    // padded with its last point (or the origin) after a warning.
    explicit Bezier(const std::vector<Vec2>* list);
    ~Bezier() override = default;

    void cache() override;
    Vec2 get(float t) override;
    Line* duplicate() override;
    bool on(Vec2 p, float* t, float error) override;
    Vec2 project(Vec2 p, float* t, float* distance) override;
    // The unit normal at t. Where the derivative vanishes (a control point on its end point)
    // the limiting direction of the curve is used; a curve shrunk to a point gives (0, 0).
    Vec2 normal(float t) override;
    std::pair<Line*, Line*> split(float t) override;
    void transform(const Affine& affine) override;
    void offset(Vec2 d) override;
    void rotate(Vec2 centre, float degrees) override;
    void scale(float factor) override;
    float getTForX(float x, int precision) override;
    void intersects(Line* other, std::vector<Vec2>* out) override;
    bool isBezier() const override { return true; }

    // New quadratic through p1, p2 (reached at parameter t) and p3; caller owns it.
    static Bezier* quadraticFromPoints(Vec2 p1, Vec2 p2, Vec2 p3, float t);
    // New cubic through S, B (reached at parameter t, 0.5 when t lies outside 0..1) and E.
    static Bezier* cubicFromPoints(Vec2 S, Vec2 B, Vec2 E, float t);
    static void getABC(int n, Vec2 S, Vec2 B, Vec2 E, Vec2* A, Vec2* Bout, Vec2* C, float t);
    // New cubic equal to this quadratic; a cubic gives a copy of itself.
    Bezier* raise();

    Vec2 compute(float t);
    Vec2 derivative(float t);
    static Vec2 derivative(float t, Bezier* b);
    // The points at t = i / n for i = 0..n (n below 1 counts as 1); kept until the curve changes.
    const std::vector<Vec2>& getLut(int n);
    bool computeDirection();
    void inflections(std::vector<float>* out);
    // perAxis points to two lists (x, then y); all, when given, receives the extrema of both
    // axes in ascending order without repeats.
    void extrema(std::vector<float>* perAxis, std::vector<float>* all);
    void hull(float t, std::vector<Vec2>* out);
    bool simple();
    // Two new curves 0..t and t..1 by de Casteljau's construction; caller owns both.
    std::pair<Bezier*, Bezier*> splitCurve(float t);
    // Cuts the curve into simple pieces (caller owns them). When no piece of one step is simple
    // the reduction stops and out keeps the pieces made so far.
    void reduce(std::vector<Bezier*>* out);
    void selfIntersects(std::vector<Vec2>* out);
    void lineCurveIntersects(Vec2 a, Vec2 b, std::vector<Vec2>* out);
    static void curveIntersects(const std::vector<Bezier*>* list1, const std::vector<Bezier*>* list2,
                                std::vector<Vec2>* out);

    const std::vector<std::vector<Vec2>>& getDerivativePoints() const { return mDerivatives; }

    // Resolution of the point table behind on() and project(), and the upper bound of any table.
    static constexpr int kSearchResolution = 150;
    static constexpr int kMaxLutResolution = 100000;

private:
    void changed();

    std::vector<std::vector<Vec2>> mDerivatives;
    std::vector<Vec2> mLut;
};

}  // namespace Orrin::Core
