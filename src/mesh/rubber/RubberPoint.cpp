/*
 * Moves one pin between three states: dragged by the host, springing back after release, and idle.
 * mDragging and mSpring tell them apart, under mLock, and after construction changeLocationLocked
 * is where a new position is stored, with an effect that depends on the state. startDragging and
 * endDragging change the state; update, called from the effect's prepareForFrame, advances the
 * spring or lays the swing over the position.
 */
#include "mesh/rubber/RubberPoint.h"

#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "foundation/SemaphoreGuard.h"
#include "mesh/rubber/RubberEffect.h"
#include "mesh/rubber/RubberizeEngine.h"
#include "mesh/rubber/SpringSolver.h"

namespace Orrin::Core {

namespace {

struct SpringConstants {
    double k;
    double b;
    double m;
};

bool springOf(RubberPointType type, SpringConstants& out) {
    switch (type) {
        case RubberPointTypeFixed:
            out = {140.0, 8.0, 1.0};
            return true;
        case RubberPointTypeSwing:
            out = {200.0, 4.0, 1.0};
            return true;
        case RubberPointTypeLooseSwing:
            out = {250.0, 2.0, 1.0};
            return true;
    }
    return false;
}

}  // namespace

void RubberPoint::SpringDeleter::operator()(INTUSpringSolverContext* spring) const {
    INTUSpringSolverContextDestroy(spring);
}

RubberPoint::RubberPoint(RubberEffect* owner, uint64_t index, RubberPointType type, float x, float y)
    : mOwner(owner), mType(type), mIndex(index), mRestLocation(x, y), mCurrentLocation(x, y) {
    if (type == RubberPointTypeSwing || type == RubberPointTypeLooseSwing) {
        mEngine = std::make_unique<RubberizeEngine>(owner != nullptr ? owner->parent() : nullptr);
        if (type == RubberPointTypeLooseSwing) {
            mEngine->setFrequency(3.0f);
            mEngine->setDecay(4.0f);
            mEngine->setAmplitude(4.5f);
        }
    }
}

RubberPoint::~RubberPoint() = default;

float RubberPoint::currentFrame() const {
    RenderLayer* layer = mOwner != nullptr ? mOwner->parent() : nullptr;
    return layer != nullptr ? static_cast<float>(layer->currentLocalTime().frame()) : 0.0f;
}

void RubberPoint::changeLocation(const Vec2& v) {
    SemaphoreGuard hold(&mLock);
    changeLocationLocked(v);
}

// The caller holds mLock. While dragged, v becomes the drag's end; while idle, the new rest place;
// while springing neither changes, so the point still has its place to return to.
void RubberPoint::changeLocationLocked(const Vec2& v) {
    if (mOwner != nullptr) mOwner->updateControlPoint(0, static_cast<uint32_t>(mIndex), v);
    mCurrentLocation = v;
    if (mDragging) {
        mMoved = true;
        mLastDragLocation = v;
    } else if (!mSpring) {
        mRestLocation = v;
    }
}

void RubberPoint::startDragging() {
    SemaphoreGuard hold(&mLock);
    resetLocked();
    mDragging = true;
    mMoved = false;
    // resetLocked has just put the point at rest, so a point caught in mid-spring starts its drag
    // from there.
    mDragStart = mCurrentLocation;
}

void RubberPoint::endDragging() {
    SemaphoreGuard hold(&mLock);
    SpringConstants c{};
    if (mMoved && springOf(mType, c)) {
        // 1 stands for the last drag location and 0 for the drag's start, as update blends them. A
        // touch without a move makes no spring.
        const double position = 1.0, velocity = 0.0;
        mSpring.reset(INTUSpringSolverContextCreate(&position, &velocity, c.k, c.b, c.m));
        mReleaseFrame = currentFrame();
    }
    mDragging = false;
}

void RubberPoint::update() {
    SemaphoreGuard hold(&mLock);
    if (mDragging || !mSpring) {
        // The swing goes to the pin only, not to mCurrentLocation, so the next frame starts from
        // the unswung position and offsets do not pile up.
        if (mEngine != nullptr && mOwner != nullptr && !mOwner->isPosing()) {
            mOwner->updateControlPoint(0, static_cast<uint32_t>(mIndex),
                                       mEngine->rubberize(mCurrentLocation.x, mCurrentLocation.y));
        }
        return;
    }
    RenderLayer* layer = mOwner != nullptr ? mOwner->parent() : nullptr;
    const double rate = layer != nullptr && layer->parentComp() != nullptr ? layer->parentComp()->frameRate() : 0.0;
    if (!(rate > 0.0)) return;
    // Frames to seconds: released at frame 30 and now at 45, a rate of 30 gives 0.5.
    const double t = (currentFrame() - mReleaseFrame) / rate;
    const auto s = static_cast<float>(INTUAdvanceSpringSolver(mSpring.get(), t));
    changeLocationLocked(Vec2::lerp(mDragStart, mLastDragLocation, s));
    if (INTUSpringSolverHasConverged(mSpring.get())) resetLocked();
}

void RubberPoint::reset() {
    SemaphoreGuard hold(&mLock);
    resetLocked();
}

// The state is cleared before the move: with mDragging still set, the rest location would be
// recorded as a drag.
void RubberPoint::resetLocked() {
    mDragging = false;
    mMoved = false;
    mSpring.reset();
    changeLocationLocked(mRestLocation);
}

Vec2 RubberPoint::restLocation() {
    SemaphoreGuard hold(&mLock);
    return mRestLocation;
}

Vec2 RubberPoint::currentLocation() {
    SemaphoreGuard hold(&mLock);
    return mCurrentLocation;
}

bool RubberPoint::isDragging() {
    SemaphoreGuard hold(&mLock);
    return mDragging;
}

bool RubberPoint::isSpringing() {
    SemaphoreGuard hold(&mLock);
    return mSpring != nullptr;
}

}  // namespace Orrin::Core
