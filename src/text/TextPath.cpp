/*
 * Keeps glyph outlines as flat arrays, one of points, one of tags and one of contour ends, next to
 * a list of placed pictures. Points and tags stay the same length, and the ends rise through them,
 * so each contour starts right after the end before it. Editing calls keep these arrays in step
 * and move the pictures with the outline. The bounds are worked out afresh on each request, by
 * walking every contour as lines and curves and adding the points where a curve turns back.
 */
#include "text/TextPath.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

namespace {

// The first point replaces the box instead of growing it; otherwise the default box at 0, 0 would
// pull the origin into every result.
void include(TextPath::Box& box, bool& any, const TextPath::Point& p) {
    if (!any) {
        box = {p.x, p.y, p.x, p.y};
        any = true;
        return;
    }
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
}

TextPath::Point mid(const TextPath::Point& a, const TextPath::Point& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// Extremum parameters of one coordinate of a quadratic curve inside (0, 1).
void quadExtrema(double p0, double p1, double p2, std::vector<double>& ts) {
    // The derivative is zero at t = (p0 - p1) / (p0 - 2 p1 + p2). For 0, 10, 0 that is -10 / -20 =
    // 0.5, where the curve reaches 5, not 10. With a denominator near zero the coordinate runs
    // evenly between its ends, which the box already holds.
    const double den = p0 - 2.0 * p1 + p2;
    if (std::fabs(den) > 1e-12) {
        const double t = (p0 - p1) / den;
        if (t > 0.0 && t < 1.0) ts.push_back(t);
    }
}

// Extremum parameters of one coordinate of a cubic curve inside (0, 1).
void cubicExtrema(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // Derivative / 3: a t^2 + b t + c.
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    const double c = p1 - p0;
    // Without a t^2 term the derivative is linear. For 0, 10, 10, 0: a = 0, b = -20, c = 10, so t
    // = 0.5, where the curve reaches 7.5.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) {
            const double t = -c / b;
            if (t > 0.0 && t < 1.0) ts.push_back(t);
        }
        return;
    }
    const double disc = b * b - 4.0 * a * c;
    // No real root means this coordinate never turns back, so the end points bound it.
    if (disc < 0.0) return;
    const double r = std::sqrt(disc);
    for (double t : {(-b + r) / (2.0 * a), (-b - r) / (2.0 * a)}) {
        if (t > 0.0 && t < 1.0) ts.push_back(t);
    }
}

}  // namespace

void TextPath::Matrix::multiply(const Matrix& o) {
    // Built in a separate matrix because the old fields are read until the last line. For a scale
    // of 2 times a shift of 5, tx becomes 2 * 5 = 10.
    Matrix r;
    r.a = a * o.a + b * o.c;
    r.b = a * o.b + b * o.d;
    r.c = c * o.a + d * o.c;
    r.d = c * o.b + d * o.d;
    r.tx = a * o.tx + b * o.ty + tx;
    r.ty = c * o.tx + d * o.ty + ty;
    *this = r;
}

void TextPath::clear() {
    mPoints.clear();
    mTags.clear();
    mEnds.clear();
    mImages.clear();
}

void TextPath::addImage(const Image& image) {
    // drawImage in the rasteriser reads the pixels without checking them again, so a picture with
    // too few words must not get in. The product is widened first so that it is not cut to 32
    // bits.
    if (image.pixels == nullptr || image.width == 0 || image.height == 0 ||
        image.pixels->size() < static_cast<size_t>(image.width) * image.height) {
        return;
    }
    mImages.push_back(image);
}

void TextPath::addContour(const std::vector<Point>& points, const std::vector<uint8_t>& tags) {
    if (points.empty() || points.size() != tags.size()) return;
    mPoints.insert(mPoints.end(), points.begin(), points.end());
    mTags.insert(mTags.end(), tags.begin(), tags.end());
    // Contours of 4 and then 3 points give the ends 3 and 6.
    mEnds.push_back(static_cast<int>(mPoints.size()) - 1);
}

void TextPath::append(const TextPath& other) {
    // Taken before the points go in, since the other path's ends count from its own first point:
    // with 7 points here, its end 3 becomes 10.
    const int base = static_cast<int>(mPoints.size());
    mPoints.insert(mPoints.end(), other.mPoints.begin(), other.mPoints.end());
    mTags.insert(mTags.end(), other.mTags.begin(), other.mTags.end());
    for (int e : other.mEnds) mEnds.push_back(base + e);
    mImages.insert(mImages.end(), other.mImages.begin(), other.mImages.end());
}

TextPath TextPath::outlineOnly() const {
    // The copy shares pixel buffers through their shared pointers, so no pixels are duplicated.
    TextPath outline = *this;
    outline.mImages.clear();
    return outline;
}

