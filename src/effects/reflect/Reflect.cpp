#include "effects/reflect/Reflect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "effects/geometry/ProjectiveWarpPass.h"
#include "effects/geometry/WarpReadBox.h"
#include "effects/geometry/WarpRecords.h"
#include "effects/reflect/ReflectPasses.h"
#include "foundation/math/Box3.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<Reflect> kRegistration("VIDEOCOPILOT VCReflect");

const char* const kWho = "Reflect";
constexpr size_t kStaticCount = 16;
constexpr double kDegrees = 0.017453292;

using Bounds = KeyedRecords::Bounds;
// Kept finite whatever the template says: coordinates within the warps' limit, skew short of the
// right angle where its tangent runs away.
constexpr Bounds kCoordinate{-WarpRecords::kMaxCoordinate, WarpRecords::kMaxCoordinate};
constexpr Bounds kAngle{-36000.0f, 36000.0f};
constexpr Bounds kPercent{-10000.0f, 10000.0f};
constexpr Bounds kRatio{-100.0f, 100.0f};
constexpr Bounds kSkew{-89.0f, 89.0f};
constexpr Bounds kChoice{-1000.0f, 1000.0f, true};

Vec2 convert(const RenderEffect& effect, const Vec2& v) {
    return Vec2(effect.convertByResolutionRatio(v.x), effect.convertByResolutionRatio(v.y));
}

// The list's value for the frame (made a V by convert) into current; stale when it changed.
template <typename T, typename V, typename Convert>
void take(const KeyedRecords::List<T>& list, int64_t frame, V& current, bool& stale, Convert convert) {
    if (list.empty()) return;
    const V value = convert(list.at(frame));
    if (value != current) {
        current = value;
        stale = true;
    }
}

template <typename T, typename V>
void take(const KeyedRecords::List<T>& list, int64_t frame, V& current, bool& stale) {
    take(list, frame, current, stale, [](const T& v) { return static_cast<V>(v); });
}

// A list's default: the one value it starts with.
template <typename T>
T defaultOf(const KeyedRecords::List<T>& list) {
    return list.empty() ? T() : list.values.front();
}

}  // namespace

Reflect::Reflect(RenderLayer* layer) : RenderEffect(layer), mPasses(std::make_unique<ReflectPasses>()) {
    mFloorPositions.values = {Vec4()};
    mAngles.values = {0.0f};
    mDistances.values = {100.0f};
    mFalloffs.values = {0.5f};
    mSkews.values = {0.0f};
    mColors.values = {Vec4(1.0f, 1.0f, 1.0f, 1.0f)};
    mAlphas.values = {100.0f};
    mBlurTypes.values = {1.0f};
    mBlurAmounts.values = {0.0f};
    mBlurOffsets.values = {0.0f};
    mBlurFalloffs.values = {0.5f};
    mBlendStyles.values = {1.0f};
    mSourceVertices.reserve(16);
    mReflectionVertices.reserve(16);
}

Reflect::Reflect(const Reflect& other)
    : RenderEffect(other),
      mAnimated(other.mAnimated),
      mFloorPositions(other.mFloorPositions),
      mAngles(other.mAngles),
      mDistances(other.mDistances),
      mFalloffs(other.mFalloffs),
      mSkews(other.mSkews),
      mColors(other.mColors),
      mAlphas(other.mAlphas),
      mBlurTypes(other.mBlurTypes),
      mBlurAmounts(other.mBlurAmounts),
      mBlurOffsets(other.mBlurOffsets),
      mBlurFalloffs(other.mBlurFalloffs),
      mBlendStyles(other.mBlendStyles),
      mPasses(std::make_unique<ReflectPasses>()),
      mCurrent(other.mCurrent) {
    mSourceVertices.reserve(16);
    mReflectionVertices.reserve(16);
}

Reflect::~Reflect() = default;

bool Reflect::blurOn() const {
    return static_cast<double>(mCurrent.blurAmount) > 0.01 && static_cast<double>(mCurrent.blurFalloff) < 0.99;
}

