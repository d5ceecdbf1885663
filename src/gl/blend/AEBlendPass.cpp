/*
 * Supplies the placement part of a blend shader, and its uniforms, for a source positioned in view
 * pixels with y down. The base class takes the quad and the GLSL fragments, while this class keeps
 * the affine transform, the sizes and the projection. A unit-square corner is scaled to source
 * pixels, moved by the affine, recentred on the view with y turned up, then projected.
 */
#include "gl/blend/AEBlendPass.h"

#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Unit square, y down: (0, 0) is the source's top-left corner and reads texture row 1.
const float kQuad[16] = {
    1.0f, 0.0f, 1.0f, 1.0f,  //
    1.0f, 1.0f, 1.0f, 0.0f,  //
    0.0f, 0.0f, 0.0f, 1.0f,  //
    0.0f, 1.0f, 0.0f, 0.0f,  //
};

}  // namespace

AEBlendPass::AEBlendPass(PassOwner* parent) : BlendPassBase(parent, kQuad) { setViewSize(1, 1); }

AEBlendPass::AEBlendPass(const AEBlendPass& other)
    : BlendPassBase(other),
      mTransform(other.mTransform),
      mSourceWidth(other.mSourceWidth),
      mSourceHeight(other.mSourceHeight) {
    // The view size members still hold their initial 0 here, so a non-zero size passes the
    // equality check and builds the projection.
    setViewSize(other.mViewWidth, other.mViewHeight);
}

AEBlendPass::~AEBlendPass() = default;

void AEBlendPass::setViewSize(int width, int height) {
    // Returning early also keeps a matrix given to setProjection when the same size is set again.
    if (width == mViewWidth && height == mViewHeight) {
        return;
    }
    mViewWidth = width;
    mViewHeight = height;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
}

void AEBlendPass::setSourceTextureSize(int width, int height) {
    mSourceWidth = width;
    mSourceHeight = height;
}

void AEBlendPass::setTransForm(const Affine& transform) { mTransform = transform; }

void AEBlendPass::setProjection(const Mat4& projection) { mProjection = projection; }

void AEBlendPass::setAlpha(float opacity) { setOpacityValue(opacity); }

std::string AEBlendPass::placementDeclarations() const {
    // The names declared here must match those in setPlacementUniforms. The array holds a, b, c,
    // d, tx, ty, so x becomes a * x + c * y + tx and y becomes b * x + d * y + ty.
    return "uniform float affine[6];\n"
           "uniform mat4 projection;\n"
           "uniform vec2 size;\n"
           "uniform vec2 viewPort;\n"
           "vec2 transform(float affine[6], vec2 pos) {\n"
           "    return vec2(affine[0] * pos.x + affine[2] * pos.y + affine[4], "
           "affine[1] * pos.x + affine[3] * pos.y + affine[5]);\n"
           "}\n";
}

std::string AEBlendPass::placedVertex() const {
    // In a 100 by 80 view, pixel (0, 0) becomes (-50, 40), which the view's own projection takes
    // to (-1, 1), the top-left corner.
    return "    vec2 pos = transform(affine, position * size);\n"
           "    vec4 vertex = projection * vec4(pos.x - viewPort.x * 0.5, viewPort.y * 0.5 - pos.y, 0.0, 1.0);\n";
}

BlendPassBase::FragmentOptions AEBlendPass::fragmentOptions() const { return {false, "frag_alpha"}; }

void AEBlendPass::setPlacementUniforms(GLShader* shader, GLTexture source) {
    const float affine[6] = {mTransform.a, mTransform.b, mTransform.c, mTransform.d, mTransform.tx, mTransform.ty};
    shader->setUniform1fv("affine", affine, 6);
    shader->setUniformMatrix4f("projection", mProjection.elements, 1);
    shader->setUniform2f("size", static_cast<float>(mSourceWidth), static_cast<float>(mSourceHeight));
    shader->setUniform1f("alpha", opacity());
    shader->setUniform2f("viewPort", static_cast<float>(mViewWidth), static_cast<float>(mViewHeight));
    shader->setUniform1f("flip_source", source.flip ? -1.0f : 1.0f);
}

}  // namespace Orrin::Core
