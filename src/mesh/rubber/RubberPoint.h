#pragma once
// One pin of a rubber effect's mesh that a host drags: on release it springs back to its rest
// location with a damped swing, and points of the swinging types also lag behind the layer's own
// motion (RubberizeEngine). Idle (no spring), dragging, or springing back until the spring
// converges.
//
// Threading: every operation takes the point's own lock; the host's drag calls and the drawing
// thread's update() are thereby serialised per point. The pin itself lives in the owner's mesh,
// which the owner guards with the render's draw lock.

#include <cstdint>
#include <memory>

#include "foundation/Semaphore.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class RubberEffect;
class RubberizeEngine;
struct INTUSpringSolverContext;

enum RubberPointType : int {
    RubberPointTypeFixed = 0,       // no swing; spring 140, 8, 1
    RubberPointTypeSwing = 1,       // engine defaults; spring 200, 4, 1
    RubberPointTypeLooseSwing = 2,  // engine 3 Hz, decay 4, amplitude 4.5; spring 250, 2, 1
};

class RubberPoint {
public:
    // Any other type gets neither engine nor spring: it only follows changeLocation.
    RubberPoint(RubberEffect* owner, uint64_t index, RubberPointType type, float x, float y);
    ~RubberPoint();
    RubberPoint(const RubberPoint&) = delete;
    RubberPoint& operator=(const RubberPoint&) = delete;

    // Moves the pin to v; while dragging it is the drag's latest place, when idle the new rest.
    void changeLocation(const Vec2& v);
    void startDragging();
    // Starts the spring back when the point moved since startDragging.
    void endDragging();
    // Once per frame: the swing with the layer, or the spring's next position.
    void update();
    // Idle at the rest location.
    void reset();

    uint64_t index() const { return mIndex; }
    RubberPointType type() const { return mType; }
    bool hasEngine() const { return mEngine != nullptr; }
    Vec2 restLocation();
    Vec2 currentLocation();
    bool isDragging();
    bool isSpringing();

private:
    struct SpringDeleter {
        void operator()(INTUSpringSolverContext* spring) const;
    };
    void changeLocationLocked(const Vec2& v);
    void resetLocked();
    float currentFrame() const;

    RubberEffect* mOwner;
    std::unique_ptr<RubberizeEngine> mEngine;
    RubberPointType mType;
    uint64_t mIndex;
    Vec2 mRestLocation;
    Vec2 mCurrentLocation;
    bool mDragging = false;
    bool mMoved = false;
    Vec2 mLastDragLocation;
    Vec2 mDragStart;
    float mReleaseFrame = 0.0f;
    std::unique_ptr<INTUSpringSolverContext, SpringDeleter> mSpring;
    Semaphore mLock{1};
};

}  // namespace Orrin::Core
