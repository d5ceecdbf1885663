#pragma once
// A puppet effect whose pins are rubber points a host drags with a finger: released, a point
// springs back to where it rests; points of the swinging types also lag and swing when the layer
// itself moves. Attached by a host to the layer whose UI key is "puppet" through the static
// set-up functions (not made by the effect registry); match name "WY_RUBBER_EFFECT". Every
// rubber point is pin i of mesh 0, i being its index.
//
// Threading: the set-up functions run on the render's GL thread (they make sources) while no frame
// draws, and take the draw lock themselves; the point operations may come from any host thread
// and take the draw lock of the render (never while the caller holds it), so pins never move
// under a frame draw; prepareForFrame runs inside the frame draw.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/puppet/PuppetEffect.h"
#include "mesh/rubber/RubberPoint.h"

namespace Orrin::Core {

class Polygon;
class RenderRoot;

class RubberEffect : public PuppetEffect {
public:
    using RubberPointType = Orrin::Core::RubberPointType;

    // Finds the "puppet" layer of root's composition tree, attaches a rubber effect with one mesh
    // on outline (outlineCount floats, x y pairs) and the rubber points (pointCount floats, type
    // x y triples), and, on an audio-visual layer, shows imagePath on it. Null without the layer.
    static RubberEffect* SetupRubberEffect(RenderRoot* root, const char* imagePath, float* outline, int outlineCount,
                                           float* points, int pointCount);
    // Shows path on the "background" layer; false when there is no such audio-visual layer.
    static bool SetBackgroundFile(RenderRoot* root, const char* path);
    // Replaces the "puppet" layer's motion by the transform records (a JSON array, one per frame)
    // of the file at path and rewinds. False without the layer or when the file does not parse or
    // is not an array (nothing is changed then).
    static bool SetNewAnimationData(RenderRoot* root, RubberEffect* effect, const char* path);

    explicit RubberEffect(RenderLayer* layer);
    ~RubberEffect() override;

    // Triples (type, x, y); nothing when count is not a multiple of 3.
    void addRubberPoints(const float* values, uint64_t count);
    void addRubberPoint(RubberPointType type, float x, float y);
    void setOutlinePolygon(const Polygon* outline) { addMesh(outline); }
    void finishAddRubberPoints() { commitMeshes(); }
    size_t rubberPointCount() const { return mRubberPoints.size(); }
    // Null out of range.
    RubberPoint* rubberPoint(size_t index) const;

    // Host operations; an index out of range is refused with a log line.
    void updateRubberPoint(unsigned int index, const Vec2& location);
    Vec2 getRubberPointLocation(unsigned int index);
    void startDrag(int index);
    void endDrag(int index);

    void startPosing();
    void endPosing() { mPosing = false; }
    bool isPosing() const { return mPosing; }
    // Every point idle at rest, the layer's motion cleared and the composition rewound, under the
    // draw lock.
    void forceResetRubberPoints();

    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_RUBBER_EFFECT"; }

private:
    // Null for an index out of range (logged with the operation's name).
    RubberPoint* checkedPoint(int64_t index, const char* operation) const;
    Semaphore* drawLock() const;

    std::atomic<bool> mPosing{false};
    std::vector<std::unique_ptr<RubberPoint>> mRubberPoints;
};

}  // namespace Orrin::Core
