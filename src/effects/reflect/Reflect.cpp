#include "effects/reflect/Reflect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "effects/geometry/ProjectiveWarpPass.h"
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
    return ProjectiveWarpPass::growToBounds(data, *this, mBounds.x, mBounds.y, mBounds.width, mBounds.height);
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
    const auto appendVertex = [this, offset, ew, eh](std::vector<float>& out, const Vec2& position, const Vec2& c) {
        const Vec2 p = convert(*this, position);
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
    const Vec2 origin = convert(*this, Vec2(mBounds.x, mBounds.y));
    const Vec2 extent = convert(*this, Vec2(mBounds.width, mBounds.height));
    frame.box = Vec4(origin.x, origin.y, extent.x, extent.y);
    frame.floor = convert(*this, mCurrent.floorPosition);
    frame.sourceSize = convert(*this, Vec2(static_cast<float>(mSourceSize.x), static_cast<float>(mSourceSize.y)));
    frame.depth = convertByResolutionRatio(mDepth);
    mPasses->draw(manager(), texture, mCurrent, frame, mReflectionVertices, mSourceVertices);
}

}  // namespace Orrin::Core
