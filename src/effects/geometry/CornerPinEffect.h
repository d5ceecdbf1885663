#pragma once
// Pins the four corners of a layer's source to four points per frame and draws the picture in
// perspective (projective texture reads) with an anti-aliased fringe about one composition pixel
// wide; the layer's canvas grows to the pinned quad's bounding box. Registered as
// "ADBE Corner Pin", "CC Power Pin" and "WY_Corner_Pin" (all one effect; clones go through
// "WY_Corner_Pin"). A record is the targets of the source's top-left, top-right, bottom-left and
// bottom-right corners (x, y pairs, source pixels at template resolution, y down); a negative
// frame takes the first record, a frame past the last the last. A coordinate past the float range
// is refused with one log line and keeps its default, the unpinned picture's corner.
//
// Threading: the GL thread of its render manager, inside the frame's draw; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/geometry/ProjectiveWarpPass.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class Mat4;

class CornerPinEffect : public RenderEffect {
public:
    // The prepared quad of one frame: points top-left, top-right, bottom-right, bottom-left and
    // their homogeneous texture coordinates (s·q, t·q, q).
    struct CornerPinData {
        // Points a, b, c, d with the whole texture ((0, 1), (1, 1), (1, 0), (0, 0)).
        CornerPinData(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
        // Pairs in record order (bottom-left first); stored in reverse, top-left first.
        CornerPinData(const Vec2& p0, const Vec3& t0, const Vec2& p1, const Vec3& t1, const Vec2& p2, const Vec3& t2,
                      const Vec2& p3, const Vec3& t3);
        Vec2& tl() { return points[0]; }
        Vec2& tr() { return points[1]; }
        Vec2& br() { return points[2]; }
        Vec2& bl() { return points[3]; }
        Vec3& ttl() { return coords[0]; }
        Vec3& ttr() { return coords[1]; }
        Vec3& tbr() { return coords[2]; }
        Vec3& tbl() { return coords[3]; }

        std::vector<Vec2> points;
        std::vector<Vec3> coords;

    private:
        void updateQuad();
    };

    explicit CornerPinEffect(RenderLayer* layer);
    // The records only; GL objects, the chosen record and the pin data start afresh.
    CornerPinEffect(const CornerPinEffect& other);
    ~CornerPinEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the target, the vertex buffer, the pin data and the chosen record.
    void unprepare() override;
    // Record, pin data and canvas growth, then the target's size.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "WY_Corner_Pin"; }
    bool willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) override;
    // Through the inverse of the pin's projective map; false when the part reaches its horizon or
    // the quad has no such map (not convex).
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;
    // The quad, the canvas and the fringe follow the resolution ratio (the chain's drawing scale
    // with it); the picture is read through projective texture coordinates.
    bool drawsAtAnyRatio() const override { return true; }

    // Projective coordinates of the quad p0..p3 (p0 and p2 opposite) whose corners read t0..t3:
    // each oi = (ti.x·qi, ti.y·qi, qi) with qi the ratio of its diagonal to the part beyond the
    // crossing. For a concave, crossed or degenerate quad the outputs stay as they are.
    static void UpdateQuadPack(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Vec3 t0, Vec3 t1, Vec3 t2, Vec3 t3, Vec3& o0,
                               Vec3& o1, Vec3& o2, Vec3& o3);

    // Records in stored order: bottom-left, bottom-right, top-right, top-left targets; NaN for a
    // coordinate refused as not finite.
    const std::vector<std::vector<Vec2>>& records() const { return mRecords; }
    const CornerPinData* pinData() const { return mPinData.get(); }
    const std::vector<float>& vertexData() const { return mVertexData; }
    uint32_t vertexBuffer() const { return mPass.vertexBuffer(); }

private:
    void computeVertex(LayerSizeExtendData* data);
    void drawPass(GLTexture texture, const Mat4& world);

    std::vector<float> mVertexData;
    ProjectiveWarpPass mPass{ProjectiveWarpPass::Fade::Colour};
    int64_t mCurrentRecord = -1;
    std::vector<std::vector<Vec2>> mRecords;
    std::unique_ptr<CornerPinData> mPinData;
};

}  // namespace Orrin::Core
