#pragma once
// Draws a source texture as a rectangle placed by a 2-D affine transform in pixel space (origin
// at the view's top-left corner, y down) into the bound target, blended onto the previous texture
// by a blend mode and an opacity. Over a previous texture the union alpha of the two is written,
// so a fully transparent source pixel keeps the previous pixel.
//
// Threading: GL work on the thread that owns the GL context; the setters only store values.

#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "gl/blend/BlendPassBase.h"

namespace Orrin::Core {

class AEBlendPass : public BlendPassBase {
public:
    explicit AEBlendPass(PassOwner* parent);
    // Copies the settings; the projection is made again from the copied view size, so one set
    // with setProjection is not copied. No GL objects.
    AEBlendPass(const AEBlendPass& other);
    ~AEBlendPass() override;

    // With a size other than the stored one: stores it and sets the orthographic projection that
    // maps -width/2..width/2 and -height/2..height/2 (y up) onto -1..1.
    void setViewSize(int width, int height);
    // The source rectangle's size in pixels (default 1 by 1).
    void setSourceTextureSize(int width, int height);
    void setTransForm(const Affine& transform);
    // Kept until setViewSize is called with another size.
    void setProjection(const Mat4& projection);
    void setAlpha(float opacity);

    const Mat4& projection() const { return mProjection; }
    const Affine& transform() const { return mTransform; }
    int viewWidth() const { return mViewWidth; }
    int viewHeight() const { return mViewHeight; }
    int sourceWidth() const { return mSourceWidth; }
    int sourceHeight() const { return mSourceHeight; }

protected:
    std::string placementDeclarations() const override;
    std::string placedVertex() const override;
    FragmentOptions fragmentOptions() const override;
    void setPlacementUniforms(GLShader* shader, GLTexture source) override;

private:
    Affine mTransform;
    Mat4 mProjection;
    int mSourceWidth = 1;
    int mSourceHeight = 1;
    int mViewWidth = 0;
    int mViewHeight = 0;
};

}  // namespace Orrin::Core
