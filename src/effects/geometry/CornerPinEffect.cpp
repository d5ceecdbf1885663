#include "effects/geometry/CornerPinEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/geometry/WarpReadBox.h"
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

using Matrix3 = std::array<double, 9>;  // rows

// The projective map taking the unit square's corners (0, 0), (1, 0), (1, 1), (0, 1) to the
// quad's corners q[0..3] (homogeneous: (x w, y w, w) = M (u, v, 1)). False for a quad whose
// corners do not span a plane map.
bool squareToQuad(const std::array<Vec2, 4>& q, Matrix3& m) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0.0 || !std::isfinite(den)) return false;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    m = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1.0};
    return true;
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        }
    }
    return r;
}

// The inverse up to a scale, which a homogeneous map does not mind.
Matrix3 adjugate(const Matrix3& m) {
    return {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
            m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
            m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
}

// The quad's own projective map from canvas points of the source's space (pixels, y down) to
// texture coordinates (s·q, t·q, q), scaled so that q is 1 at the first corner. False when the
// map does not exist or the quad is not convex (the map's horizon would cut it).
bool pinMap(const std::vector<Vec2>& points, const std::vector<Vec3>& coords, Matrix3& m) {
    if (points.size() != 4 || coords.size() != 4) return false;
    std::array<Vec2, 4> quad, texture;
    for (size_t i = 0; i < 4; ++i) {
        if (coords[i].z == 0.0f) return false;
        quad[i] = points[i];
        texture[i] = Vec2(coords[i].x / coords[i].z, coords[i].y / coords[i].z);
    }
    Matrix3 toQuad, toTexture;
    if (!squareToQuad(quad, toQuad) || !squareToQuad(texture, toTexture)) return false;
    m = multiply(toTexture, adjugate(toQuad));
    const auto w = [&m](const Vec2& p) { return m[6] * p.x + m[7] * p.y + m[8]; };
    const double first = w(quad[0]);
    if (first == 0.0 || !std::isfinite(first)) return false;
    for (double& v : m) v /= first;
    for (const Vec2& p : quad) {
        if (!(w(p) > 0.0)) return false;
    }
    return true;
}

// Gives every vertex of the strip (x, y, s q, t q, q, alpha) the texture coordinates that the
// quad's own projective map puts at its position. The picture then lies exactly on the pinned
// quad: the quad drawn at the fringe's inner ring and the fringe itself read the texels under
// them instead of the whole texture squeezed into the inner ring (half a pixel at every edge).
// Left alone when there is no such map (pinMap).
void mapCoordinates(const std::vector<Vec2>& points, const std::vector<Vec3>& coords, std::vector<float>& strip) {
    Matrix3 m;
    if (!pinMap(points, coords, m)) return;
    constexpr size_t n = PolygonEdgeBuilder::kFloatsPerVertex;
    for (size_t i = 0; i + n <= strip.size(); i += n) {
        const double x = strip[i], y = strip[i + 1];
        strip[i + 2] = static_cast<float>(m[0] * x + m[1] * y + m[2]);
        strip[i + 3] = static_cast<float>(m[3] * x + m[4] * y + m[5]);
        strip[i + 4] = static_cast<float>(m[6] * x + m[7] * y + m[8]);
    }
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
    WarpRecords::select(mRecords.size(), frame, true, mCurrentRecord);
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

bool CornerPinEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                                   EffectChainCrop::Part& input) const {
    Matrix3 m;
    if (!mPinData || !pinMap(mPinData->points, mPinData->coords, m)) return false;
    const double w = data.sizeBeforeEffect.x, h = data.sizeBeforeEffect.y;
    if (w <= 0.0 || h <= 0.0) return false;
    WarpReadBox box;
    for (int corner = 0; corner < 4; ++corner) {
        // The part's corner in the source's space, then through the pin's map to a texture
        // point, then to input pixels (t counts rows from the bottom).
        const double x = output.x + (corner & 1 ? output.width : 0) - double(data.offset.x);
        const double y = output.y + (corner & 2 ? output.height : 0) - double(data.offset.y);
        const double q = m[6] * x + m[7] * y + m[8];
        // The map is projective: q keeps its sign over the part when it has it at the corners.
        if (!(q > 0.0) || !std::isfinite(q)) return false;
        const double u = (m[0] * x + m[1] * y + m[2]) / q * w;
        const double v = (1.0 - (m[3] * x + m[4] * y + m[5]) / q) * h;
        if (!std::isfinite(u) || !std::isfinite(v)) return false;
        box.add(u, v);
    }
    // A bilinear read takes the texels on both sides of its point.
    return box.part(w, h, 2.0, input);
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
    // Built for every draw from this frame's pin, resolution ratio, drawing scale and layer scale:
    // a frame drawn at a fraction of its size, or after one that was, takes nothing from another.
    std::vector<Vec2> points = mPinData->points;
    if (manager() != nullptr) {
        for (Vec2& p : points) p = manager()->getRenderSettings()->convertByResolutionRatio(p);
    }
    // About one composition pixel whatever the layer's scale (the full-size fringe seen at the
    // chain's drawing scale); drawn smaller, never less than a drawn pixel, for a narrower fringe
    // covers no pixel centre and leaves the edge a staircase. No fringe for a degenerate scale.
    const float scale = world.getAffine().averageScale();
    const float drawn = drawingScale();
    const float fringe = std::isfinite(scale) && scale > 0.0f ? drawn / scale : 0.0f;
    PolygonEdgeBuilder edges;
    edges.setEdgeWidth(drawn < 1.0f && fringe > 0.0f ? std::max(fringe, 1.0f) : fringe);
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
    mapCoordinates(points, mPinData->coords, mVertexData);
    mPass.begin(*this, texture);
    mPass.draw(mVertexData, GL_TRIANGLE_STRIP, true);
    mPass.end();
}

void CornerPinEffect::unprepare() {
    RenderEffect::unprepare();
    mPinData.reset();
    mCurrentRecord = -1;
    mPass.release();
}

}  // namespace Orrin::Core
