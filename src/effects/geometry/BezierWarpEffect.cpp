#include "effects/geometry/BezierWarpEffect.h"

#include <rapidjson/document.h>

#include <cmath>
#include <limits>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/geometry/CornerPinEffect.h"
#include "effects/geometry/WarpRecords.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "gl/Driver.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<BezierWarpEffect> kBezMesh("ADBE BEZMESH");
const EffectRegistration<BezierWarpEffect> kBezierWarp("WY_Bezier_Warp");

constexpr size_t kRecordLength = 24;
constexpr int kOutlineSize = 2 * BezierWarpEffect::kColumns + 2 * BezierWarpEffect::kRows;

Vec2 bezier(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, float t) {
    return Vec2(BezierWarpEffect::bezierPoint(a.x, b.x, c.x, d.x, t),
                BezierWarpEffect::bezierPoint(a.y, b.y, c.y, d.y, t));
}

// A record whose refused numbers (NaN, past the float range) take their place in the unbent
// patch of a source of size: vertices at its corners, tangents at thirds of its edges.
BezierWarpEffect::BezierWarpData withDefaults(BezierWarpEffect::BezierWarpData r, const Vec2& size) {
    const float w = size.x, h = size.y;
    const Vec2 vertices[4] = {Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)};
    const Vec2 tangents[8] = {Vec2(w / 3, 0),     Vec2(2 * w / 3, 0), Vec2(w, h / 3),     Vec2(w, 2 * h / 3),
                              Vec2(2 * w / 3, h), Vec2(w / 3, h),     Vec2(0, 2 * h / 3), Vec2(0, h / 3)};
    const auto fill = [](Vec2& p, const Vec2& unbent) {
        if (std::isnan(p.x)) p.x = unbent.x;
        if (std::isnan(p.y)) p.y = unbent.y;
    };
    for (size_t i = 0; i < r.vertices.size() && i < 4; ++i) fill(r.vertices[i], vertices[i]);
    for (size_t i = 0; i < r.tangents.size(); ++i) fill(r.tangents[i], tangents[i]);
    return r;
}

}  // namespace

BezierWarpEffect::BezierWarpData::BezierWarpData(const std::vector<float>& n) : vertices(4) {
    const auto at = [&n](int pair) { return Vec2(n[2 * pair], n[2 * pair + 1]); };
    vertices = {at(0), at(3), at(6), at(9)};
    tangents = {at(1), at(2), at(4), at(5), at(7), at(8), at(10), at(11)};
}

BezierWarpEffect::BezierWarpEffect(RenderLayer* layer)
    : RenderEffect(layer),
      mGrid(kColumns + 1, std::vector<Vec2>(kRows + 1)),
      mOutline(kOutlineSize),
      mOutlineCoords(kOutlineSize) {}

BezierWarpEffect::BezierWarpEffect(const BezierWarpEffect& other)
    : RenderEffect(other),
      mRecords(other.mRecords),
      mGrid(kColumns + 1, std::vector<Vec2>(kRows + 1)),
      mOutline(kOutlineSize),
      mOutlineCoords(kOutlineSize) {}

BezierWarpEffect::~BezierWarpEffect() = default;

float BezierWarpEffect::bezierPoint(float a, float b, float c, float d, float t) {
    const float g = 3.0f * (b - a);
    const float e = 3.0f * (c - b) - g;
    return a + g * t + e * t * t + (d - a - g - e) * t * t * t;
}

void BezierWarpEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data == nullptr || !data->IsObject()) return;
    const rapidjson::Value* corner = JsonUtil::member(*data, "corner");
    if (corner == nullptr) return;
    // A record of any other length has no vertices to evaluate: refused (with a line) at loading. A
    // number past the float range is kept as NaN and drawn at its place in the unbent patch.
    std::vector<WarpRecords::Record> numbers;
    WarpRecords::load(*corner, config, kRecordLength, -WarpRecords::kMaxCoordinate, WarpRecords::kMaxCoordinate, false,
                      "BezierWarpEffect", numbers);
    for (const WarpRecords::Record& n : numbers) mRecords.emplace_back(n);
}

bool BezierWarpEffect::willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) {
    if (mRecords.empty()) return false;
    if (WarpRecords::select(mRecords.size(), frame, false, mCurrentRecord)) mRebuild = true;
    // A refused number's default follows the source's size.
    const Vec2 source(static_cast<float>(data.sourceSize.x), static_cast<float>(data.sourceSize.y));
    if (source != mSourceSize) {
        mSourceSize = source;
        mRebuild = true;
    }
    updateBuffer();
    return ProjectiveWarpPass::growToBounds(data, *this, mBounds.x, mBounds.y, mBounds.width, mBounds.height);
}

bool BezierWarpEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part&,
                                    EffectChainCrop::Part& input) const {
    // The mesh's texture coordinates span the whole input: a part of the canvas is drawn (the
    // warp's pass places the mesh by the canvas's offset), from the whole input.
    return wholeInputPart(data, input);
}

