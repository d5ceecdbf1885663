#pragma once
// What the colour keys share: the conversion of a key colour to its (Cb, Cr) in studio-range
// BT.709, the key shader texts around an effect's own distance function, and the passes of a key
// draw: the key pass, then optionally an erosion of the matte (edge thin) and an alpha feather
// (edge feather) through targets of the pass size that exist only while they are needed.
//
// Threading: the GL thread of the effect that owns it; chromaOf on any thread.

#include <cstdint>
#include <string>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class ColorKeyBlurRender;
class ColorKeyEdgeRender;
class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;
class RenderEffect;

class ColorKeyPasses {
public:
    // The numbers of one frame's key draw.
    struct Values {
        const float* chromaKeys = nullptr;  // (Cb, Cr) pairs
        int keyCount = 1;
        float similarity = 150.0f;  // thousandths of a chroma distance
        float smoothness = 70.0f;
        float spill = 300.0f;
        float thinWidth = 0.0f;    // output pixels
        float featherSize = 0.0f;  // output pixels
        // Output pixels per template pixel of a key distance that reads around the pixel (the
        // chroma key's box): its reads lie that far from the pixel's centre.
        float boxScale = 1.0f;
    };

    // A thin width below this leaves the edge alone.
    static constexpr float kMinThinWidth = 0.1f;
    // Smoothness and spill reach the shader as at least this many thousandths: both divide there.
    static constexpr float kMinDivisor = 1.0f;

    ColorKeyPasses() = default;
    ~ColorKeyPasses();
    ColorKeyPasses(const ColorKeyPasses&) = delete;
    ColorKeyPasses& operator=(const ColorKeyPasses&) = delete;

    // The vertex stage of the key passes: the quad with v flipped when "flip" is negative.
    static const char* const kVertexShader;

    // How far from its own pixel a key draw reads its input, in the pixels thinWidth and
    // featherSize count: box, the reach of the key distance (the chroma key's box: 2 with its
    // linear reads), then the erosion's circle and the feather's kernel, each with a texel more for
    // the linear reads; -1 for sizes that are not finite numbers.
    static int reach(int box, float thinWidth, float featherSize);
    // reach for a draw of the key pass alone, straight into the effect's target; -1 when the edge
    // is thinned or feathered: those passes draw through targets of their own, which the region
    // the effect's target is drawn in (RenderEffect::setDrawnRegion) would leave undrawn where the
    // later passes read them.
    static int singlePassReach(int box, float thinWidth, float featherSize);
    // Similarity, smoothness and spill reduce set by callers: [1, 1000] thousandths.
    static float clampLevel(float value);
    // Edge thin and feather set by callers: [0, 10] pixels.
    static float clampEdge(float value);
    // (Cb, Cr) of the colour's r, g, b in studio-range BT.709.
    static Vec2 chromaOf(const Color& color);
    // A key program: distanceDeclarations declares "chroma_key" and defines
    // "float keyDistance(vec2 uv)", the chroma distance that decides the pixel at uv.
    static GLShader* createKeyShader(const std::string& distanceDeclarations);

    // Keys input (size pixels) into the destination current on frameBuffers (through the key and
    // edge targets, pushed on frameBuffers, when the edge is thinned or feathered).
    void draw(GLShader* keyShader, const Values& values, GLTexture input, const Vec2i& size,
              GLFrameBufferManager* frameBuffers);
    // The same for effect: its pass size, into its current destination, pushing on its layer's
    // frame-buffer stack.
    void draw(GLShader* keyShader, const Values& values, GLTexture input, RenderEffect* effect);
    // Frees both targets and the feather's program and target; the rest stays.
    void unprepare();

    GLRenderDestination* keyTarget() const { return mKeyTarget; }
    GLRenderDestination* edgeTarget() const { return mEdgeTarget; }
    ColorKeyEdgeRender* edgeRender() const { return mEdgeRender; }
    ColorKeyBlurRender* blurRender() const { return mBlurRender; }

private:
    uint32_t mVertexBuffer = 0;
    ColorKeyEdgeRender* mEdgeRender = nullptr;
    ColorKeyBlurRender* mBlurRender = nullptr;
    GLRenderDestination* mKeyTarget = nullptr;
    GLRenderDestination* mEdgeTarget = nullptr;
};

}  // namespace Orrin::Core
