#include "effects/geometry/CornerPinEffect.h"

#include <rapidjson/document.h>

#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/geometry/WarpRecords.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Mat4.h"
#include "gl/Driver.h"
#include "gl/PolygonEdgeBuilder.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<CornerPinEffect> kCornerPin("ADBE Corner Pin");
const EffectRegistration<CornerPinEffect> kPowerPin("CC Power Pin");
const EffectRegistration<CornerPinEffect> kAECornerPin("WY_Corner_Pin");

constexpr size_t kRecordLength = 8;

void appendVertex(std::vector<float>& out, const Vec2& p, const Vec3& t, float alpha) {
    out.insert(out.end(), {p.x, p.y, t.x, t.y, t.z, alpha});
}

}  // namespace

// ---- CornerPinData ----

CornerPinEffect::CornerPinData::CornerPinData(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
    : points{a, b, c, d}, coords{Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(1, 0, 1), Vec3(0, 0, 1)} {
    updateQuad();
}

CornerPinEffect::CornerPinData::CornerPinData(const Vec2& p0, const Vec3& t0, const Vec2& p1, const Vec3& t1,
                                              const Vec2& p2, const Vec3& t2, const Vec2& p3, const Vec3& t3)
    : points{p3, p2, p1, p0}, coords{t3, t2, t1, t0} {
    updateQuad();
}

void CornerPinEffect::CornerPinData::updateQuad() {
    UpdateQuadPack(points[0], points[1], points[2], points[3], coords[0], coords[1], coords[2], coords[3], coords[0],
                   coords[1], coords[2], coords[3]);
}

// ---- effect ----

CornerPinEffect::CornerPinEffect(RenderLayer* layer) : RenderEffect(layer) {}

CornerPinEffect::CornerPinEffect(const CornerPinEffect& other) : RenderEffect(other), mRecords(other.mRecords) {}

CornerPinEffect::~CornerPinEffect() = default;

void CornerPinEffect::UpdateQuadPack(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Vec3 t0, Vec3 t1, Vec3 t2, Vec3 t3, Vec3& o0,
                                     Vec3& o1, Vec3& o2, Vec3& o3) {
    const Vec2 a = p2 - p0;
    const Vec2 b = p3 - p1;
    const Vec2 c = p0 - p1;
    const float d = a.x * b.y - a.y * b.x;
    if (d == 0.0f) return;
    const float s = (a.x * c.y - a.y * c.x) / d;
    if (!(s > 0.0f && s < 1.0f)) return;
    const float u = (b.x * c.y - b.y * c.x) / d;
    if (!(u > 0.0f && u < 1.0f)) return;
    const float q0 = 1.0f / (1.0f - u), q1 = 1.0f / (1.0f - s), q2 = 1.0f / u, q3 = 1.0f / s;
    o0 = Vec3(t0.x * q0, t0.y * q0, q0);
    o1 = Vec3(t1.x * q1, t1.y * q1, q1);
    o2 = Vec3(t2.x * q2, t2.y * q2, q2);
    o3 = Vec3(t3.x * q3, t3.y * q3, q3);
}

void CornerPinEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data == nullptr) return;
    std::vector<WarpRecords::Record> numbers;
    WarpRecords::load(*data, config, kRecordLength, -WarpRecords::kMaxCoordinate, WarpRecords::kMaxCoordinate, true,
                      "CornerPinEffect", numbers);
    for (const WarpRecords::Record& n : numbers) {
        // Top-left, top-right, bottom-left, bottom-right in the data; bottom-left first here.
        mRecords.push_back({Vec2(n[4], n[5]), Vec2(n[6], n[7]), Vec2(n[2], n[3]), Vec2(n[0], n[1])});
    }
}