void Reflect::loadFromJson(const rapidjson::Value& json, Config* config) {
    mAnimated = false;
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data == nullptr) return;
    if (data->IsArray()) {
        // Every number or none: a short record would put the later values in the wrong places.
        if (!KeyedRecords::isNumberArray(*data, kStaticCount, kWho)) return;
        // A number past the float range keeps the value's default, which mCurrent still holds.
        const auto n = [data](rapidjson::SizeType i, const Bounds& b, float fallback) {
            return KeyedRecords::number((*data)[i], b, fallback);
        };
        AnimationData& c = mCurrent;
        c.floorPosition = Vec2(n(0, kCoordinate, c.floorPosition.x), n(1, kCoordinate, c.floorPosition.y));
        c.angle = n(2, kAngle, c.angle);
        c.distance = n(3, kPercent, c.distance);
        c.falloff = n(4, kRatio, c.falloff);
        c.skew = n(5, kSkew, c.skew);
        c.tint = Color(n(6, kRatio, c.tint.r), n(7, kRatio, c.tint.g), n(8, kRatio, c.tint.b), n(9, kRatio, c.tint.a));
        c.alpha = n(10, kPercent, c.alpha);
        c.blurType = static_cast<int32_t>(n(11, kChoice, static_cast<float>(c.blurType)));
        c.blurAmount = n(12, kPercent, c.blurAmount);
        c.blurOffset = n(13, kPercent, c.blurOffset);
        c.blurFalloff = n(14, kRatio, c.blurFalloff);
        c.blendStyle = static_cast<int32_t>(n(15, kChoice, static_cast<float>(c.blendStyle)));
        mStale = true;
        return;
    }
    rapidjson::Document doc;
    const rapidjson::Value* root = KeyedRecords::dataFileObject(*data, config, doc, kWho);
    if (root == nullptr) return;
    mAnimated = true;
    mStale = true;
    struct FloatList {
        const char* key;
        List<float>* list;
        Bounds bounds;
    };
    const FloatList floats[] = {
        {"angle", &mAngles, kAngle},
        {"distance", &mDistances, kPercent},
        {"falloff", &mFalloffs, kRatio},
        {"skew", &mSkews, kSkew},
        {"alpha", &mAlphas, kPercent},
        {"blur_type", &mBlurTypes, kChoice},
        {"blur_amount", &mBlurAmounts, kPercent},
        {"blur_offset", &mBlurOffsets, kPercent},
        {"blur_falloff", &mBlurFalloffs, kRatio},
        {"blend_style", &mBlendStyles, kChoice},
    };
    for (const FloatList& f : floats) {
        const rapidjson::Value* object = JsonUtil::member(*root, f.key);
        // A list starts as its default alone, which a number past the float range keeps.
        if (object != nullptr && object->IsObject()) {
            KeyedRecords::readList(*object, f.bounds, defaultOf(*f.list), *f.list, kWho, f.key);
        }
    }
    if (const rapidjson::Value* object = JsonUtil::member(*root, "floor_pos");
        object != nullptr && object->IsObject()) {
        KeyedRecords::readQuads(*object, kCoordinate, 0.0f, defaultOf(mFloorPositions), mFloorPositions, kWho,
                                "floor_pos", 2);
    }
    if (const rapidjson::Value* object = JsonUtil::member(*root, "color"); object != nullptr && object->IsObject()) {
        KeyedRecords::readQuads(*object, kRatio, 1.0f, defaultOf(mColors), mColors, kWho, "color", 4);
    }
}

void Reflect::selectFrame(int64_t frame) {
    take(mFloorPositions, frame, mCurrent.floorPosition, mStale, [](const Vec4& p) { return Vec2(p.x, p.y); });
    take(mAngles, frame, mCurrent.angle, mStale);
    take(mDistances, frame, mCurrent.distance, mStale);
    take(mFalloffs, frame, mCurrent.falloff, mStale);
    take(mSkews, frame, mCurrent.skew, mStale);
    take(mColors, frame, mCurrent.tint, mStale, [](const Vec4& c) { return Color(c.x, c.y, c.z, c.w); });
    take(mAlphas, frame, mCurrent.alpha, mStale);
    take(mBlurTypes, frame, mCurrent.blurType, mStale);
    take(mBlurAmounts, frame, mCurrent.blurAmount, mStale);
    take(mBlurOffsets, frame, mCurrent.blurOffset, mStale);
    take(mBlurFalloffs, frame, mCurrent.blurFalloff, mStale);
    take(mBlendStyles, frame, mCurrent.blendStyle, mStale);
}

