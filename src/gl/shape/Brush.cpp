/*
 * Stores the paint of a shape as a style number plus the values that style needs. The factories
 * build on withPoint and then add extent, radius, colours or a texture; the setters check the
 * style first and leave a brush of another kind unchanged. Colours and stop positions sit in two
 * vectors under a shared index, and mStopMap leads from a position to that index.
 * insertColorRecord grows all three together, so the map never holds more entries than the
 * vectors.
 */
#include "gl/shape/Brush.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/Affine.h"

namespace Orrin::Core {

Brush::Brush() {
    // Room for a full gradient up front, so adding up to 21 stops does not reallocate.
    mColors.reserve(kMaxColorStops);
    mStops.reserve(kMaxColorStops);
}

Brush::~Brush() = default;

Brush* Brush::withPoint(int style, float x, float y) {
    auto* brush = new Brush();
    brush->mStyle = style;
    brush->mPoint[0] = x;
    brush->mPoint[1] = y;
    return brush;
}

Brush* Brush::twoColor(int style, float x, float y, Color c0, Color c1) {
    // The result may thus be a solid brush, so callers have to look at mStyle before they set
    // gradient values, and later calls to the gradient colour setters return false.
    if (c0.equal(c1)) return solidColor(c0);
    Brush* brush = withPoint(style, x, y);
    brush->insertColorRecord(0.0f, c0);
    brush->insertColorRecord(1.0f, c1);
    return brush;
}

Brush* Brush::solidColor(Color c) {
    Brush* brush = withPoint(SolidColor, 0.0f, 0.0f);
    brush->insertColorRecord(0.0f, c);
    return brush;
}

Brush* Brush::linearGradient(float x0, float y0, float x1, float y1, Color c0, Color c1) {
    Brush* brush = twoColor(LinearGradient, x0, y0, c0, c1);
    // A collapsed brush keeps the default extent of (-1, -1).
    if (brush->mStyle == LinearGradient) brush->setExtent(x1, y1);
    return brush;
}

Brush* Brush::radialGradient(float cx, float cy, float r, Color c0, Color c1) {
    Brush* brush = twoColor(RadialGradient, cx, cy, c0, c1);
    if (brush->mStyle == RadialGradient) brush->mRadius = r;
    return brush;
}

Brush* Brush::sweepGradient(float cx, float cy, Color c0, Color c1) { return twoColor(SweepGradient, cx, cy, c0, c1); }

Brush* Brush::complexLinearGradient(float x0, float y0, float x1, float y1) {
    Brush* brush = withPoint(ComplexLinearGradient, x0, y0);
    brush->setExtent(x1, y1);
    return brush;
}

Brush* Brush::complexRadialGradient(float cx, float cy, float fx, float fy, float r) {
    Brush* brush = withPoint(ComplexRadialGradient, cx, cy);
    brush->setExtent(fx, fy);
    brush->mRadius = r;
    return brush;
}

Brush* Brush::complexSweepGradient(float cx, float cy) { return withPoint(ComplexSweepGradient, cx, cy); }

Brush* Brush::imagePattern(GLTexture texture, const Vec2& size, const Rect& rect, float angle, float alpha) {
    Brush* brush = withPoint(ImagePattern, 0.0f, 0.0f);
    brush->setImagePattern(texture, size, rect, angle, alpha);
    return brush;
}

void Brush::setAlpha(float a) {
    // A NaN opacity would survive clamping; treat it as transparent.
    mAlpha = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
}

// Relies on the order of the Style values: the three two-colour kinds are contiguous, as are the
// three multi-stop kinds tested below.
bool Brush::isSimpleGradient() const { return mStyle >= LinearGradient && mStyle <= SweepGradient; }

bool Brush::isComplexGradient() const { return mStyle >= ComplexLinearGradient && mStyle <= ComplexSweepGradient; }

bool Brush::simpleColor(unsigned index, Color& out) const {
    if (index >= mColors.size()) return false;
    out = mColors[index];
    return true;
}

bool Brush::setSimpleColor(float stop, const Color& c) {
    // Reports success unconditionally, so the result of the public setters built on it is simply
    // their style check.
    insertColorRecord(stop, c);
    return true;
}

bool Brush::getSolidColor(Color& out) const { return mStyle == SolidColor && simpleColor(0, out); }

// The solidColor factory stored its colour at position 0, so the same key overwrites it instead of
// adding a second one. A default-constructed brush has no colour until this call adds it.
bool Brush::setSolidColor(const Color& c) { return mStyle == SolidColor && setSimpleColor(0.0f, c); }

bool Brush::getSimpleGradientStartColor(Color& out) const { return isSimpleGradient() && simpleColor(0, out); }

bool Brush::setSimpleGradientStartColor(const Color& c) { return isSimpleGradient() && setSimpleColor(0.0f, c); }

bool Brush::getSimpleGradientEndColor(Color& out) const { return isSimpleGradient() && simpleColor(1, out); }

bool Brush::setSimpleGradientEndColor(const Color& c) { return isSimpleGradient() && setSimpleColor(1.0f, c); }

void Brush::complexGradientAddColorStop(Color c, float stop) {
    // A full gradient ignores the call even if the position exists and would only be recoloured.
    if (!isComplexGradient() || mStops.size() >= static_cast<size_t>(kMaxColorStops)) return;
    // Positions outside the range merge at its ends: adding 1.0 and then 1.2 leaves one stop at
    // 1.0 with the second colour.
    insertColorRecord(std::clamp(stop, 0.0f, 1.0f), c);
}

void Brush::complexGradientTransform(const Mat4& m) {
    if (isComplexGradient()) mTransform = m;
}

bool Brush::getStopForComplexGradientAtIndex(unsigned short i, float& out) const {
    // The limit is the number of distinct positions, which can be lower than mStops.size() after
    // setColorStopAtIndex moved one stop onto another.
    if (!isComplexGradient() || i >= mStopMap.size()) return false;
    out = mStops[i];
    return true;
}

bool Brush::getColorForComplexGradientAtIndex(unsigned short i, Color& out) const {
    if (!isComplexGradient() || i >= mStopMap.size()) return false;
    out = mColors[i];
    return true;
}

bool Brush::setStopForComplexGradientAtIndex(unsigned short i, float stop) {
    if (!isComplexGradient() || i >= mStopMap.size()) return false;
    setColorStopAtIndex(i, stop);
    return true;
}

bool Brush::setColorForComplexGradientAtIndex(unsigned short i, const Color& c) {
    if (!isComplexGradient() || i >= mStopMap.size()) return false;
    setColorAtIndex(i, c);
    return true;
}

void Brush::insertColorRecord(float stop, const Color& c) {
    // A NaN key would break the ordering of the stop map.
    if (std::isnan(stop)) return;
    auto found = mStopMap.find(stop);
    if (found != mStopMap.end()) {
        mColors[found->second] = c;
        return;
    }
    // The index is the size before the push below, so the map entry has to be made first.
    mStopMap.emplace(stop, static_cast<unsigned>(mColors.size()));
    mColors.push_back(c);
    mStops.push_back(stop);
}

void Brush::setColorStopAtIndex(unsigned short i, float stop) {
    if (i >= mStops.size() || std::isnan(stop)) return;
    mStops[i] = stop;
    // The map is keyed by position, so the entry of index i has to be searched by value. With
    // stops 0, 0.5, 1, moving index 1 to 1 removes the 0.5 entry, the insertion below finds 1
    // taken, and getColorCount drops from 3 to 2.
    for (auto it = mStopMap.begin(); it != mStopMap.end(); ++it) {
        if (it->second == i) {
            mStopMap.erase(it);
            break;
        }
    }
    // An entry already holding this position keeps it; index i then has no entry.
    mStopMap.emplace(stop, i);
}

void Brush::setColorAtIndex(unsigned short i, const Color& c) {
    if (i < mColors.size()) mColors[i] = c;
}

void Brush::setImagePattern(GLTexture texture, const Vec2& size, const Rect& rect, float angle, float alpha) {
    if (mStyle != ImagePattern) return;
    mTexture = texture;
    const Rect placement = rect.isEmpty() ? Rect(0.0f, 0.0f, size.x, size.y) : rect;
    Affine placementTransform;
    placementTransform.rotate(angle);
    // The offset is written directly after the rotation, so it is not rotated itself and the
    // pattern's corner stays at the placement's x and y.
    placementTransform.tx = placement.x;
    placementTransform.ty = placement.y;
    mTransform = Mat4();
    mTransform.setWithAffine(placementTransform);
    // The tile size: an empty rect with size (64, 32) repeats every 64 by 32 units.
    setExtent(placement.width, placement.height);
    setAlpha(alpha);
}

void Brush::setImagePattern(GLTexture texture) {
    // Swaps the texture alone; placement, tile size and opacity stay as they were.
    if (mStyle == ImagePattern) mTexture = texture;
}

GLTexture Brush::getImagePattern() const { return mStyle == ImagePattern ? mTexture : GLTexture(); }

}  // namespace Orrin::Core
