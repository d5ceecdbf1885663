/*
 * Draws text paths into a buffer of premultiplied pixels with FreeType. A picture has to be
 * created before anything is drawn, and release hands its pixels over and leaves the raster
 * without one. Points pass through the current matrix into 1/64 pixel units; fills then go
 * straight to the shared render step, while strokes are first turned into an outline of their own.
 * That step collects coverage spans and only then blends them into the buffer. Picture glyphs take
 * a separate way and are resampled pixel by pixel. The FreeType library is opened on first need
 * and kept until destruction.
 */
#include "text/TextRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

namespace {

// Outline coordinates are kept within this many pixels of the origin so that the rasteriser's
// fixed-point arithmetic cannot overflow; everything that far out lies outside any picture.
constexpr double kCoordinateLimit = 1 << 20;
// An outline indexes its points with 16-bit integers.
constexpr size_t kMaxOutlinePoints = 32767;

// Divides by 255 with rounding and no division, for products of two bytes: 128 * 255 = 32640 gives
// 128, and 255 * 255 gives 255.
uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// One span the rasteriser gives: its pixels are changed only once the whole outline rendered, so
// a render that fails part-way and is done again in pieces draws no row twice.
struct Span {
    int y;
    int x;
    int length;
    uint8_t coverage;
};

// Moves all four channels, alpha included, from dst towards src by the coverage. The source's own
// alpha does not let dst show through: at full coverage a translucent colour replaces what was
// there. With coverage 128, a channel going from 0 to 255 lands on 128.
uint32_t lerpPixel(uint32_t dst, uint32_t src, uint32_t coverage) {
    if (coverage >= 255) return src;
    const uint32_t inv = 255 - coverage;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        out |= div255(s * coverage + d * inv) << shift;
    }
    return out;
}

// FreeType calls this with a batch of spans for one row; user is the vector set in the raster
// parameters.
void collectSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* out = static_cast<std::vector<Span>*>(user);
    for (int i = 0; i < count; ++i) out->push_back({y, spans[i].x, spans[i].len, spans[i].coverage});
}

// Renders the outline's spans inside the clip box [x0, x1) x [y0, y1). The rasteriser holds a
// bounded number of cells per row band: a row that crosses more edges than that (a line of many
// small glyphs across a wide picture) fails, and with it every row after it. The box is then
// rendered in halves side by side, which gives the same spans (cells left of a clip box keep the
// winding of what lies there). False when even narrow strips fail; what rendered is kept.
bool renderSpans(FT_Library library, FT_Outline& outline, long x0, long y0, long x1, long y1, int depth,
                 std::vector<Span>& out) {
    FT_Raster_Params params{};
    params.source = &outline;
    // The direct flag sends spans to the callback instead of a bitmap, and the clip flag makes the
    // rasteriser keep to clip_box.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = collectSpans;
    params.user = &out;
    params.clip_box.xMin = x0;
    params.clip_box.yMin = y0;
    params.clip_box.xMax = x1;
    params.clip_box.yMax = y1;
    const size_t mark = out.size();
    if (FT_Outline_Render(library, &outline, &params) == 0) return true;
    // Drops the spans a failed attempt had already delivered; the halves produce them again, and
    // blending both would darken edges twice.
    out.resize(mark);
    constexpr int kMaxSplits = 12;
    // A single column cannot be split further. Twelve halvings take a box 4096 wide down to one
    // pixel.
    if (x1 - x0 < 2 || depth >= kMaxSplits) return false;
    // The halves share no column because the right edge is exclusive: [0, 5) becomes [0, 2) and
    // [2, 5).
    const long middle = x0 + (x1 - x0) / 2;
    // Both results are stored before they are combined, so a failure on the left does not skip the
    // right half.
    const bool left = renderSpans(library, outline, x0, y0, middle, y1, depth + 1, out);
    const bool right = renderSpans(library, outline, middle, y0, x1, y1, depth + 1, out);
    return left && right;
}

// Converts pixels to 26.6 fixed point, so 1.5 becomes 96. Clamping comes first and keeps the
// result within 2^26.
long toFixed(double v) {
    v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
    return std::lround(v * 64.0);
}

}  // namespace

TextRaster::~TextRaster() {
    if (mLibrary != nullptr) FT_Done_FreeType(mLibrary);
}

