/*
 * Supplies the placement part of a blend shader for a source positioned by caller-given matrices
 * around its own centre, with y up. The setters store values that setPlacementUniforms later
 * uploads, so most changes need no new shader. The choice of output alpha is the exception, since
 * it is part of the shader text.
 */
#include "gl/blend/AEBlendPass2.h"

#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Square -1..1, y up.
const float kQuad[16] = {
    1.0f,  1.0f,  1.0f, 1.0f,  //
    1.0f,  -1.0f, 1.0f, 0.0f,  //
    -1.0f, 1.0f,  0.0f, 1.0f,  //
    -1.0f, -1.0f, 0.0f, 0.0f,  //
};

}  // namespace

AEBlendPass2::AEBlendPass2(PassOwner* parent) : BlendPassBase(parent, kQuad) {}

AEBlendPass2::AEBlendPass2(const AEBlendPass2& other)
    : BlendPassBase(other),
      mAlphaOut(other.mAlphaOut),
      mTransform(other.mTransform),
      mProjection(other.mProjection),
      mSourceSize(other.mSourceSize) {}

AEBlendPass2::~AEBlendPass2() = default;

void AEBlendPass2::setSourceTextureSize(const Vec2& size) { mSourceSize = size; }

// The affine is widened to a 4x4 matrix here, so the shader can chain it directly with the
// projection.
void AEBlendPass2::setTransForm(const Affine& transform) { mTransform.setWithAffine(transform); }

void AEBlendPass2::setProjection(const Mat4& projection) { mProjection = projection; }

void AEBlendPass2::setAlpha(float opacity, bool multiplied) {
    setOpacityValue(opacity);
    // Opacity is a uniform and may change per frame at no cost; only a different alpha expression
    // makes the built shader stale.
    if (multiplied != mAlphaOut) {
        mAlphaOut = multiplied;
        markShaderDirty();
    }
}

std::string AEBlendPass2::placementDeclarations() const {
    return "uniform mat4 transform;\n"
           "uniform mat4 projection;\n"
           "uniform vec2 size;\n";
}

std::string AEBlendPass2::placedVertex() const {
    // A 200 by 100 source puts its corners at (±100, ±50) before the transform. The transform
    // applies first and the projection last, so their order must stay.
    return "    vec4 vertex = projection * transform * vec4(position * size * 0.5, 0.0, 1.0);\n";
}

BlendPassBase::FragmentOptions AEBlendPass2::fragmentOptions() const {
    return {true, mAlphaOut ? "sourceColor.a" : "sourceAlpha"};
}

void AEBlendPass2::setPlacementUniforms(GLShader* shader, GLTexture source) {
    shader->setUniform1f("flip_source", source.flip ? -1.0f : 1.0f);
    shader->setUniformMatrix4f("projection", mProjection.elements, 1);
    shader->setUniformMatrix4f("transform", mTransform.elements, 1);
    shader->setUniform1f("alpha", opacity());
    shader->setUniform2f("size", mSourceSize.x, mSourceSize.y);
}

}  // namespace Orrin::Core
