#pragma once
// The last step of drawing a layer: puts the layer's finished texture onto its composition's bound
// target and combines it with what the composition holds so far (the previous texture) in one
// draw, through a fragment shader generated for the layer's blend mode, track matte, resampling
// filter, depth-peeling input, 2-D or 3-D placement and adjustment-layer role. The shader is
// rebuilt only when one of those changes. A rotated layer gets an anti-aliasing strip of one
// screen pixel around its quad. A source drawn more than twice smaller than its texture along an
// axis is read as the mean of its premultiplied colour over each target pixel's footprint in it
// (so that transparent texels do not darken what they surround): a box of up to 10 x 10 texels
// weighted by their share of the footprint (of premultiplied texels 25 filtered reads, each of two
// by two texels; of straight ones a plain read a texel), after halvings of the texture by area
// means (AreaReduction) while the footprint spans more than eight texels. One filtered read a
// pixel of the texture itself would take a few of its texels and skip the rest, so that detail
// finer than a pixel (a print pattern, a tiled picture, a precomposition shown far smaller)
// aliases and moves its mean; halvings alone put the texels read on a grid of powers of two that
// such a pattern's cells do not follow (a moire). A source shown at two texels a pixel or fewer is
// read as before.
//
// Threading: the drawing thread only, inside the render manager's draw lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec3.h"
#include "gl/AreaReduction.h"
#include "gl/GLTexture.h"
#include "gl/PolygonEdgeBuilder.h"
#include "gl/RenderPass.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class FullScreenRenderPass;
class GLShader;
class PictureInTarget;
class SourceColorStep;

enum TrackMatteType : int {
    TrackMatteNone = 0,
    TrackMatteAlpha = 1,
    TrackMatteAlphaInverted = 2,
    TrackMatteLuma = 3,
    TrackMatteLumaInverted = 4,
};

// How the source and matte textures are read.
enum LayerResampleMode : int {
    LayerResampleNone = 0,        // plain texture2D
    LayerResampleBilinear = 1,    // bilinear by hand
    LayerResampleTriangular = 2,  // triangular 4 by 4 kernel
    LayerResampleBell = 3,        // bell 4 by 4 kernel
};

// The device test for the precision of the depth sampler: true on iPhones of generation below 8
// (machine names such as "iPhone7,2"); false for any other machine name.
bool neddLowP();
bool neddLowP(const std::string& machine);

class CompositeRenderPass : public RenderPass {
public:
    // A blend mode or matte type out of range is logged and taken as Normal / no matte.
    CompositeRenderPass(PassOwner* layer, BlendMode mode, TrackMatteType matte, int width, int height,
                        bool useScreenTexture);
    ~CompositeRenderPass() override;

    CompositeRenderPass(const CompositeRenderPass&) = delete;
    CompositeRenderPass& operator=(const CompositeRenderPass&) = delete;

    // Creates the plain-copy pass that lays the previous texture into the target.
    void prepareForFrame(const TimeUnit& time) override;
    // previous: the composition content drawn so far, or the empty texture.
    void drawSelf(GLTexture previous, const TimeUnit& time) override;
    // Frees the copy pass and the shader and forgets the geometry; the vertex buffer stays.
    void unprepare() override;

    // Setters that change the shader text rebuild it at the next draw when the value changes.
    // Out-of-range values are logged and replaced (Normal, no matte, plain reads) so that the
    // generated shader always compiles.
    void setBlendMode(BlendMode mode);
    void setMatteType(TrackMatteType type);
    // Forced to plain reads when the render manager has advanced resampling off.
    void setResampleMode(LayerResampleMode mode);
    void setUseScreenTexture(bool use);
    // 0 turns depth peeling off; only a change between zero and non-zero rebuilds.
    void setOITLastDepthTexture(uint32_t texture);

