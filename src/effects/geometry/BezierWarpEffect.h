#pragma once
// Bends a layer's picture into a patch bounded by four cubic Bezier edges: four corner vertices
// and eight tangent points per frame. The patch is evaluated on a fixed 20 x 20 grid of cells,
// each drawn with projective texture coordinates, with an anti-aliased fringe along its outline;
// the layer's canvas grows to the patch's bounding box. Registered as "ADBE BEZMESH" and
// "WY_Bezier_Warp" (clones go through "WY_Bezier_Warp"). A record is 24 numbers, x, y pairs:
// top-left vertex, tangents 0 and 1 (top edge), top-right vertex, tangents 2 and 3 (right edge),
// bottom-right vertex, tangents 4 and 5 (bottom edge), bottom-left vertex, tangents 6 and 7
// (left edge), absolute positions in source pixels at template resolution, y down. A negative
// frame or one past the last record takes the last record. A number past the float range is
// refused with one warning and keeps its default, its place in the unbent patch of the source.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/geometry/ProjectiveWarpPass.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "gl/PolygonEdgeBuilder.h"

namespace Orrin::Core {

class BezierWarpEffect : public RenderEffect {
public:
    struct BezierWarpData {
        // From the 24 numbers of a record in its order.
        explicit BezierWarpData(const std::vector<float>& numbers);
        const Vec2& tl() const { return vertices[0]; }
        const Vec2& tr() const { return vertices[1]; }
        const Vec2& br() const { return vertices[2]; }
        const Vec2& bl() const { return vertices[3]; }

        // Top-left, top-right, bottom-right, bottom-left.
        std::vector<Vec2> vertices;
        std::array<Vec2, 8> tangents;
    };

    explicit BezierWarpEffect(RenderLayer* layer);
    // The records only; the grid, the mesh and the GL objects start afresh.
    BezierWarpEffect(const BezierWarpEffect& other);
    ~BezierWarpEffect() override;
    // Gives back the pass's program and buffer; the next draw makes them again.
    void unprepare() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "WY_Bezier_Warp"; }
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // Draws a part of its canvas from the input under the mesh's cells that cover it, grown by
    // the texels a filtered read takes and the outline's fringe (RenderEffect::inputPartFor); the
    // whole input before the patch is evaluated.
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;

    // The cubic Bezier a(1-t)^3 + 3b t(1-t)^2 + 3c t^2(1-t) + d t^3 in power form.
    static float bezierPoint(float a, float b, float c, float d, float t);

    const std::vector<BezierWarpData>& records() const { return mRecords; }
    // The evaluated patch's bounding box in template pixels.
    const Rect& bounds() const { return mBounds; }
    const std::vector<float>& meshVertices() const { return mMesh; }
    const std::vector<Vec2>& outline() const { return mOutline; }
    const std::vector<Vec3>& outlineCoords() const { return mOutlineCoords; }

    static constexpr int kColumns = 20;
    static constexpr int kRows = 20;

private:
    void updateBuffer();
    // The mesh's texture coordinates span the whole input canvas: on one the chain cut to a part
    // (LayerSizeExtendData::uncutSize), vertices' coordinates are taken to that part.
    void toCutInput(std::vector<float>& vertices) const;

    bool mRebuild = true;
    Rect mBounds;
    ProjectiveWarpPass mPass{ProjectiveWarpPass::Fade::Alpha};
    int64_t mCurrentRecord = -1;
    // Records as loaded; a number refused as past the float range is NaN.
    std::vector<BezierWarpData> mRecords;
    Vec2 mSourceSize;
    // The resolution ratio mGrid was built at.
    float mGridRatio = 0.0f;
    PolygonEdgeBuilder mEdges;
    std::vector<float> mMesh;
    std::vector<std::vector<Vec2>> mGrid;
    // The grid's points in template pixels of the source's space, column by column.
    std::vector<Vec2> mPatch;
    std::vector<Vec2> mOutline;
    std::vector<Vec3> mOutlineCoords;
};

}  // namespace Orrin::Core
