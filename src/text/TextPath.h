#pragma once
// A glyph outline in pixels, y pointing down: contours of on-curve points with quadratic (conic)
// and cubic control points, stored the way font outlines are (point, tag, contour end), so that
// the rasteriser reads it without conversion. Coordinates are doubles; the rasteriser rounds them
// to 1/64 pixel only when it draws. Glyphs that are pictures (colour emoji) ride along as images,
// each with the matrix that places its pixels in the path's frame; they move with the outline.
//
// Threading: a plain value; no shared state.

#include <cstdint>
#include <memory>
#include <vector>

namespace Orrin::Core {

class TextPath {
public:
    // Point kinds, equal to the font outline tags.
    static constexpr uint8_t kOnCurve = 1;
    static constexpr uint8_t kConic = 0;
    static constexpr uint8_t kCubic = 2;

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };
    // Exact bounds of the filled area (curve extrema included).
    struct Box {
        double x0 = 0.0;
        double y0 = 0.0;
        double x1 = 0.0;
        double y1 = 0.0;
    };
    // x' = a*x + b*y + tx, y' = c*x + d*y + ty.
    struct Matrix {
        double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
        Point apply(const Point& p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
        // this = this * other (other applies first).
        void multiply(const Matrix& o);
    };

    // A picture glyph: premultiplied 0xAARRGGBB words, rows top first; toPath maps a pixel
    // position (x right, y down, the picture's top-left corner at 0, 0) into the path's frame.
    struct Image {
        std::shared_ptr<const std::vector<uint32_t>> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        Matrix toPath;
    };

    bool empty() const { return mPoints.empty() && mImages.empty(); }
    void clear();
    // Appends one contour; tags are kOnCurve / kConic / kCubic per point. Contours of fewer than
    // one point are ignored.
    void addContour(const std::vector<Point>& points, const std::vector<uint8_t>& tags);
    // Images without pixels or of no size are ignored.
    void addImage(const Image& image);
    void append(const TextPath& other);
    // The outline alone, and the picture glyphs alone (for drawing them apart).
    TextPath outlineOnly() const;
    TextPath imagesOnly() const;
    void transform(const Matrix& m);
    void translate(double dx, double dy);

    // False (box untouched) for an empty path; images count with their placed corners.
    bool boundingBox(Box& box) const;

    const std::vector<Point>& points() const { return mPoints; }
    const std::vector<uint8_t>& tags() const { return mTags; }
    // Index of the last point of every contour.
    const std::vector<int>& contourEnds() const { return mEnds; }
    const std::vector<Image>& images() const { return mImages; }

private:
    std::vector<Point> mPoints;
    std::vector<uint8_t> mTags;
    std::vector<int> mEnds;
    std::vector<Image> mImages;
};

}  // namespace Orrin::Core
