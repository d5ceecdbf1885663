#pragma once
// The last step of drawing a layer: puts the layer's finished texture onto its composition's bound
// target and combines it with what the composition holds so far (the previous texture) in one
// draw, through a fragment shader generated for the layer's blend mode, track matte, resampling
// filter, depth-peeling input, 2-D or 3-D placement and adjustment-layer role. The shader is
// rebuilt only when one of those changes. A rotated layer gets an anti-aliasing strip of one
// screen pixel around its quad.
//
// Threading: the drawing thread only, inside the render manager's draw lock.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "gl/GLTexture.h"
#include "gl/PolygonEdgeBuilder.h"
#include "gl/RenderPass.h"
#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

class FullScreenRenderPass;
class GLShader;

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

    void setDrawEdge(bool draw) { drawEdge_ = draw; }
    // Draw only where the bound stencil buffer is non-zero (the coverage a mask leaves there).
    void setEnableStencil(bool enable) { enableStencil_ = enable; }
    // Draw only where the stencil is zero instead: the coverage of an inverted mask is the
    // outline's outside, while the stencil still holds the outline's inside.
    void setStencilInverted(bool inverted) { stencilInverted_ = inverted; }
    // Changes the shader text, but only from the next rebuild on.
    void setDrawAsFinal(bool final) { drawAsFinal_ = final; }
    void setAlpha(float alpha) { alpha_ = alpha; }
    void setMatteAlpha(float alpha) { matteAlpha_ = alpha; }
    void setSourceTexture(GLTexture texture) { sourceTexture_ = texture; }
    // Kept only while a matte type is set.
    void setMatteTexture(GLTexture texture);
    void setCamera(const Mat4& camera) { camera_ = camera; }
    void setTransform(const Mat4& transform) { transform_ = transform; }
    void setProjection(const Mat4& projection) { projection_ = projection; }
    // Stores the inverse; a matrix that squashes an axis makes the matte opacity 0.
    void setMatteTransform(const Mat4& transform);
    void setMatteSize(const Vec2& size) { matteSize_ = size; }
    // The quad's size in pixels; 0 means the layer's size.
    void setSourceSize(int width, int height);

    BlendMode blendMode() const { return blendMode_; }
    TrackMatteType matteType() const { return matteType_; }
    LayerResampleMode resampleMode() const { return resampleMode_; }
    bool shaderDirty() const { return shaderDirty_; }
    bool matteDegenerate() const { return matteDegenerate_; }
    GLTexture matteTexture() const { return matteTexture_; }
    const GLShader* shader() const { return shader_; }
    const FullScreenRenderPass* copyPass() const { return copyPass_; }
    // The quad as last uploaded and the edge strip of the last rotated draw.
    const std::vector<float>& vertices() const { return vertices_; }
    const PolygonEdgeBuilder& edgeBuilder() const { return edgeBuilder_; }

    std::string createVertexShader() const;
    std::string createFragmentShader() const;
    // True when the layer counts as rotated: any Euler angle of camera * transform above 1e-6.
    bool checkRotation() const;
    // True when the projected layer quad covers the whole composition.
    bool checkFullScreenDraw() const;

private:
    // Stores value and marks the shader for a rebuild when it differs from field.
    template <typename T>
    void storeForShader(T& field, T value) {
        if (field != value) {
            field = value;
            shaderDirty_ = true;
        }
    }
    void cacheShader();
    void updateBuffer(bool rotated);
    void uploadAndDraw(const std::vector<float>& data, int vertexCount);
    bool is3D() const;
    bool isAdjustmentLayer() const;
    // The composition's scaled size (the pass's own size for a pass without a composition).
    Vec2 compSize() const;
    // sourceWidth / sourceHeight, or the layer's scaled size.
    Vec2 quadSize() const;

    bool drawEdge_ = true;
    bool shaderDirty_ = true;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    GLTexture previous_;
    bool enableStencil_ = false;
    bool stencilInverted_ = false;
    bool matteDegenerate_ = false;
    bool drawAsFinal_ = true;
    float alpha_ = 1.0f;
    Mat4 camera_;
    Mat4 transform_;
    Mat4 projection_;
    GLShader* shader_ = nullptr;
    BlendMode blendMode_ = BlendModeNormal;
    Vec2 matteSize_;
    Mat4 matteInverseTransform_;
    float matteAlpha_ = 1.0f;
    GLTexture matteTexture_;
    GLTexture sourceTexture_;
    uint32_t oitLastDepthTexture_ = 0;
    uint32_t vertexBuffer_ = 0;
    TrackMatteType matteType_ = TrackMatteNone;
    LayerResampleMode resampleMode_ = LayerResampleNone;
    FullScreenRenderPass* copyPass_ = nullptr;
    bool useScreenTexture_ = false;
    PolygonEdgeBuilder edgeBuilder_;
    std::vector<Vec2> corners_;
    std::vector<Vec3> cornerCoords_;
    std::vector<float> vertices_;
};

}  // namespace Orrin::Core
