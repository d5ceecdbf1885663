#pragma once
// Turns one cached tessellation of a DrawableShape into GL draws: its fill, painted stencil-then-
// cover with the even-odd rule (an optional anti-aliasing fringe, optionally inverted), or its
// stroke, painted as triangle strips. Draws straight into the bound framebuffer; after a fill the
// bound stencil buffer holds the shape's even-odd coverage.
//
// Threading: GL thread only.

#include <cstdint>
#include <vector>

#include "gl/RenderPass.h"

namespace Orrin::Core {

class Brush;
class BrushShader;
class DrawableShape;
class PathCache;
class Range;

class ShapePainter : public RenderPass {
public:
    enum Mode {
        StencilFill = 0,
        ConvexFill = 1,
        Stroke = 2,
    };

    // Paints the drawable's fill (fill true) or stroke with brush, which it does not own and
    // keeps for its whole life.
    ShapePainter(Brush* brush, DrawableShape* shape, bool fill);
    ~ShapePainter() override;

    ShapePainter(const ShapePainter&) = delete;
    ShapePainter& operator=(const ShapePainter&) = delete;

    // Re-reads the cache after it was rebuilt.
    void updateData(bool fill);
    // Dispatches on the mode; the texture and time are not used (the brush carries its texture).
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Sets every uniform of shader from the brush, the drawable and the cache, and binds the
    // drawable's vertex buffer with attributes 0 and 1.
    void submitShaderData(BrushShader* shader);

    int mode() const { return mMode; }
    bool isEmpty() const { return mEmpty; }
    float strokeMultiplier() const { return mStrokeMult; }
    int coverStart() const { return mCoverStart; }
    int coverCount() const { return mCoverCount; }
    Brush* brush() const { return mBrush; }
    bool isAntiAlias() const { return mAntiAlias; }
    BrushShader* paintShader() const { return mPaintShader; }

private:
    // Stencil-then-cover; convex fills draw their fans with the paint shader and need no switch.
    void drawFill(bool convex);
    void drawStroke();
    // The whole canvas outside the shape, for inverted fills.
    void drawCanvasOutside();
    int blockStart() const;

    DrawableShape* mDrawable;
    std::vector<PathCache>* mPaths = nullptr;
    int mCoverStart = 0;
    int mCoverCount = 0;
    Range* mVertexBlock = nullptr;
    int mMode = StencilFill;
    bool mEmpty = true;
    bool mAntiAlias = false;
    float mStrokeMult = 1.0f;
    Brush* mBrush;
    BrushShader* mPaintShader = nullptr;
    BrushShader* mStencilShader = nullptr;
    std::vector<float> mColorArray;
    std::vector<float> mFragParams;
    uint32_t mCoverBuffer = 0;
    // Canvas size the cover buffer holds; it is uploaded again only when the size changes.
    float mCoverWidth = -1.0f;
    float mCoverHeight = -1.0f;
};

}  // namespace Orrin::Core