    // The composition's picture so far is the bound target itself (null: it is the previous
    // texture handed to draw, and the target is a fresh one). A 2-D final draw over a previous
    // picture then blends onto the target in place, reading the pixel under it by framebuffer
    // fetch or from picture's copy of the box it covers; other draws ignore it.
    void setPictureInTarget(PictureInTarget* picture) { mPictureInTarget = picture; }
    void setDrawEdge(bool draw) { mDrawEdge = draw; }
    // Draw only where the bound stencil buffer is non-zero (the coverage a mask leaves there).
    void setEnableStencil(bool enable) { mEnableStencil = enable; }
    // Draw only where the stencil is zero instead: the coverage of an inverted mask is the
    // outline's outside, while the stencil still holds the outline's inside.
    void setStencilInverted(bool inverted) { mStencilInverted = inverted; }
    // Changes the shader text, but only from the next rebuild on.
    void setDrawAsFinal(bool final) { mDrawAsFinal = final; }
    void setAlpha(float alpha) { mAlpha = alpha; }
    void setMatteAlpha(float alpha) { mMatteAlpha = alpha; }
    void setSourceTexture(GLTexture texture) { mSourceTexture = texture; }
    // A version of the source texture's content for the next draw only (0, the default: unknown):
    // a source drawn smaller of the same texture and version as the draw before is not averaged
    // again.
    void setSourceVersion(uint64_t version) { mSourceVersion = version; }
    // For the next draw only: the source holds a pattern finer than a pixel (halftone dots,
    // bricks), which one filtered read a pixel at one to two texels a pixel would alias: read it
    // as its mean over each pixel's footprint from more than one texel a pixel on, not only from
    // more than two (see areaRead). A source shown at one texel a pixel or larger is read as ever.
    void setSourceFinerThanPixels(bool finer) { mSourceFinerThanPixels = finer; }
    // A change of colour the source texture still awaits, applied to each colour read from it
    // (before the matte and the opacity); null for none. Not owned: set before every draw. A
    // step of another shader key rebuilds the shader.
    void setSourceColorStep(SourceColorStep* step) { mColorStep = step; }
    // Kept only while a matte type is set.
    void setMatteTexture(GLTexture texture);
    void setCamera(const Mat4& camera) { mCamera = camera; }
    void setTransform(const Mat4& transform) { mTransform = transform; }
    void setProjection(const Mat4& projection) { mProjection = projection; }
    // Stores the inverse; a matrix that squashes an axis makes the matte opacity 0.
    void setMatteTransform(const Mat4& transform);
    void setMatteSize(const Vec2& size) { mMatteSize = size; }
    // The quad's size in pixels; 0 means the layer's size.
    void setSourceSize(int width, int height);

    BlendMode blendMode() const { return mBlendMode; }
    TrackMatteType matteType() const { return mMatteType; }
    LayerResampleMode resampleMode() const { return mResampleMode; }
    bool shaderDirty() const { return mShaderDirty; }
    bool matteDegenerate() const { return mMatteDegenerate; }
    GLTexture matteTexture() const { return mMatteTexture; }
    const GLShader* shader() const { return mShader.get(); }
    const FullScreenRenderPass* copyPass() const { return mCopyPass; }
    // The quad as last uploaded and the edge strip of the last rotated draw.
    const std::vector<float>& vertices() const { return mVertices; }
    const PolygonEdgeBuilder& edgeBuilder() const { return mEdgeBuilder; }