bool Reflect::willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) {
    if (mAnimated) selectFrame(frame);
    computeVertex(&data);
    if (mSourceVertices.empty()) return false;
    const bool grown =
        ProjectiveWarpPass::growToBounds(data, *this, mBounds.x, mBounds.y, mBounds.width, mBounds.height);
    mWhole = Rect(-data.offset.x, -data.offset.y, static_cast<float>(data.extendedSize.x),
                  static_cast<float>(data.extendedSize.y));
    return grown;
}

double Reflect::blurLength(const Rect& area) const {
    // The blur pass's own terms (ReflectShaders::kBlurFragment): its strength r is straight in the
    // distance from the floor, so its largest over the area is at a corner.
    const double angle = (mCurrent.angle + 90.0) * kDegrees;
    const double nx = std::cos(angle), ny = std::sin(angle);
    const auto dist = [&](double x, double y) {
        return (x - mCurrent.floorPosition.x) * nx + (y - mCurrent.floorPosition.y) * ny;
    };
    const double x0 = area.x, y0 = area.y, x1 = x0 + area.width, y1 = y0 + area.height;
    const double corners[4] = {dist(x0, y0), dist(x1, y0), dist(x0, y1), dist(x1, y1)};
    const double far = *std::max_element(corners, corners + 4);
    // Pixels on the layer's side of the floor are left out.
    if (far < -0.1) return 0.0;
    const double near = std::max(-0.1, *std::min_element(corners, corners + 4));
    const double depth = mDepth, falloff = mCurrent.falloff;
    const double o = std::fabs(falloff - 0.5) / 0.5 * depth;
    const double span = depth - o;
    const double amount = mCurrent.blurAmount / 100.0 * 3.0 * (falloff > 0.5 ? 1.0 : 2.5);
    const auto strength = [&](double d) {
        const double r =
            (std::fabs(span) < 1e-6 ? 0.0 : (d - (falloff >= 0.5 ? o : 0.0)) / span) + mCurrent.blurOffset / 100.0;
        return amount * std::max(0.0, r);
    };
    return std::max(strength(near), strength(far)) * depth;
}

double Reflect::blurReach(const Rect& area) const {
    if (!blurOn()) return 0.0;
    const double first = blurLength(area);
    if (mCurrent.blurType != BlurTwoSided) return first;
    const auto f = static_cast<float>(first);
    return first + blurLength(Rect(area.x - f, area.y - f, area.width + 2 * f, area.height + 2 * f));
}

