#pragma once
// The straight segment of a contour, and the base of the curved Bezier segment: it holds the
// control points, the order and the parameter range t1..t2 of the curve it was cut from.
//
// Threading: one thread at a time (the thread that owns the contour).

#include <cstdint>
#include <utility>
#include <vector>

#include "gl/shape/Segment.h"

namespace Orrin::Core {

class Line : public Segment {
public:
    Line(float x1, float y1, float x2, float y2);
    Line(Vec2 start, Vec2 end);
    // Takes the first two points of the list; a shorter (or null) list is padded with the
    // origin after a warning.
    explicit Line(const std::vector<Vec2>* list);
    Line();
    ~Line() override = default;

    void cache() override;
    Rect getBbox() override;
    Vec2 get(float t) override;
    Vec2 point(int i) override;
    Line* duplicate() override;
    bool on(Vec2 p, float* t, float tolerance) override;
    Vec2 project(Vec2 p, float* t, float* distance) override;
    Vec2 normal(float t) override;
    bool overlaps(Line* other) override;
    float length() override;
    std::pair<Line*, Line*> split(float t) override;
    void transform(const Affine& affine) override;
    void offset(Vec2 d) override;
    void rotate(Vec2 centre, float degrees) override;
    void scale(float factor) override;
    float getTForX(float x, int precision) override;
    void intersects(Line* other, std::vector<Vec2>* out) override;
    bool isBezier() const override { return false; }

    Vec2 startPoint() const;
    Vec2 lastPoint() const;
    uint32_t getOrder() const { return mOrder; }
    std::vector<Vec2>& getPoints() { return mPoints; }
    const std::vector<Vec2>& getPoints() const { return mPoints; }
    float getT1() const { return mT1; }
    void setT1(float t) { mT1 = t; }
    float getT2() const { return mT2; }
    void setT2(float t) { mT2 = t; }

    // The part between t1 and t2 (a new segment of this segment's kind, owned by the caller):
    // split at t1, then the second part at (t2 - t1) / (1 - t1). Ends at 0, 1 or slightly past
    // 1 are accepted.
    Line* subline(float t1, float t2);

protected:
    std::vector<Vec2> mPoints;
    uint32_t mOrder = 1;
    float mT1 = 0.0f;
    float mT2 = 1.0f;
    Rect mBbox;
    float mLength = 0.0f;
};

}  // namespace Orrin::Core