bool TextRaster::create(uint32_t width, uint32_t height) {
    // Cleared before the size check, so a refused size leaves no picture behind rather than the
    // old one.
    mPixels.clear();
    mWidth = mHeight = 0;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<uint64_t>(width) * height > kMaxPixels) {
        return false;
    }
    mPixels.assign(static_cast<size_t>(width) * height, 0u);
    mWidth = width;
    mHeight = height;
    // A new picture starts with the identity matrix and no saved ones; the fill and stroke
    // settings carry over.
    mMatrix = TextPath::Matrix();
    mStack.clear();
    return true;
}

std::vector<uint32_t> TextRaster::release() {
    std::vector<uint32_t> pixels = std::move(mPixels);
    // A moved-from vector has no promised content, so it is emptied explicitly to match the zero
    // size.
    mPixels.clear();
    mWidth = mHeight = 0;
    return pixels;
}

bool TextRaster::ensureLibrary() {
    // After a failed start the pointer is set back to null, so the next call tries again.
    if (mLibrary == nullptr && FT_Init_FreeType(&mLibrary) != 0) mLibrary = nullptr;
    return mLibrary != nullptr;
}

// Overwrites the buffer without blending, so a translucent colour leaves a translucent picture.
void TextRaster::fillAll(uint32_t argb) { std::fill(mPixels.begin(), mPixels.end(), premultiply(argb)); }

void TextRaster::translate(double dx, double dy) {
    TextPath::Matrix t;
    t.tx = dx;
    t.ty = dy;
    // Multiplying on the right makes the shift act before the transforms already set, along the
    // rotated axes: after rotate90, a shift of (10, 0) moves drawing by (0, 10) in the picture.
    mMatrix.multiply(t);
}

// Maps (1, 0) to (0, 1), a clockwise quarter turn with y pointing down. The whole numbers keep it
// exact.
void TextRaster::rotate90() {
    TextPath::Matrix r;
    r.a = 0.0;
    r.b = -1.0;
    r.c = 1.0;
    r.d = 0.0;
    mMatrix.multiply(r);
}

void TextRaster::restore() {
    // A restore with nothing saved leaves the matrix as it is.
    if (mStack.empty()) return;
    mMatrix = mStack.back();
    mStack.pop_back();
}

void TextRaster::fillPath(const TextPath& path) {
    // The point limit keeps every contour end within a short; the highest index possible is 32766.
    if (!valid() || path.empty() || path.points().size() > kMaxOutlinePoints) return;
    // Pictures go first, so the outline of the same path covers them. A path of pictures alone
    // ends right after.
    for (const TextPath::Image& image : path.images()) drawImage(image);
    if (path.points().empty()) return;
    std::vector<long> xy;
    std::vector<char> tags(path.tags().begin(), path.tags().end());
    std::vector<short> ends(path.contourEnds().begin(), path.contourEnds().end());
    xy.reserve(path.points().size() * 2);
    for (const TextPath::Point& p : path.points()) {
        const TextPath::Point q = mMatrix.apply(p);
        xy.push_back(toFixed(q.x));
        xy.push_back(toFixed(q.y));
    }
    render(xy, tags, ends, mFill);
}

void TextRaster::strokePath(const TextPath& path) {
    if (!valid() || path.empty() || mStrokeWidth <= 0.0 || path.points().size() > kMaxOutlinePoints) return;
    if (!ensureLibrary()) return;
    std::vector<FT_Vector> points;
    points.reserve(path.points().size());
    for (const TextPath::Point& p : path.points()) {
        // Points are transformed before stroking, so the stroke width counts in picture pixels
        // whatever the matrix scales.
        const TextPath::Point q = mMatrix.apply(p);
        points.push_back({toFixed(q.x), toFixed(q.y)});
    }
    std::vector<char> tags(path.tags().begin(), path.tags().end());
    std::vector<short> ends(path.contourEnds().begin(), path.contourEnds().end());
    FT_Outline source{};
    source.n_points = static_cast<short>(points.size());
    source.n_contours = static_cast<short>(ends.size());
    source.points = points.data();
    source.tags = tags.data();
    source.contours = ends.data();

    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(mLibrary, &stroker) != 0) return;
    // FreeType wants half the width in 1/64 pixel, hence width * 64 / 2: a width of 3 gives 96,
    // which is 1.5 pixels to each side.
    const FT_Fixed radius = static_cast<FT_Fixed>(std::lround(std::min(mStrokeWidth, kCoordinateLimit) * 32.0));
    FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED,
                   static_cast<FT_Fixed>(kMiterLimit * 65536.0));
    FT_UInt pointCount = 0, contourCount = 0;
    // The final 0 treats contours as closed. The counts are checked because the exported outline
    // stores them, and its contour ends, in 16 bits.
    if (FT_Stroker_ParseOutline(stroker, &source, 0) == 0 &&
        FT_Stroker_GetCounts(stroker, &pointCount, &contourCount) == 0 && pointCount > 0 &&
        pointCount <= kMaxOutlinePoints && contourCount <= kMaxOutlinePoints) {
        std::vector<FT_Vector> outPoints(pointCount);
        std::vector<char> outTags(pointCount);
        std::vector<short> outEnds(contourCount);
        // Export appends after the counts already in the outline, so they must start at zero; it
        // raises them as it writes.
        FT_Outline stroked{};
        stroked.points = outPoints.data();
        stroked.tags = outTags.data();
        stroked.contours = outEnds.data();
        FT_Stroker_Export(stroker, &stroked);
        std::vector<long> xy;
        xy.reserve(static_cast<size_t>(stroked.n_points) * 2);
        // These points are already in picture space and fixed point, so they must not go through
        // the matrix or toFixed again.
        for (int i = 0; i < stroked.n_points; ++i) {
            xy.push_back(outPoints[i].x);
            xy.push_back(outPoints[i].y);
        }
        outTags.resize(stroked.n_points);
        outEnds.resize(stroked.n_contours);
        render(xy, outTags, outEnds, mStroke);
    }
    FT_Stroker_Done(stroker);
}