bool Reflect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                           EffectChainCrop::Part& input) const {
    const double w = data.sizeBeforeEffect.x, h = data.sizeBeforeEffect.y;
    if (mReflectionVertices.size() != 16 || mSourceVertices.size() != 16 || w <= 0.0 || h <= 0.0) return false;
    // A canvas held short of the bounds (at the side limit) is not the reflection's picture: the
    // effect is passed through rather than drawn in part.
    if (std::floor(mBounds.width) > mWhole.width || std::floor(mBounds.height) > mWhole.height) return false;
    // The part in template pixels of the source; the reflection is read around it as far as the
    // blur reaches (a few pixels more for its filtered reads), within the whole canvas.
    const Rect part(static_cast<float>(output.x) - data.offset.x, static_cast<float>(output.y) - data.offset.y,
                    static_cast<float>(output.width), static_cast<float>(output.height));
    Rect around = part;
    if (blurOn()) {
        const auto reach = static_cast<float>(std::ceil(blurReach(part)) + 4.0);
        const float left = std::max(part.x - reach, mWhole.x), top = std::max(part.y - reach, mWhole.y);
        const float right = std::min(part.x + part.width + reach, mWhole.x + mWhole.width);
        const float bottom = std::min(part.y + part.height + reach, mWhole.y + mWhole.height);
        around = Rect(left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top));
    }
    WarpReadBox box;
    // Each triangle of the quad's fan takes positions to texture coordinates by a plane map: the
    // area's corners through it bound what its pixels inside the area read.
    const auto readThrough = [&](const std::vector<float>& quad, const Rect& area) {
        for (size_t third : {size_t{2}, size_t{3}}) {
            const float* p0 = &quad[0];
            const float* p1 = &quad[(third - 1) * 4];
            const float* p2 = &quad[third * 4];
            const double e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e2x = p2[0] - p0[0], e2y = p2[1] - p0[1];
            const double det = e1x * e2y - e1y * e2x;
            // A triangle without area draws nothing.
            if (std::fabs(det) < 1e-9) continue;
            for (int corner = 0; corner < 4; ++corner) {
                const double x = area.x + (corner & 1 ? area.width : 0.0f) - p0[0];
                const double y = area.y + (corner & 2 ? area.height : 0.0f) - p0[1];
                const double a = (x * e2y - y * e2x) / det, b = (e1x * y - e1y * x) / det;
                const double u = p0[2] + a * (p1[2] - p0[2]) + b * (p2[2] - p0[2]);
                const double v = p0[3] + a * (p1[3] - p0[3]) + b * (p2[3] - p0[3]);
                // Input pixels, rows from the top (v counts them from the bottom).
                box.add(u * w, (1.0 - v) * h);
            }
        }
    };
    if (around.width > 0.0f && around.height > 0.0f) readThrough(mReflectionVertices, around);
    if (mCurrent.blendStyle != BlendNone) readThrough(mSourceVertices, part);
    // Nothing of the input is read: the least part there is.
    if (box.empty()) box.add(0.0, 0.0);
    // A filtered read takes the texels around its point (at a fraction of the size, wider ones).
    return box.part(w, h, 3.0, input);
}

void Reflect::computeVertex(LayerSizeExtendData* data) {
    const Rect canvas(data->offset,
                      Vec2(static_cast<float>(data->extendedSize.x), static_cast<float>(data->extendedSize.y)));
    if (!mStale && canvas == mCanvas && data->sourceSize == mSourceSize) return;
    const double angle = mCurrent.angle;
    const Vec2 dy(static_cast<float>(std::cos((angle - 90.0) * kDegrees)),
                  static_cast<float>(std::sin((angle - 90.0) * kDegrees)));
    const Vec2 dx(static_cast<float>(std::cos(angle * kDegrees)), static_cast<float>(std::sin(angle * kDegrees)));
    mSourceSize = data->sourceSize;
    const Vec2 offset = data->offset;
    const double ew = std::max(1, data->extendedSize.x), eh = std::max(1, data->extendedSize.y);
    const auto w = static_cast<float>(mSourceSize.x), h = static_cast<float>(mSourceSize.y);
    const Vec2 corners[4] = {Vec2(0, 0), Vec2(0, h), Vec2(w, h), Vec2(w, 0)};
    const Vec2& floor = mCurrent.floorPosition;

    mDepth = 0.0f;
    for (const Vec2& c : corners) {
        const Vec2 v = c - floor;
        if (v.dot(dy) > 0.0f) mDepth = std::max(mDepth, (v.project(dx) - v).length());
    }
    Box3 box(Vec3(0, 0, 0), Vec3(w, h, 0));
    // Positions stay template pixels (the passes convert them at the frame's ratio); texture
    // coordinates follow the input canvas.
    const auto appendVertex = [offset, ew, eh](std::vector<float>& out, const Vec2& p, const Vec2& c) {
        out.insert(out.end(), {p.x, p.y, static_cast<float>((c.x + offset.x) / ew),
                               static_cast<float>(1.0 - (c.y + offset.y) / eh)});
    };
    mSourceVertices.clear();
    for (const Vec2& c : corners) appendVertex(mSourceVertices, c, c);
    const double skew = std::tan(mCurrent.skew * kDegrees);
    mReflectionVertices.clear();
    for (const Vec2& c : corners) {
        const Vec2 v = c - floor;
        Vec2 m = c + (v.project(dx) - v) * 2.0f;
        const Vec2 q = m - floor;
        const auto along = static_cast<float>((q - q.project(dx)).length() * skew);
        m = m + dx * (along * (q.dot(dy) > 0.0f ? -1.0f : 1.0f));
        box.expandByPoint(Vec3(m.x, m.y, 0));
        appendVertex(mReflectionVertices, m, c);
    }
    const auto round = [](float value) { return static_cast<float>(std::round(value)); };
    mBounds = Rect(round(box.min.x), round(box.min.y), round(box.max.x - box.min.x), round(box.max.y - box.min.y));
    if (blurOn()) {
        const float margin = mDepth * mCurrent.blurAmount / 100.0f * 2.0f;
        mBounds = Rect(mBounds.x - margin, mBounds.y - margin, mBounds.width + 2 * margin, mBounds.height + 2 * margin);
    }
    mStale = false;
    mCanvas = canvas;
}

