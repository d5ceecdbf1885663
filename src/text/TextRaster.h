#pragma once
// A 32-bit picture (words 0xAARRGGBB, premultiplied, rows top first, tightly packed) and the small
// raster context that text drawing needs: a transform stack of translations and quarter turns, a
// fill and a stroke colour, a stroke width, and fill and stroke of glyph paths with the copy
// operator (the source replaces the destination weighted by the anti-aliased coverage). Coverage
// comes from FreeType's anti-aliasing rasteriser; strokes from FreeType's stroker, centred on the
// contour, with mitred joins that fall back to a bevel past a miter limit of 4. Picture glyphs of a
// path (colour emoji) are drawn by its fill, source over, sampled bilinearly through the
// transform; the stroke leaves them out.
//
// Threading: one thread at a time; each raster owns its own FreeType library instance.

#include <cstdint>
#include <vector>

#include "text/TextPath.h"

struct FT_LibraryRec_;

namespace Orrin::Core {

class TextRaster {
public:
    // Pictures larger than this on a side, or with more pixels than kMaxPixels, are refused.
    static constexpr uint32_t kMaxSide = 65535;
    static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;
    static constexpr double kMiterLimit = 4.0;

    TextRaster() = default;
    ~TextRaster();
    TextRaster(const TextRaster&) = delete;
    TextRaster& operator=(const TextRaster&) = delete;

    // A transparent black picture; false (and no picture) for a zero or too large size.
    bool create(uint32_t width, uint32_t height);
    bool valid() const { return !mPixels.empty(); }
    uint32_t width() const { return mWidth; }
    uint32_t height() const { return mHeight; }
    std::vector<uint32_t>& pixels() { return mPixels; }
    const std::vector<uint32_t>& pixels() const { return mPixels; }
    // Hands the pixels over; the raster is left without a picture.
    std::vector<uint32_t> release();

    // Straight 0xAARRGGBB colours; they are premultiplied for drawing.
    void setFillColor(uint32_t argb) { mFill = premultiply(argb); }
    void setStrokeColor(uint32_t argb) { mStroke = premultiply(argb); }
    void setStrokeWidth(double width) { mStrokeWidth = width; }
    // Every pixel becomes the colour (copy operator over the whole picture).
    void fillAll(uint32_t argb);

    // Each call applies to what is drawn after it (the matrix is multiplied on the right).
    void resetTransform() { mMatrix = TextPath::Matrix(); }
    void translate(double dx, double dy);
    // +90 degrees in the y-down frame: (x, y) becomes (-y, x).
    void rotate90();
    void save() { mStack.push_back(mMatrix); }
    void restore();

    void fillPath(const TextPath& path);
    void strokePath(const TextPath& path);

    // Premultiplied to straight alpha in place: a pixel of alpha 0 becomes 0; otherwise each colour
    // channel becomes min(255, round(c * 255 / a)).
    void unpremultiply();
    static void unpremultiply(std::vector<uint32_t>& pixels);
    // Straight to premultiplied: each colour channel becomes round(c * a / 255).
    static uint32_t premultiply(uint32_t argb);

private:
    bool ensureLibrary();
    // Renders the path (already in picture space, 1/64 pixel units) with the colour.
    void render(const std::vector<long>& xy, const std::vector<char>& tags, const std::vector<short>& ends,
                uint32_t color);
    void drawImage(const TextPath::Image& image);

    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint32_t> mPixels;
    uint32_t mFill = 0;
    uint32_t mStroke = 0xFF000000u;
    double mStrokeWidth = 0.0;
    TextPath::Matrix mMatrix;
    std::vector<TextPath::Matrix> mStack;
    FT_LibraryRec_* mLibrary = nullptr;
};

}  // namespace Orrin::Core