void BezierWarpEffect::updateBuffer() {
    if (mCurrentRecord < 0 || !mRebuild) return;
    const BezierWarpData r = withDefaults(mRecords[static_cast<size_t>(mCurrentRecord)], mSourceSize);
    const std::array<Vec2, 8>& t = r.tangents;
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    Vec2 low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    Vec2 high(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest());
    for (int i = 0; i <= kColumns; ++i) {
        const float u = static_cast<float>(i) / kColumns;
        for (int j = 0; j <= kRows; ++j) {
            const float v = static_cast<float>(j) / kRows;
            const Vec2 left = bezier(r.tl(), t[7], t[6], r.bl(), v);
            const Vec2 right = bezier(r.tr(), t[2], t[3], r.br(), v);
            const Vec2 c1 = (t[0] - t[5]) * (1.0f - v) + t[5];
            const Vec2 c2 = (t[1] - t[4]) * (1.0f - v) + t[4];
            const Vec2 p = bezier(left, c1, c2, right, u);
            low.getMin(p);
            high.getMax(p);
            mGrid[i][j] = settings != nullptr ? settings->convertByResolutionRatio(p) : p;
        }
    }
    mBounds = Rect(low.x, low.y, high.x - low.x, high.y - low.y);

    mMesh.clear();
    mMesh.reserve(static_cast<size_t>(kColumns) * kRows * 36);
    const auto coord = [](int k, int l) {
        return Vec3(static_cast<float>(k) / kColumns, static_cast<float>(1.0 - static_cast<double>(l) / kRows), 1.0f);
    };
    const auto append = [this](const Vec2& p, const Vec3& c) {
        mMesh.insert(mMesh.end(), {p.x, p.y, c.x, c.y, c.z, 1.0f});
    };
    for (int k = 0; k < kColumns; ++k) {
        for (int l = 0; l < kRows; ++l) {
            Vec3 t0 = coord(k, l), t1 = coord(k + 1, l), t2 = coord(k + 1, l + 1), t3 = coord(k, l + 1);
            const Vec2& p0 = mGrid[k][l];
            const Vec2& p1 = mGrid[k + 1][l];
            const Vec2& p2 = mGrid[k + 1][l + 1];
            const Vec2& p3 = mGrid[k][l + 1];
            CornerPinEffect::UpdateQuadPack(p0, p1, p2, p3, t0, t1, t2, t3, t0, t1, t2, t3);
            append(p0, t0);
            append(p1, t1);
            append(p2, t2);
            append(p2, t2);
            append(p3, t3);
            append(p0, t0);
        }
    }

    // The grid's border as a closed ring, clockwise from the top-left, each point with the plain
    // coordinate of the cell corner it is.
    constexpr int n = kColumns, m = kRows;
    for (int k = 0; k < n; ++k) {
        mOutline[k] = mGrid[k][0];
        mOutlineCoords[k] = coord(k, 0);
    }
    for (int l = 0; l < m; ++l) {
        mOutline[n + l] = mGrid[n][l];
        mOutlineCoords[n + l] = coord(n, l);
    }
    mOutline[n + m] = mGrid[n][m];
    mOutlineCoords[n + m] = coord(n, m);
    for (int k = n - 1; k >= 1; --k) {
        mOutline[2 * n + m - k] = mGrid[k][m];
        mOutlineCoords[2 * n + m - k] = coord(k, m);
    }
    mOutline[2 * n + m] = mGrid[0][m];
    mOutlineCoords[2 * n + m] = coord(0, m);
    for (int l = m - 1; l >= 1; --l) {
        mOutline[2 * n + 2 * m - l] = mGrid[0][l];
        mOutlineCoords[2 * n + 2 * m - l] = coord(0, l);
    }
    mRebuild = false;
}

void BezierWarpEffect::prepareForFrame(const TimeUnit& time) {
    if (parent() != nullptr) willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
    RenderEffect::prepareForFrame(time);
}

void BezierWarpEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mRecords.empty() || mCurrentRecord < 0 || parent() == nullptr) return;
    updateBuffer();
    // The fringe follows the layer's current scale: rebuilt every frame.
    const float scale = parent()->getCurrentWorldTransform(false).getAffine().averageScale();
    mEdges.setEdgeWidth(std::isfinite(scale) && scale > 0.0f ? 1.0f / scale : 0.0f);
    mEdges.setTextureCoordsBuffer3(&mOutlineCoords);
    mEdges.setVertexBuffer(&mOutline);
    mEdges.build();
    mPass.begin(*this, texture);
    mPass.draw(mMesh, GL_TRIANGLES, true);
    mPass.draw(mEdges.result(), GL_TRIANGLE_STRIP, true);
    mPass.end();
}

}  // namespace Orrin::Core