TextPath TextPath::imagesOnly() const {
    TextPath images;
    images.mImages = mImages;
    return images;
}

void TextPath::transform(const Matrix& m) {
    for (Point& p : mPoints) p = m.apply(p);
    for (Image& image : mImages) {
        // The new matrix goes on the left, so a pixel is first placed in the path's frame and then
        // moved by m, just like the points.
        Matrix placed = m;
        placed.multiply(image.toPath);
        image.toPath = placed;
    }
}

void TextPath::translate(double dx, double dy) {
    for (Point& p : mPoints) {
        p.x += dx;
        p.y += dy;
    }
    for (Image& image : mImages) {
        image.toPath.tx += dx;
        image.toPath.ty += dy;
    }
}

bool TextPath::boundingBox(Box& box) const {
    bool any = false;
    // Gathered apart from the caller's box, which is written only if something was found.
    Box result;
    std::vector<double> ts;
    int start = 0;
    for (int end : mEnds) {
        const int n = end - start + 1;
        if (n <= 0) {
            start = end + 1;
            continue;
        }
        // Indices wrap round the contour, so the walk may run past its last point to close the
        // shape: pt(n) is pt(0).
        auto pt = [&](int i) { return mPoints[start + ((i % n) + n) % n]; };
        // Only the low two bits tell the point kind; font tags may carry other flags above them.
        auto tag = [&](int i) { return static_cast<uint8_t>(mTags[start + ((i % n) + n) % n] & 3); };
        // Every on-curve point lies on the outline.
        for (int i = 0; i < n; ++i) {
            if (tag(i) == kOnCurve) include(result, any, pt(i));
        }
        // Walk the segments from the first on-curve point (or an implied one between two conics).
        int first = -1;
        for (int i = 0; i < n; ++i) {
            if (tag(i) == kOnCurve) {
                first = i;
                break;
            }
        }
        Point current;
        int i = 0;
        if (first >= 0) {
            current = pt(first);
            i = first + 1;
        } else {
            // All conic: the implied point between the first two starts the walk.
            current = mid(pt(0), pt(1));
            include(result, any, current);
            i = 1;
        }
        // The walk covers one full turn. With 4 points and the first on-curve point at 1, i runs
        // from 2 to 4, and a curve at 4 (point 0) ends at point 1. With conics alone it runs from
        // 1 to n, so that point 0 also serves as a control point.
        const int stop = (first >= 0 ? first : 0) + n;
        while (i < stop + (first >= 0 ? 0 : 1)) {
            const uint8_t t = tag(i);
            if (t == kOnCurve) {
                current = pt(i);
                ++i;
            } else if (t == kConic) {
                const Point c = pt(i);
                Point next;
                if (tag(i + 1) == kOnCurve) {
                    next = pt(i + 1);
                    i += 2;
                } else {
                    // Two conics in a row imply an on-curve point halfway between them. Only one
                    // index is used up, as the second conic controls the next segment.
                    next = mid(c, pt(i + 1));
                    include(result, any, next);
                    i += 1;
                }
                ts.clear();
                quadExtrema(current.x, c.x, next.x, ts);
                quadExtrema(current.y, c.y, next.y, ts);
                // The list mixes turning points of x and y. Adding the whole point for each is
                // harmless, because it lies on the curve anyway.
                for (double u : ts) {
                    const double v = 1.0 - u;
                    include(result, any,
                            {v * v * current.x + 2 * u * v * c.x + u * u * next.x,
                             v * v * current.y + 2 * u * v * c.y + u * u * next.y});
                }
                current = next;
            } else {
                const Point c1 = pt(i);
                const Point c2 = pt(i + 1);
                const Point next = pt(i + 2);
                i += 3;
                ts.clear();
                cubicExtrema(current.x, c1.x, c2.x, next.x, ts);
                cubicExtrema(current.y, c1.y, c2.y, next.y, ts);
                for (double u : ts) {
                    const double v = 1.0 - u;
                    const double w0 = v * v * v, w1 = 3 * u * v * v, w2 = 3 * u * u * v, w3 = u * u * u;
                    include(result, any,
                            {w0 * current.x + w1 * c1.x + w2 * c2.x + w3 * next.x,
                             w0 * current.y + w1 * c1.y + w2 * c2.y + w3 * next.y});
                }
                current = next;
            }
        }
        start = end + 1;
    }
    for (const Image& image : mImages) {
        const double w = image.width, h = image.height;
        // The matrix keeps straight edges straight, so the four corners bound the picture even
        // when it is rotated or skewed.
        for (const Point& corner : {Point{0, 0}, Point{w, 0}, Point{0, h}, Point{w, h}}) {
            include(result, any, image.toPath.apply(corner));
        }
    }
    if (any) box = result;
    return any;
}

}  // namespace Orrin::Core
