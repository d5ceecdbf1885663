#pragma once
// Wraps another layer's picture (its source before its effects) round the side of an open
// cylinder or cone section in perspective, seen through the composition's active camera or a
// default camera facing the layer's centre; triangles sorted back to front and drawn with alpha
// blending, without a depth buffer, so the inside shows where it is visible. A parameter-list
// effect under "WY_Simple_Cylinder", bound by index:
//   1 wrapped layer id; 2 top radius, 3 bottom radius (template pixels); 4 segments around,
//   5 segments along (rounded, halves away from zero); 6 start, 7 end angle (% of a full turn);
//   9, 10 texture offset (%); 11, 12 texture scale (%); 15..17 position (template pixels);
//   20..22 rotation (degrees); 25..27 scale (%).
// The surface is as high as the wrapped layer's source. Absent values: radii 0, 36 segments
// around and 1 along, a full turn, no offset, scale 100 %, no move or rotation. Segment counts
// are kept to 1..kMaxSegments: below 1 nothing is drawn, above it the count is capped.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/solid/SolidEffect.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class SimpleCylinder : public SolidEffect {
public:
    static constexpr int kMaxSegments = 256;

    // The surface's shape: what its geometry is built from.
    struct Shape {
        float topRadius = 0.0f;
        float bottomRadius = 0.0f;
        int radialSegments = 36;
        int heightSegments = 1;
        // Radians.
        float start = 0.0f;
        float length = 6.2831855f;
        bool operator==(const Shape& o) const {
            return topRadius == o.topRadius && bottomRadius == o.bottomRadius && radialSegments == o.radialSegments &&
                   heightSegments == o.heightSegments && start == o.start && length == o.length;
        }
    };

    explicit SimpleCylinder(RenderLayer* layer);
    // Parameters, values and a copy of the camera; no GL object is shared.
    SimpleCylinder(const SimpleCylinder& other);
    ~SimpleCylinder() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The frame's values; a change of shape rebuilds the geometry.
    void prepareForFrame(const TimeUnit& time) override;
    // The wrapped layer's source times at time, unless it is the effect's own layer.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;
    // The loaded name, "WY_Simple_Cylinder" when none.
    std::string matchName() const override;

    // A segment count as authored: rounded, halves away from zero; false (with nothing drawn)
    // below 1, capped at kMaxSegments.
    static bool SegmentCount(float value, int& out);
    // Rows of (R + 1) points from the top edge (y = height / 2) down, and two triangles per cell.
    static void GenerateTorso(const Shape& shape, int height, std::vector<SolidPoint>& points,
                              std::vector<uint32_t>& indices);

    const Shape& shape() const { return mShape; }
    bool drawable() const { return mDrawable; }
    Vec2i wrappedSize() const { return mWrappedSize; }
    uint64_t generations() const { return mGenerations; }
    size_t pointCount() const { return mPoints.size(); }
    size_t indexCount() const { return mIndices.size(); }

private:
    void declareParams();
    void buildGeometry();
    void clearGeometry();

    // As loaded.
    std::string mLayerId;
    float mTopRadius = 0.0f;
    float mBottomRadius = 0.0f;
    float mRadialSegments = 36.0f;
    float mHeightSegments = 1.0f;
    float mStartPercent = 0.0f;
    float mEndPercent = 100.0f;

    // This frame's values.
    Shape mShape;
    bool mDrawable = true;

    Vec2i mWrappedSize;
    std::vector<SolidPoint> mPoints;
    std::vector<uint32_t> mIndices;
    std::vector<uint32_t> mSortedIndices;
    uint64_t mGenerations = 0;
};

}  // namespace Orrin::Core