// Takes coordinates as x, y pairs in 1/64 pixel, two per tag, and a premultiplied colour. Nothing
// is drawn for an outline without points or contours.
void TextRaster::render(const std::vector<long>& xy, const std::vector<char>& tags, const std::vector<short>& ends,
                        uint32_t color) {
    if (tags.empty() || ends.empty() || !ensureLibrary()) return;
    std::vector<FT_Vector> points(tags.size());
    for (size_t i = 0; i < points.size(); ++i) points[i] = {xy[2 * i], xy[2 * i + 1]};
    // FT_Outline holds non-const pointers, so the const input is copied.
    std::vector<char> outlineTags = tags;
    std::vector<short> outlineEnds = ends;
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(outlineEnds.size());
    outline.points = points.data();
    outline.tags = outlineTags.data();
    outline.contours = outlineEnds.data();
    // Without the even-odd flag the fill follows non-zero winding: overlapping contours that turn
    // the same way merge instead of cutting holes.
    outline.flags = FT_OUTLINE_NONE;

    // Clip to the outline's control box as well as the picture: the rasteriser sweeps its whole
    // clip box, which for a small glyph in a large atlas would be mostly empty rows.
    long minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    // A curve stays within the hull of its control points, so their extremes are enough and no
    // curve needs solving.
    for (const FT_Vector& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Shifting by 6 rounds down to whole pixels, and the margin keeps partly covered edges. In a
    // wide enough picture, x from 130 to 300 gives 2 - 1 = 1 and 4 + 2 = 6, so columns 1 to 5.
    const long clipX0 = std::max<long>(0, (minX >> 6) - 1);
    const long clipY0 = std::max<long>(0, (minY >> 6) - 1);
    const long clipX1 = std::min<long>(mWidth, (maxX >> 6) + 2);
    const long clipY1 = std::min<long>(mHeight, (maxY >> 6) + 2);
    if (clipX0 >= clipX1 || clipY0 >= clipY1) return;

    std::vector<Span> spans;
    // The result is not checked: if some strips fail, the spans of the others are still drawn.
    renderSpans(mLibrary, outline, clipX0, clipY0, clipX1, clipY1, 0, spans);
    for (const Span& span : spans) {
        if (span.y < 0 || static_cast<uint32_t>(span.y) >= mHeight) continue;
        uint32_t* row = mPixels.data() + static_cast<size_t>(span.y) * mWidth;
        const int x0 = std::max(0, span.x);
        const int x1 = std::min(static_cast<int>(mWidth), span.x + span.length);
        for (int x = x0; x < x1; ++x) row[x] = lerpPixel(row[x], color, span.coverage);
    }
}

// Draws a picture glyph by walking the destination pixels and looking each one up in the source,
// which leaves no gaps when it is enlarged or rotated.
void TextRaster::drawImage(const TextPath::Image& image) {
    TextPath::Matrix m = mMatrix;
    m.multiply(image.toPath);
    const double det = m.a * m.d - m.b * m.c;
    // A matrix that flattens the picture has no inverse. The negated test also turns away a
    // determinant that is not a number.
    if (!(std::fabs(det) > 1e-12)) return;
    // Destination pixels whose centres map inside the picture glyph.
    const double w = image.width, h = image.height;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const TextPath::Point& corner :
         {TextPath::Point{0, 0}, TextPath::Point{w, 0}, TextPath::Point{0, h}, TextPath::Point{w, h}}) {
        const TextPath::Point q = m.apply(corner);
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    // Limited before the cast, because converting a double too large for long is undefined; then
    // cropped to the picture.
    const long px0 = std::max<long>(0, static_cast<long>(std::floor(std::max(x0, -kCoordinateLimit))));
    const long py0 = std::max<long>(0, static_cast<long>(std::floor(std::max(y0, -kCoordinateLimit))));
    const long px1 = std::min<long>(mWidth, static_cast<long>(std::ceil(std::min(x1, kCoordinateLimit))));
    const long py1 = std::min<long>(mHeight, static_cast<long>(std::ceil(std::min(y1, kCoordinateLimit))));
    // The inverse transform takes a destination pixel centre to the picture glyph's pixels.
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    const std::vector<uint32_t>& src = *image.pixels;
    // Texels outside the source read as transparent, so the picture's borders fade out smoothly.
    auto texel = [&](long x, long y) -> uint32_t {
        if (x < 0 || y < 0 || x >= static_cast<long>(image.width) || y >= static_cast<long>(image.height)) return 0;
        return src[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)];
    };
    for (long y = py0; y < py1; ++y) {
        for (long x = px0; x < px1; ++x) {
            const double dx = x + 0.5 - m.tx, dy = y + 0.5 - m.ty;
            // Taking off 0.5 turns a position into a sample index whose whole values are texel
            // centres. Unscaled and unshifted, x = 3 gives 3.5 - 0.5 = 3, so texel 3 is copied
            // unblended.
            const double u = ia * dx + ib * dy - 0.5, v = ic * dx + id * dy - 0.5;
            if (u < -1.0 || v < -1.0 || u > w || v > h) continue;
            const long ux = static_cast<long>(std::floor(u)), vy = static_cast<long>(std::floor(v));
            const double fx = u - ux, fy = v - vy;
            const uint32_t t[4] = {texel(ux, vy), texel(ux + 1, vy), texel(ux, vy + 1), texel(ux + 1, vy + 1)};
            // The four weights add up to 1; with fx = 0.25 and fy = 0 the left texel counts 0.75
            // and the right 0.25. Averaging premultiplied channels keeps transparent neighbours
            // from tinting the edge.
            const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            uint32_t s = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                double c = 0;
                for (int k = 0; k < 4; ++k) c += wt[k] * ((t[k] >> shift) & 0xFF);
                s |= static_cast<uint32_t>(std::clamp(std::lround(c), 0L, 255L)) << shift;
            }
            uint32_t& d = mPixels[static_cast<size_t>(y) * mWidth + static_cast<size_t>(x)];
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            // Source over, both premultiplied.
            const uint32_t inv = 255 - a;
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Here the source's own alpha decides how much stays below: 128 at alpha 128 over
                // 255 gives 128 + 127 = 255. The minimum keeps a sum above 255 out of the next
                // channel.
                const uint32_t v8 = ((s >> shift) & 0xFF) + div255(((d >> shift) & 0xFF) * inv);
                out |= std::min<uint32_t>(255, v8) << shift;
            }
            d = out;
        }
    }
}

void TextRaster::unpremultiply() { unpremultiply(mPixels); }

void TextRaster::unpremultiply(std::vector<uint32_t>& pixels) {
    for (uint32_t& p : pixels) {
        const uint32_t a = p >> 24;
        if (a == 255) continue;
        // With no alpha there is no colour to recover, and dividing by it must be avoided.
        if (a == 0) {
            p = 0;
            continue;
        }
        uint32_t out = a << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (p >> shift) & 0xFF;
            // Adding half of alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. The cap covers a channel larger than its alpha.
            out |= std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift;
        }
        p = out;
    }
}

uint32_t TextRaster::premultiply(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    uint32_t out = a << 24;
    // The loop stops before the alpha byte, which is kept as given: 0x80FF0000 becomes 0x80800000.
    for (int shift = 0; shift < 24; shift += 8) out |= div255(((argb >> shift) & 0xFF) * a) << shift;
    return out;
}

}  // namespace Orrin::Core
