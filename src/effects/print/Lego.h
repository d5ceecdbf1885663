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
    // A pixel reads the picture at its brick's corner (the bricks belong to the layer's pixels):
    // a brick and the linear read's texel, in template pixels for the brick size at time.
    int chainReach(const TimeUnit& time) const override;

    int brickSize() const { return mBrickSize; }
    // Bricks across and down the layer's source of viewPort output pixels at full size: at least one each
    // way, a brick of at least one output pixel (bricks beyond the source on a grown canvas go
    // on at that size).
    Vec2i gridFor(const Vec2i& viewPort);

protected:
    void setUniforms(GLShader& shader, const Vec2& viewPort) override;

private:
    void declareParams();
    // gridFor of brick (template pixels), without its log line.
    Vec2i gridOf(int brick, const Vec2i& viewPort) const;

    int mBrickSize = 0;
    bool mSizeWarned = false;
};

}  // namespace Orrin::Core
