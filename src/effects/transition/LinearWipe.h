#pragma once
// Hides a layer behind a straight edge that sweeps across it at an angle as the completion grows
// from 0 to 1. Behind the edge lies a band ("Feather" template pixels wide) that is either a soft
// gradient or rows of stripes, squares or circles ("Shape Size" pixels apart) that shrink towards
// the edge. A parameter-list effect under "WY_Linear_Wipe", bound by name: "Progress" (percent),
// "Angle" (degrees), "Feather", "Feather Type" (1 smooth, 2 stripes, 3 squares, 4 circles),
// "Shape Size". Completion 0 passes the picture through; completion 1 or more gives the render's
// transparent picture; a feather type outside the menu is drawn smooth.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "comp/GeneralEffectBase.h"

namespace Orrin::Core {

class GLShader;

class LinearWipe : public GeneralEffectBase {
public:
    enum FeatherType : int { FeatherSmooth = 0, FeatherStripes = 1, FeatherSquares = 2, FeatherCircles = 3 };
    static constexpr int kFeatherTypes = 4;

    explicit LinearWipe(RenderLayer* layer);
    LinearWipe(RenderRoot* manager, bool useNewDestination);
    // Parameters and values; no GL object is shared.
    LinearWipe(const LinearWipe& other);
    ~LinearWipe() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Releases every program and the quad (made again at the next draw); the destination stays.
    void unprepare() override;
    // The frame's values, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // The picture passed through or the transparent one when nothing was drawn.
    GLTexture getOutputTexture() override;
    // The loaded name, "WY_Linear_Wipe" when none.
    std::string matchName() const override;

    // Each pixel keeps or loses its own input pixel by where it lies in the layer's picture
    // (WipeGeometry), whatever canvas holds that picture: no pixel moved.
    int inputReach() const override { return 0; }
    // Distances and sizes in output pixels of the drawing scale, the input read through texture
    // coordinates: drawn smaller, the wipe of the picture seen smaller.
    bool drawsAtAnyRatio() const override { return true; }
    // 0: the front may be a hard edge (no feather) and the shaped feathers' edges are a pixel wide.
    double outputSpread(const TimeUnit&, double) const override { return 0.0; }

    float completion() const { return mCompletion; }
    float angle() const { return mAngle; }
    int feather() const { return mFeather; }
    // As loaded (the menu value minus 1), -1 before any.
    int featherType() const { return mFeatherType; }
    // The type drawn: the loaded one, or smooth outside the menu.
    int drawnFeatherType() const;
    int shapeSize() const { return mShapeSize; }
    // The program of a drawn type, null until that type was first drawn.
    const GLShader* shaderFor(int drawnType) const;

    // The fragment source of a drawn type.
    static std::string fragmentSource(int drawnType);

private:
    void declareParams();

    float mCompletionPercent = 0.0f;
    float mCompletion = 0.0f;
    float mAngle = 0.0f;
    int mFeather = 200;
    int mFeatherTypeMenu = 0;
    int mFeatherType = -1;
    int mShapeSize = 0;
    // One program per drawn type, each built at its first draw and kept until unprepare.
    std::array<std::unique_ptr<GLShader>, kFeatherTypes> mShaders;
    uint32_t mVertexBuffer = 0;
    GLTexture mPassThrough;
};

}  // namespace Orrin::Core