void Reflect::prepareForFrame(const TimeUnit& time) {
    if (parent() != nullptr) willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
    RenderEffect::prepareForFrame(time);
}

void Reflect::unprepare() {
    RenderEffect::unprepare();
    mPasses->release();
}

void Reflect::drawSelf(GLTexture texture, const TimeUnit&) {
    RenderLayer* layer = parent();
    if (layer == nullptr) return;
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    if (layer->isCollapse() || layer->isAdjustmentLayer()) {
        mBounds = Rect(0, 0, static_cast<float>(data.extendedSize.x), static_cast<float>(data.extendedSize.y));
    }
    ReflectPasses::Frame frame;
    frame.target = EffectPassSize::of(this);
    frame.ratio = convertByResolutionRatio(1.0f);
    // The canvas the record holds: the whole one grown, or the part of it the chain asked for.
    const Vec2 origin = convert(*this, Vec2(-data.offset.x, -data.offset.y));
    frame.box = Vec4(origin.x, origin.y, static_cast<float>(frame.target.x), static_cast<float>(frame.target.y));
    frame.regionSize = frame.target;
    const Rect drawn(-data.offset.x, -data.offset.y, static_cast<float>(data.extendedSize.x),
                     static_cast<float>(data.extendedSize.y));
    if (blurOn() && !(drawn == mWhole)) {
        // A part: the blur reads the reflection around it, as far as it reaches within the whole
        // canvas, where the whole drawing would have read it.
        const int margin = static_cast<int>(std::ceil(blurReach(drawn) * frame.ratio)) + 4;
        const Vec2 whole = convert(*this, Vec2(mWhole.x, mWhole.y));
        const Vec2 wholeSize = convert(*this, Vec2(mWhole.width, mWhole.height));
        const int wx = static_cast<int>(std::lround(whole.x - origin.x));
        const int wy = static_cast<int>(std::lround(whole.y - origin.y));
        const int left = std::min(0, std::max(-margin, wx)), top = std::min(0, std::max(-margin, wy));
        const int right =
            std::max(frame.target.x, std::min(frame.target.x + margin, wx + static_cast<int>(wholeSize.x)));
        const int bottom =
            std::max(frame.target.y, std::min(frame.target.y + margin, wy + static_cast<int>(wholeSize.y)));
        frame.regionCorner = Vec2i(left, top);
        frame.regionSize = Vec2i(right - left, bottom - top);
    }
    frame.floor = convert(*this, mCurrent.floorPosition);
    frame.sourceSize = convert(*this, Vec2(static_cast<float>(mSourceSize.x), static_cast<float>(mSourceSize.y)));
    frame.depth = convertByResolutionRatio(mDepth);
    mPasses->draw(manager(), texture, mCurrent, frame, mReflectionVertices, mSourceVertices);
}

}  // namespace Orrin::Core
