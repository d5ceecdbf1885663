#pragma once
// The base of the box and the cylinder: the placement both read from one run of parameters (the
// picture's offset and scale on the surface, the solid's position, rotation and scale), the view
// they are seen through, and the one program each draws with, made at its first draw.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <memory>

#include "comp/GeneralEffectBase.h"
#include "effects/solid/SolidView.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class GLShader;

class SolidEffect : public GeneralEffectBase {
public:
    explicit SolidEffect(RenderLayer* layer);
    // Parameters, values and a copy of the camera; no GL object is shared.
    SolidEffect(const SolidEffect& other);
    ~SolidEffect() override;

    // The base's frame values, then the placement's fractions.
    void prepareForFrame(const TimeUnit& time) override;
    // Releases the program and the buffers (made again at the next draw).
    void unprepare() override;
    // A solid keeps its canvas and draws any part of it (SolidView::partWindow): the chain may
    // draw only the part shown. What it reads of its input for that part: nothing but a pixel
    // when its faces show layers' sources, the whole input on an adjustment layer (whose faces
    // repeat the picture reaching the effect, so any part may show any of it).
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;

    const Mat4& mvp() const { return mMvp; }
    const Vec2& textureOffset() const { return mTextureOffset; }
    const Vec2& textureScale() const { return mTextureScale; }

protected:
    // The placement run from index first: texture offset u, v (first, first + 1) and scale
    // (first + 2, first + 3) in %; position x, y, z (first + 6 ..) in template pixels; rotation
    // (first + 11 ..) in degrees; scale (first + 16 ..) in %.
    void declarePlacement(int first);
    // The model and MVP matrices at time, seen on a film of film size (the default camera's
    // focal length from canvasWidth).
    void placeForFrame(const TimeUnit& time, Vec2i film, float canvasWidth);
    // The program of the two stages ("position" at 0, "input_uv" at 1), made at its first use
    // and in use, with the placement's uniforms set.
    GLShader& useProgram(const char* vertexSource, const char* fragmentSource);
    SolidView& view() { return *mView; }
    void releaseGL();

private:
    std::unique_ptr<SolidView> mView;
    std::unique_ptr<GLShader> mShader;

    // As loaded.
    float mOffsetPercent[2] = {0.0f, 0.0f};
    float mScalePercent[2] = {100.0f, 100.0f};
    Vec3 mPosition;
    Vec3 mRotation;
    Vec3 mScaleXYZPercent{100.0f, 100.0f, 100.0f};

    // This frame's values.
    Vec2 mTextureOffset;
    Vec2 mTextureScale{1.0f, 1.0f};
    Mat4 mMvp;
};

}  // namespace Orrin::Core
