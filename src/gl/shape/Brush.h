#pragma once
// The paint of a drawable shape: a solid colour, a two-colour linear, radial or sweep gradient, a
// gradient of up to 21 colour stops of the same three kinds, or an image pattern tiling a texture.
// The brush shader (BrushShader) is generated from the brush's style; the shape painter feeds it.
//
// Threading: a brush holds no GL object of its own (the pattern texture is not owned); it is used on
// the GL thread together with the shape that paints with it.

#include <map>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class Brush {
public:
    enum Style {
        SolidColor = 0,
        LinearGradient = 1,
        RadialGradient = 2,
        SweepGradient = 3,
        ComplexLinearGradient = 4,
        ComplexRadialGradient = 5,
        ComplexSweepGradient = 6,
        ImagePattern = 7,
    };

    // Most colour stops a gradient holds (the size of the shader's colour arrays).
    static constexpr int kMaxColorStops = 21;

    Brush();
    virtual ~Brush();

    // Factories; the caller owns the result. Two-colour gradients of equal colours are solid brushes.
    static Brush* solidColor(Color c);
    static Brush* linearGradient(float x0, float y0, float x1, float y1, Color c0, Color c1);
    static Brush* radialGradient(float cx, float cy, float r, Color c0, Color c1);
    static Brush* sweepGradient(float cx, float cy, Color c0, Color c1);
    static Brush* complexLinearGradient(float x0, float y0, float x1, float y1);
    // (cx, cy) the centre, (fx, fy) the focal point.
    static Brush* complexRadialGradient(float cx, float cy, float fx, float fy, float r);
    static Brush* complexSweepGradient(float cx, float cy);
    static Brush* imagePattern(GLTexture texture, const Vec2& size, const Rect& rect, float angle, float alpha);

    int getStyle() const { return mStyle; }
    Mat4 getXform() const { return mTransform; }
    float getAlpha() const { return mAlpha; }
    // Clamped to [0, 1]; kept for the caller, the painter does not use it.
    void setAlpha(float a);

    // Style 0 only (else false).
    bool getSolidColor(Color& out) const;
    bool setSolidColor(const Color& c);
    // Styles 1 to 3 only (else false): colour 0 is the start, colour 1 the end.
    bool getSimpleGradientStartColor(Color& out) const;
    bool setSimpleGradientStartColor(const Color& c);
    bool getSimpleGradientEndColor(Color& out) const;
    bool setSimpleGradientEndColor(const Color& c);

    // Styles 4 to 6 with fewer than 21 stops only (else ignored); the stop is clamped to [0, 1].
    // Stops are expected in increasing position: the shader walks them in insertion order.
    void complexGradientAddColorStop(Color c, float stop);
    // Styles 4 to 6 only.
    void complexGradientTransform(const Mat4& m);
    // Styles 4 to 6 and i below the number of distinct stops only (else false).
    bool getStopForComplexGradientAtIndex(unsigned short i, float& out) const;
    bool getColorForComplexGradientAtIndex(unsigned short i, Color& out) const;
    bool setStopForComplexGradientAtIndex(unsigned short i, float stop);
    bool setColorForComplexGradientAtIndex(unsigned short i, const Color& c);

    // Replaces the colour of an existing stop position, else appends the stop and its colour.
    void insertColorRecord(float stop, const Color& c);
    // Moves stop i; an index outside the stops is ignored.
    void setColorStopAtIndex(unsigned short i, float stop);
    // Recolours stop i; an index outside the colours is ignored.
    void setColorAtIndex(unsigned short i, const Color& c);

    // Style 7 only (else nothing). The pattern covers rect (or, when rect is empty, (0, 0, size)),
    // rotated by angle degrees about its corner, and repeats every rect size.
    void setImagePattern(GLTexture texture, const Vec2& size, const Rect& rect, float angle, float alpha);
    void setImagePattern(GLTexture texture);
    // The pattern texture for style 7, else the empty texture.
    GLTexture getImagePattern() const;

    // What the painter reads.
    Vec2 getExtent() const { return {mExtent[0], mExtent[1]}; }
    Vec2 getPoint() const { return {mPoint[0], mPoint[1]}; }
    float getRadius() const { return mRadius; }
    GLTexture getTexture() const { return mTexture; }
    const std::vector<Color>& getColors() const { return mColors; }
    const std::vector<float>& getStops() const { return mStops; }
    // The number of colours the shader walks: the distinct stop positions.
    int getColorCount() const { return static_cast<int>(mStopMap.size()); }

private:
    // A new brush of style with its point set; the two-colour form collapses equal colours to a
    // solid brush.
    static Brush* withPoint(int style, float x, float y);
    static Brush* twoColor(int style, float x, float y, Color c0, Color c1);
    void setExtent(float x, float y) {
        mExtent[0] = x;
        mExtent[1] = y;
    }
    bool isSimpleGradient() const;
    bool isComplexGradient() const;
    bool simpleColor(unsigned index, Color& out) const;
    bool setSimpleColor(float stop, const Color& c);

    Mat4 mTransform;
    float mExtent[2] = {-1.0f, -1.0f};
    float mRadius = 0.0f;
    GLTexture mTexture;
    float mPoint[2] = {0.0f, 0.0f};
    std::map<float, unsigned> mStopMap;
    std::vector<Color> mColors;
    std::vector<float> mStops;
    float mAlpha = 1.0f;
    int mStyle = SolidColor;
};

}  // namespace Orrin::Core
