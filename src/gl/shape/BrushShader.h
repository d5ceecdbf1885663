#pragma once
// The GL program that paints with a Brush. Its fragment stage is generated from a set of feature
// bits chosen from the brush's style and the shape's anti-alias flag; the vertex stage is the same
// for all. Attributes: "avertex" (location 0, canvas pixels, top-left origin, y down) and "atcoord"
// (location 1, the anti-aliasing coordinates u across an edge and v along it).
//
// Threading: only on the thread whose GL context is current; compiled on first use.

#include <string>

#include "gl/GLShader.h"

namespace Orrin::Core {

class Brush;

class BrushShader : public GLShader {
public:
    enum Feature {
        AntiAlias = 0x1,
        LinearGradient = 0x2,
        RadialGradient = 0x4,
        SweepGradient = 0x8,
        StencilOnly = 0x10,
        ComplexLinearGradient = 0x20,
        ComplexRadialGradient = 0x40,
        ComplexSweepGradient = 0x80,
        SolidColor = 0x100,
        ColorArray = 0x200,
        PaintTransform = 0x400,
        ColorStops = 0x800,
        ImagePattern = 0x1000,
    };

    explicit BrushShader(int features);
    ~BrushShader() override;

    // The feature set that paints with brush b; 0 (or just the anti-alias bit) for a null brush.
    static int getBrushShaderFeatures(Brush* b, bool antiAlias);
    // A new shader the caller owns.
    static BrushShader* create(int features);

    int features() const { return mFeatures; }

    static std::string formVertexString(int features);
    static std::string formFragmentString(int features);

private:
    int mFeatures;
    std::string mVertexString;
    std::string mFragmentString;
};

}  // namespace Orrin::Core
