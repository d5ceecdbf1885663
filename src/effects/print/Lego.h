#pragma once
// Turns the picture into toy bricks: a grid of square bricks, each the colour of the picture at
// its corner, with a shaded stud, a ring and darker right and bottom edges. A parameter-list
// effect under "WY_Lego" with one parameter, the brick size in template pixels (index 1).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/print/FixedStyleEffect.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class Lego : public FixedStyleEffect {
public:
    explicit Lego(RenderLayer* layer);
    Lego(RenderRoot* manager, bool useNewDestination);
    Lego(const Lego& other);
    ~Lego() override;

    std::string matchName() const override { return "WY_Lego"; }

    int brickSize() const { return mBrickSize; }
    // Bricks across and down on a canvas of viewPort output pixels: at least one each way, a
    // brick of at least one output pixel.
    Vec2i gridFor(const Vec2i& viewPort);

protected:
    void setUniforms(GLShader& shader, const Vec2& viewPort) override;

private:
    void declareParams();

    int mBrickSize = 0;
    bool mSizeWarned = false;
};

}  // namespace Orrin::Core
