#pragma once
// Draws a source texture as a rectangle placed by a 4x4 transform and projection given by the
// caller (the quad spans -1..1 scaled by half the source size, y up) into the bound target,
// blended onto the previous texture by a blend mode and an opacity. Over a previous texture it
// writes the source's alpha (with or without the opacity), and a fully transparent source pixel
// is written as it is.
//
// Threading: GL work on the thread that owns the GL context; the setters only store values.

#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "gl/blend/BlendPassBase.h"

namespace Orrin::Core {

class AEBlendPass2 : public BlendPassBase {
public:
    explicit AEBlendPass2(PassOwner* parent);
    // Copies every setting; no GL objects.
    AEBlendPass2(const AEBlendPass2& other);
    ~AEBlendPass2() override;

    // Default (2, 2): with identity matrices the quad fills the target.
    void setSourceTextureSize(const Vec2& size);
    void setTransForm(const Affine& transform);
    void setProjection(const Mat4& projection);
    // multiplied: write the opacity-multiplied alpha (default) or the source's own alpha; a
    // change rebuilds the shader.
    void setAlpha(float opacity, bool multiplied);

    const Mat4& transform() const { return mTransform; }
    const Mat4& projection() const { return mProjection; }
    const Vec2& sourceSize() const { return mSourceSize; }
    bool alphaMultiplied() const { return mAlphaOut; }

protected:
    std::string placementDeclarations() const override;
    std::string placedVertex() const override;
    FragmentOptions fragmentOptions() const override;
    void setPlacementUniforms(GLShader* shader, GLTexture source) override;

private:
    bool mAlphaOut = true;
    Mat4 mTransform;
    Mat4 mProjection;
    Vec2 mSourceSize{2.0f, 2.0f};
};

}  // namespace Orrin::Core