    std::string createVertexShader() const;
    std::string createFragmentShader() const;
    // True when the layer counts as rotated: any Euler angle of camera * transform above 1e-6.
    bool checkRotation() const;
    // True when the projected layer quad covers the whole composition.
    bool checkFullScreenDraw() const;
    // True when the source is read one texel a pixel: a flat, unrotated layer whose quad lands on
    // whole pixels at the source texture's own size, read through plain sampling.
    bool readsSourceOneToOne(bool rotated) const;
    // How the draw reads a source texture of size texture. A source the quad shows at more than
    // two texels a target pixel along an axis, where it is least reduced (its corners and centre),
    // is averaged over each pixel's footprint (footprint true), each axis halved first while the
    // footprint still spans more than eight texels along it there; without footprint reads (no
    // derivatives in the fragment shader), halved while it spans more than two and read as
    // before. A source marked finer than a pixel (setSourceFinerThanPixels) is averaged so from
    // more than one texel a pixel on. Otherwise, or where its placement is not finite: the
    // texture read as it is. steps: the footprint read's two-texel steps along each axis, enough
    // for the widest footprint in the texels read where the placement is the same everywhere,
    // kMostSteps otherwise.
    static constexpr int kMostSteps = 5;
    struct AreaRead {
        Vec2i size;
        bool footprint = false;
        int steps = kMostSteps;
    };
    AreaRead areaRead(const Vec2i& texture) const;
    // Whether sources shown far smaller are read by area at all (true unless turned off). Off, every
    // source is read with one filtered read a pixel, as at any other scale: the bench's and tests'
    // way of comparing both.
    static void setAreaReadsAllowed(bool allowed);
    static bool areaReadsAllowed();
    // Whether a source shown smaller is read as its mean over each pixel's footprint: area reads
    // allowed and the driver's fragment shaders have derivatives.
    static bool footprintReads();

private:
    // Stores value and marks the shader for a rebuild when it differs from field.
    template <typename T>
    void storeForShader(T& field, T value) {
        if (field != value) {
            field = value;
            mShaderDirty = true;
        }
    }
    void cacheShader();
    // The draw with mSourceTexture as the source it reads.
    void drawSource(GLTexture previous, const TimeUnit& time);
    void updateBuffer(bool rotated);
    void uploadAndDraw(const std::vector<float>& data, int vertexCount);
    // Copies the bound target's pixels under the quad and its edge strip into mPictureInTarget's
    // texture and returns it.
    GLTexture copyCoveredBox(bool rotated);
    // Ends the bound target's deferred clear before this draw: skipped when candidate (a draw that
    // reads nothing under it and discards nothing) covers the whole target.
    void settleDeferredClear(bool candidate);
    bool is3D() const;
    bool isAdjustmentLayer() const;
    // The composition's scaled size (the pass's own size for a pass without a composition).
    Vec2 compSize() const;
    // sourceWidth / sourceHeight, or the layer's scaled size.
    Vec2 quadSize() const;

    bool mDrawEdge = true;
    bool mShaderDirty = true;
    int mSourceWidth = 0;
    int mSourceHeight = 0;
    GLTexture mPrevious;
    bool mEnableStencil = false;
    bool mStencilInverted = false;
    bool mMatteDegenerate = false;
    bool mDrawAsFinal = true;
    float mAlpha = 1.0f;
    Mat4 mCamera;
    Mat4 mTransform;
    Mat4 mProjection;
    // Shared with the other passes of the render that draw with the same texts.
    std::shared_ptr<GLShader> mShader;
    BlendMode mBlendMode = BlendModeNormal;
    Vec2 mMatteSize;
    Mat4 mMatteInverseTransform;
    float mMatteAlpha = 1.0f;
    GLTexture mMatteTexture;
    GLTexture mSourceTexture;
    uint64_t mSourceVersion = 0;
    bool mSourceFinerThanPixels = false;
    // The source is read by the mean over each pixel's footprint (see areaRead).
    bool mFootprintRead = false;
    // The source read is a reduction, in premultiplied colour (the shader gives it back straight).
    bool mSourcePremultiplied = false;
    // The size of the texture the footprint read takes (the source's, or its reduction's).
    Vec2i mFootprintTexels;
    // The footprint read's steps along each axis (AreaRead::steps).
    int mFootprintSteps = kMostSteps;
    // The source's area means where it is drawn far smaller than its texture.
    AreaReduction mReduction;
    SourceColorStep* mColorStep = nullptr;
    uint64_t mColorStepKey = 0;
    uint32_t mOitLastDepthTexture = 0;
    uint32_t mVertexBuffer = 0;
    TrackMatteType mMatteType = TrackMatteNone;
    LayerResampleMode mResampleMode = LayerResampleNone;
    FullScreenRenderPass* mCopyPass = nullptr;
    PictureInTarget* mPictureInTarget = nullptr;
    // The shader reads the picture so far from the framebuffer instead of the previous texture.
    bool mPreviousFetched = false;
    bool mUseScreenTexture = false;
    PolygonEdgeBuilder mEdgeBuilder;
    std::vector<Vec2> mCorners;
    std::vector<Vec3> mCornerCoords;
    std::vector<float> mVertices;
};

}  // namespace Orrin::Core
