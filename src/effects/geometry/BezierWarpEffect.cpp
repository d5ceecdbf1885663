#include "effects/geometry/BezierWarpEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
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
      mPatch(static_cast<size_t>((kColumns + 1) * (kRows + 1))),
      mOutline(kOutlineSize),
      mOutlineCoords(kOutlineSize) {}

BezierWarpEffect::BezierWarpEffect(const BezierWarpEffect& other)
    : RenderEffect(other),
      mRecords(other.mRecords),
      mGrid(kColumns + 1, std::vector<Vec2>(kRows + 1)),
      mPatch(static_cast<size_t>((kColumns + 1) * (kRows + 1))),
      mOutline(kOutlineSize),
      mOutlineCoords(kOutlineSize) {}

BezierWarpEffect::~BezierWarpEffect() = default;

void BezierWarpEffect::unprepare() {
    RenderEffect::unprepare();
    mPass.release();
}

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
    // The grid is built in drawn pixels: a frame at another resolution ratio builds it again.
    const RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    const float ratio = settings != nullptr ? settings->convertByResolutionRatio(1.0f) : 1.0f;
    if (ratio != mGridRatio) {
        mGridRatio = ratio;
        mRebuild = true;
    }
    updateBuffer();
    return ProjectiveWarpPass::growToBounds(data, *this, mBounds.x, mBounds.y, mBounds.width, mBounds.height);
}

bool BezierWarpEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                                    EffectChainCrop::Part& input) const {
    if (!wholeInputPart(data, input)) return false;
    if (mCurrentRecord < 0 || mRebuild || parent() == nullptr) return true;
    // Each cell is drawn as two triangles between its grid points, reading inside its own cell of
    // the input; the outline's fringe (about one composition pixel wide, drawn pixels) reads the
    // border cells' coordinates. A cell whose box, grown by the fringe and a pixel of
    // rasterisation, meets the part is read.
    const float scale = parent()->getCurrentWorldTransform(false).getAffine().averageScale();
    const RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    const double ratio = settings != nullptr ? settings->convertByResolutionRatio(1.0f) : 1.0;
    if (!(std::isfinite(scale) && scale > 0.0f) || !(ratio > 0.0)) return true;
    const double grow = 1.0 / (static_cast<double>(scale) * ratio) + 1.0;
    // The part in the source's space (the canvas's point p lies at p - offset).
    const double x0 = output.x - static_cast<double>(data.offset.x) - grow;
    const double y0 = output.y - static_cast<double>(data.offset.y) - grow;
    const double x1 = x0 + output.width + 2.0 * grow, y1 = y0 + output.height + 2.0 * grow;
    int left = kColumns, top = kRows, right = 0, bottom = 0;
    for (int k = 0; k < kColumns; ++k) {
        for (int l = 0; l < kRows; ++l) {
            double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
            for (int corner = 0; corner < 4; ++corner) {
                const Vec2& p = mPatch[static_cast<size_t>((k + (corner & 1)) * (kRows + 1) + l + (corner >> 1))];
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
                minX = std::min(minX, double(p.x));
                maxX = std::max(maxX, double(p.x));
                minY = std::min(minY, double(p.y));
                maxY = std::max(maxY, double(p.y));
            }
            if (maxX < x0 || minX > x1 || maxY < y0 || minY > y1) continue;
            left = std::min(left, k);
            right = std::max(right, k + 1);
            top = std::min(top, l);
            bottom = std::max(bottom, l + 1);
        }
    }
    // No cell is shown: a pixel of the input keeps the chain going.
    if (right <= left || bottom <= top) {
        input = EffectChainCrop::Part{0, 0, 1, 1};
        return true;
    }
    // The cells' rectangle of the input, and the texels a bilinear read takes on both sides.
    constexpr double kSampling = 2.0;
    const double w = data.sizeBeforeEffect.x, h = data.sizeBeforeEffect.y;
    const auto inside = [](double v, double hi) { return static_cast<int>(std::clamp(v, 0.0, hi)); };
    const int from = inside(std::floor(left * w / kColumns - kSampling), w - 1.0);
    const int to = inside(std::ceil(right * w / kColumns + kSampling), w);
    const int high = inside(std::floor(top * h / kRows - kSampling), h - 1.0);
    const int low = inside(std::ceil(bottom * h / kRows + kSampling), h);
    input = EffectChainCrop::Part{from, high, std::max(1, to - from), std::max(1, low - high)};
    return true;
}

void BezierWarpEffect::toCutInput(std::vector<float>& vertices) const {
    const RenderLayer* layer = parent();
    if (layer == nullptr) return;
    const LayerSizeExtendData& data = parent()->layerSizeExtendData();
    if (data.uncutSize.x <= 0 || data.uncutSize.y <= 0) return;
    // In drawn pixels, as the cut was copied: the whole canvas, the part's corner and its size.
    const RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    const auto drawn = [settings](const Vec2i& v) {
        return settings != nullptr ? settings->convertByResolutionRatio(v) : v;
    };
    const Vec2i whole = drawn(data.uncutSize);
    const Vec2i corner =
        drawn(Vec2i(static_cast<int>(std::lround(data.cutCorner.x)), static_cast<int>(std::lround(data.cutCorner.y))));
    const Vec2i far = drawn(Vec2i(static_cast<int>(std::lround(data.cutCorner.x)) + data.sizeBeforeEffect.x,
                                  static_cast<int>(std::lround(data.cutCorner.y)) + data.sizeBeforeEffect.y));
    const Vec2i part = far - corner;
    if (part.x <= 0 || part.y <= 0) return;
    // s of the whole is s * W - corner.x of the part over its width; t counts from the bottom.
    const double scaleS = double(whole.x) / part.x, shiftS = -double(corner.x) / part.x;
    const double scaleT = double(whole.y) / part.y, shiftT = -double(whole.y - far.y) / part.y;
    constexpr size_t n = ProjectiveWarpPass::kFloatsPerVertex;
    for (size_t i = 0; i + n <= vertices.size(); i += n) {
        const double q = vertices[i + 4];
        vertices[i + 2] = static_cast<float>(scaleS * vertices[i + 2] + shiftS * q);
        vertices[i + 3] = static_cast<float>(scaleT * vertices[i + 3] + shiftT * q);
    }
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
            mPatch[static_cast<size_t>(i * (kRows + 1) + j)] = p;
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
    std::vector<float> mesh = mMesh;
    std::vector<float> edges = mEdges.result();
    toCutInput(mesh);
    toCutInput(edges);
    mPass.begin(*this, texture);
    mPass.draw(mesh, GL_TRIANGLES, true);
    mPass.draw(edges, GL_TRIANGLE_STRIP, true);
    mPass.end();
}

}  // namespace Orrin::Core
