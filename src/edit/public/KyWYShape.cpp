/*
 * Keeps a list of sub-paths and a pointer to the one being drawn, which the pen calls extend once
 * moveTo has started it. Figures are drawn into a temporary engine shape and appended through
 * KyUtilTools. Transforms rewrite the stored points of every sub-path at once, so no matrix is
 * kept for points added later.
 */
#include "edit/public/KyWYShape.h"

#include "edit/KyUtilTools.h"
#include "gl/shape/Shape.h"

namespace KyEdit {

// The current pointer owns nothing and refers to an element of paths. Holding each sub-path by
// unique_ptr keeps its address fixed while the vector grows.
struct KyShapeInternalData {
    KyWYSegmentPath* current = nullptr;
    std::vector<std::unique_ptr<KyWYSegmentPath>> paths;
};

KyWYShape::KyWYShape() : mData(std::make_unique<KyShapeInternalData>()) {}

KyWYShape::KyWYShape(const KyWYShape& other) : KyWYShape() { *this = other; }

KyWYShape& KyWYShape::operator=(const KyWYShape& other) {
    if (this == &other) return *this;
    // Built aside and swapped in at the end, so an allocation failure leaves this shape unchanged.
    auto data = std::make_unique<KyShapeInternalData>();
    for (const auto& path : other.mData->paths) data->paths.push_back(std::make_unique<KyWYSegmentPath>(*path));
    // The other shape's pointer refers to its own sub-path, so the copy aims at its own last one
    // instead; without a current sub-path there, the copy has none either.
    if (other.mData->current != nullptr && !data->paths.empty()) data->current = data->paths.back().get();
    mData = std::move(data);
    return *this;
}

KyWYShape::~KyWYShape() = default;

// A current sub-path can be empty because segments() hands out mutable pointers through which a
// caller may clear it.
KyWYSegmentPath* KyWYShape::current() const {
    KyWYSegmentPath* path = mData->current;
    return path != nullptr && !path->empty() ? path : nullptr;
}

void KyWYShape::clear() {
    mData->current = nullptr;
    mData->paths.clear();
}

void KyWYShape::moveTo(float x, float y) {
    mData->paths.push_back(std::make_unique<KyWYSegmentPath>());
    mData->current = mData->paths.back().get();
    mData->current->moveTo(x, y);
}

void KyWYShape::lineTo(float x, float y) {
    if (KyWYSegmentPath* path = current()) path->lineTo(x, y);
}

void KyWYShape::bezierTo(float cx, float cy, float x, float y) {
    if (KyWYSegmentPath* path = current()) path->bezierTo(cx, cy, x, y);
}

void KyWYShape::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (KyWYSegmentPath* path = current()) path->bezierTo(c1x, c1y, c2x, c2y, x, y);
}

void KyWYShape::closePath() {
    KyWYSegmentPath* path = current();
    // A single point stays open. Closing does not end the sub-path: a later lineTo still extends
    // it, and only moveTo begins another.
    if (path != nullptr && path->size() > 1) path->closePath(true);
}

// The figures are the engine's own, traced into a new sub-path of this shape.
void KyWYShape::rect(float x, float y, float width, float height) {
    Orrin::Core::Shape figure;
    figure.rect(x, y, width, height);
    KyUtilTools::AppendWyShape(figure, *this);
}

void KyWYShape::roundRect(float x, float y, float width, float height, float radius) {
    Orrin::Core::Shape figure;
    figure.roundRect(x, y, width, height, radius, Orrin::Core::RoundRectAll);
    KyUtilTools::AppendWyShape(figure, *this);
}

void KyWYShape::ellipse(float cx, float cy, float rx, float ry) {
    Orrin::Core::Shape figure;
    figure.ellipse(cx, cy, rx, ry);
    KyUtilTools::AppendWyShape(figure, *this);
}

void KyWYShape::circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }

// Affects only points already present: after moveTo(0, 0) and translate(10, 0) the point is at
// (10, 0), yet a following lineTo(5, 0) lands at (5, 0).
void KyWYShape::applyTransform(const KyWYAffine& m) {
    for (const auto& path : mData->paths) path->applyTransform(m);
}

void KyWYShape::scale(float scaleX, float scaleY) {
    for (const auto& path : mData->paths) path->scale(scaleX, scaleY);
}

void KyWYShape::translate(float tx, float ty) {
    for (const auto& path : mData->paths) path->translate(tx, ty);
}

// Every sub-path turns about the same origin, not its own centre, so their arrangement is kept.
void KyWYShape::rotate(float degrees) {
    for (const auto& path : mData->paths) path->rotate(degrees);
}

// The list is a snapshot, but its pointers reach the live sub-paths. They survive later moveTo
// calls and end with clear, assignment to this shape or its destruction.
std::vector<KyWYSegmentPath*> KyWYShape::segments() const {
    std::vector<KyWYSegmentPath*> out;
    out.reserve(mData->paths.size());
    for (const auto& path : mData->paths) out.push_back(path.get());
    return out;
}

}  // namespace KyEdit
