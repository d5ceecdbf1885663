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
      alphaOut_(other.alphaOut_),
      transform_(other.transform_),
      projection_(other.projection_),
      sourceSize_(other.sourceSize_) {}

AEBlendPass2::~AEBlendPass2() = default;

void AEBlendPass2::setSourceTextureSize(const Vec2& size) { sourceSize_ = size; }

void AEBlendPass2::setTransForm(const Affine& transform) { transform_.setWithAffine(transform); }

void AEBlendPass2::setProjection(const Mat4& projection) { projection_ = projection; }

void AEBlendPass2::setAlpha(float opacity, bool multiplied) {
    setOpacityValue(opacity);
    if (multiplied != alphaOut_) {
        alphaOut_ = multiplied;
        markShaderDirty();
    }
}

std::string AEBlendPass2::placementDeclarations() const {
    return "uniform mat4 transform;\n"
           "uniform mat4 projection;\n"
           "uniform vec2 size;\n";
}

std::string AEBlendPass2::placedVertex() const {
    return "    vec4 vertex = projection * transform * vec4(position * size * 0.5, 0.0, 1.0);\n";
}

BlendPassBase::FragmentOptions AEBlendPass2::fragmentOptions() const {
    return {true, alphaOut_ ? "sourceColor.a" : "sourceAlpha"};
}

void AEBlendPass2::setPlacementUniforms(GLShader* shader, GLTexture source) {
    shader->setUniform1f("flip_source", source.flip ? -1.0f : 1.0f);
    shader->setUniformMatrix4f("projection", projection_.elements, 1);
    shader->setUniformMatrix4f("transform", transform_.elements, 1);
    shader->setUniform1f("alpha", opacity());
    shader->setUniform2f("size", sourceSize_.x, sourceSize_.y);
}

}  // namespace Orrin::Core