bool CornerPinEffect::willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) {
    if (mRecords.empty()) return false;
    if (WarpRecords::select(mRecords.size(), frame, true, mCurrentRecord)) mRebuild = true;
    computeVertex(&data);
    if (!mPinData) return false;
    float minX = mPinData->tl().x, minY = mPinData->tl().y, maxX = minX, maxY = minY;
    for (const Vec2& p : mPinData->points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return ProjectiveWarpPass::growToBounds(data, *this, minX, minY, maxX - minX, maxY - minY);
}

void CornerPinEffect::computeVertex(LayerSizeExtendData* data) {
    if (mCurrentRecord < 0 || data == nullptr) return;
    std::vector<Vec2> record = mRecords[static_cast<size_t>(mCurrentRecord)];
    // A coordinate refused as not finite keeps its default: the corner of the unpinned picture
    // (stored order bottom-left, bottom-right, top-right, top-left).
    const float sw = static_cast<float>(data->sourceSize.x);
    const float sh = static_cast<float>(data->sourceSize.y);
    const Vec2 unpinned[4] = {Vec2(0, sh), Vec2(sw, sh), Vec2(sw, 0), Vec2(0, 0)};
    for (size_t i = 0; i < record.size() && i < 4; ++i) {
        if (std::isnan(record[i].x)) record[i].x = unpinned[i].x;
        if (std::isnan(record[i].y)) record[i].y = unpinned[i].y;
    }
    const double w = data->sizeBeforeEffect.x > 0 ? data->sizeBeforeEffect.x : 1;
    const double h = data->sizeBeforeEffect.y > 0 ? data->sizeBeforeEffect.y : 1;
    const double left = data->offset.x / w;
    const double right = (data->offset.x + data->sourceSize.x) / w;
    const double top = 1.0 - data->offset.y / h;
    const double bottom = 1.0 - (data->offset.y + data->sourceSize.y) / h;
    const auto coord = [](double s, double t) { return Vec3(float(s), float(t), 1.0f); };
    const CornerPinData pin(record[0], coord(left, bottom), record[1], coord(right, bottom), record[2],
                            coord(right, top), record[3], coord(left, top));
    if (mPinData) {
        *mPinData = pin;
    } else {
        mPinData = std::make_unique<CornerPinData>(pin);
    }
}

void CornerPinEffect::prepareForFrame(const TimeUnit& time) {
    if (parent() != nullptr) willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
    RenderEffect::prepareForFrame(time);
}

void CornerPinEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mRecords.empty() || !mPinData || parent() == nullptr) return;
    drawPass(texture, parent()->getCurrentWorldTransform(true));
}

void CornerPinEffect::drawPass(GLTexture texture, const Mat4& world) {
    if (mRebuild) {
        std::vector<Vec2> points = mPinData->points;
        if (manager() != nullptr) {
            for (Vec2& p : points) p = manager()->getRenderSettings()->convertByResolutionRatio(p);
        }
        // About one composition pixel whatever the layer's scale; no fringe for a degenerate scale.
        const float scale = world.getAffine().averageScale();
        PolygonEdgeBuilder edges;
        edges.setEdgeWidth(std::isfinite(scale) && scale > 0.0f ? 1.0f / scale : 0.0f);
        edges.setVertexBuffer(&points);
        edges.setTextureCoordsBuffer3(&mPinData->coords);
        edges.build();
        const std::vector<Vec2>& inner = edges.innerVertices().size() == 4 ? edges.innerVertices() : points;
        mVertexData.clear();
        mVertexData.reserve(edges.result().size() + 24);
        appendVertex(mVertexData, inner[1], mPinData->ttr(), 1.0f);
        appendVertex(mVertexData, inner[2], mPinData->tbr(), 1.0f);
        appendVertex(mVertexData, inner[0], mPinData->ttl(), 1.0f);
        appendVertex(mVertexData, inner[3], mPinData->tbl(), 1.0f);
        mVertexData.insert(mVertexData.end(), edges.result().begin(), edges.result().end());
    }
    mPass.begin(*this, texture);
    mPass.draw(mVertexData, GL_TRIANGLE_STRIP, mRebuild);
    mPass.end();
    mRebuild = false;
}

void CornerPinEffect::unprepare() {
    RenderEffect::unprepare();
    mPinData.reset();
    mCurrentRecord = -1;
    mPass.release();
}

}  // namespace Orrin::Core
