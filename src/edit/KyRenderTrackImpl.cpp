#include "edit/KyRenderTrackImpl.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderComp.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "foundation/Unique.h"
#include "foundation/math/Vec3.h"

namespace KyEdit {

using Orrin::Core::TimeUnit;
using Orrin::Core::Vec2;
using Orrin::Core::Vec3;

namespace {
constexpr float kTransformThreshold = 0.001f;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

KyRenderTrackImpl::KyRenderTrackImpl(KyCompositeImpl* composite, KyWYTrackType type)
    : Orrin::Core::RenderAVLayer(composite->renderComp()),
      mType(type),
      mOwnerComposite(composite),
      mPosition(static_cast<float>(composite->width()) * 0.5f, static_cast<float>(composite->height()) * 0.5f),
      mId("track_" + Orrin::Core::Unique::GenerateID()) {}

KyRenderTrackImpl::~KyRenderTrackImpl() {
    if (avSource() != nullptr) setAVSource(nullptr);
}

KyWYComposite* KyRenderTrackImpl::composite() const { return mOwnerComposite; }

KyEditManagerInternal* KyRenderTrackImpl::editManager() const { return mOwnerComposite->internalEditManager(); }

double KyRenderTrackImpl::layerRate() const {
    Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
    return comp != nullptr ? comp->frameRate() : static_cast<double>(mOwnerComposite->fps());
}

TimeUnit KyRenderTrackImpl::timeAt(double seconds) const { return TimeUnit(seconds, layerRate()); }

double KyRenderTrackImpl::speedTimeToLocal(double t) const {
    const double avg = averageSpeed();
    return avg == 1.0 ? t : t * avg;
}

double KyRenderTrackImpl::localTimeToSpeed(double t) const {
    const double avg = averageSpeed();
    return avg == 1.0 ? t : t / avg;
}

// ---- time line: offsets and durations are given in track time and kept in source time ----

void KyRenderTrackImpl::setStartTime(double seconds) {
    mStartTime = seconds;
    setLayerStartTime(timeAt(seconds));
    setLayerInPoint(timeAt(seconds + localTimeToSpeed(mOffsetInSource)));
}

void KyRenderTrackImpl::setOffsetTime(double seconds) {
    mOffsetInSource = speedTimeToLocal(seconds);
    setLayerInPoint(timeAt(layerStartTime().seconds() + seconds));
}

void KyRenderTrackImpl::setDuration(double seconds) {
    mDurationInSource = speedTimeToLocal(seconds);
    setLayerDuration(timeAt(seconds));
}

void KyRenderTrackImpl::moveToTime(double seconds) {
    mStartTime = seconds - localTimeToSpeed(mOffsetInSource);
    setLayerStartTime(timeAt(mStartTime));
    setLayerInPoint(timeAt(seconds));
}

double KyRenderTrackImpl::trackStartTime() const { return layerStartTime().seconds(); }

double KyRenderTrackImpl::trackDisplayTime() const { return layerInPoint().seconds(); }

double KyRenderTrackImpl::trackDuration() const { return layerDuration().seconds(); }

bool KyRenderTrackImpl::visibleAtTime(double seconds) const {
    return visibleAt(TimeUnit(seconds, static_cast<double>(mOwnerComposite->fps())));
}

void KyRenderTrackImpl::setLayerStartTime(const TimeUnit& t) {
    RenderAVLayer::setLayerStartTime(t);
    updateTimeLine();
}

void KyRenderTrackImpl::setLayerInPoint(const TimeUnit& t) {
    RenderAVLayer::setLayerInPoint(t);
    updateTimeLine();
}

void KyRenderTrackImpl::setLayerDuration(const TimeUnit& t) {
    RenderAVLayer::setLayerDuration(t);
    updateTimeLine();
}

// ---- placement ----

KyWYAffine KyRenderTrackImpl::trackTransform() const {
    const double r = mRotation * kPi / 180.0;
    const auto cs = static_cast<float>(std::cos(r));
    const auto sn = static_cast<float>(std::sin(r));
    KyWYAffine m;
    m.a = cs * mScale.x;
    m.b = sn * mScale.x;
    m.c = -sn * mScale.y;
    m.d = cs * mScale.y;
    m.tx = mPosition.x;
    m.ty = mPosition.y;
    return m;
}

void KyRenderTrackImpl::setTrackOpacity(float opacity) {
    if (std::fabs(opacity - mOpacity) <= kTransformThreshold) return;
    mOpacity = opacity;
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackPosition(float x, float y) {
    if (std::fabs(x - mPosition.x) <= kTransformThreshold && std::fabs(y - mPosition.y) <= kTransformThreshold) return;
    mPosition = Vec2(x, y);
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackScale(float x, float y) {
    if (std::fabs(x - mScale.x) <= kTransformThreshold && std::fabs(y - mScale.y) <= kTransformThreshold) return;
    mScale = Vec2(x, y);
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackRotation(float degrees) {
    if (std::fabs(degrees - mRotation) <= kTransformThreshold) return;
    mRotation = degrees;
    mTransformDirty = true;
}

// Column lengths give the scales; a mirroring map (negative determinant) takes it on x.
void KyRenderTrackImpl::setTrackTransform(KyWYAffine t) {
    float sx = std::hypot(t.a, t.b);
    const float sy = std::hypot(t.c, t.d);
    if (t.a * t.d - t.b * t.c < 0.0f) sx = -sx;
    mPosition = Vec2(t.tx, t.ty);
    mScale = Vec2(sx, sy);
    mRotation = sx != 0.0f ? static_cast<float>(std::atan2(t.b / sx, t.a / sx) * 180.0 / kPi) : 0.0f;
    mTransformDirty = true;
}

void KyRenderTrackImpl::fitToComposite(bool fill, int margin) {
    Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
    const auto W = static_cast<float>(comp != nullptr ? comp->width(false) : mOwnerComposite->width());
    const auto H = static_cast<float>(comp != nullptr ? comp->height(false) : mOwnerComposite->height());
    const auto w = static_cast<float>(trackWidth());
    const auto h = static_cast<float>(trackHeight());
    mPosition = Vec2(W * 0.5f, H * 0.5f);
    mRotation = 0.0f;
    if (w > 0.0f && h > 0.0f) {
        const float fx = (W - 2.0f * static_cast<float>(margin)) / w;
        const float fy = (H - 2.0f * static_cast<float>(margin)) / h;
        const float s = fill ? std::max(fx, fy) : std::min(fx, fy);
        mScale = Vec2(s, s);
    }
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackVerticalFlip(bool flip) {
    mVerticalFlip = flip;
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackHorizontalFlip(bool flip) {
    mHorizontalFlip = flip;
    mTransformDirty = true;
}

Vec2 KyRenderTrackImpl::trackAnchorPoint() {
    return Vec2(static_cast<float>(trackWidth()) * 0.5f, static_cast<float>(trackHeight()) * 0.5f);
}

bool KyRenderTrackImpl::trackHitTest(float x, float y) { return hitTestAround(x, y, trackAnchorPoint()); }

bool KyRenderTrackImpl::hitTestAround(float x, float y, Vec2 p) {
    if (!visibleAtCurrentTime()) return false;
    const auto w = static_cast<float>(trackWidth());
    const auto h = static_cast<float>(trackHeight());
    const KyWYAffine m = trackTransform();
    const float cx[4] = {-p.x, w - p.x, w - p.x, -p.x};
    const float cy[4] = {-p.y, -p.y, h - p.y, h - p.y};
    float px[4];
    float py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = m.a * cx[i] + m.c * cy[i] + m.tx;
        py[i] = m.b * cx[i] + m.d * cy[i] + m.ty;
    }
    bool inside = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) {
            inside = !inside;
        }
    }
    return inside;
}

// Flips mirror the content about its anchor, before the scale and rotation place it.
void KyRenderTrackImpl::updateTrackTransformToLayer() {
    if (!mTransformDirty) return;
    const Vec2 anchor = trackAnchorPoint();
    const float fx = mHorizontalFlip ? -1.0f : 1.0f;
    const float fy = mVerticalFlip ? -1.0f : 1.0f;
    setTransformAtTime(Vec3(anchor.x, anchor.y, 0.0f), Vec3(mPosition.x, mPosition.y, 0.0f),
                       Vec3(0.0f, 0.0f, mRotation), Vec3(mScale.x * fx, mScale.y * fy, 1.0f), 0);
    setAlphaAtTime(mOpacity, 0);
    mTransformDirty = false;
}

void KyRenderTrackImpl::preparePropertyForFrame(const TimeUnit&) { updateTrackTransformToLayer(); }

// ---- document ----

void KyRenderTrackImpl::toJson(KyJsonWriter& writer) {
    writer.Key("type");
    writer.Int(mType);
    writer.Key("base");
    writer.StartObject();
    writer.Key("id");
    writer.String(mId);
    writer.Key("enable");
    writer.Bool(enabled());
    writer.Key("loop");
    writer.Bool(loop());
    writer.Key("t_sta");
    KyUtilTools::writeNumber(writer, mStartTime);
    writer.Key("t_off");
    KyUtilTools::writeNumber(writer, mOffsetInSource);
    writer.Key("t_dur");
    KyUtilTools::writeNumber(writer, mDurationInSource);
    writer.Key("h_flip");
    writer.Bool(mHorizontalFlip);
    writer.Key("v_flip");
    writer.Bool(mVerticalFlip);
    writer.Key("mat");
    writer.StartArray();
    for (float v : {mPosition.x, mPosition.y, mScale.x, mScale.y, mRotation, mOpacity}) {
        KyUtilTools::writeNumber(writer, static_cast<double>(v));
    }
    writer.EndArray();
    KyUtilTools::extraDataToJson(fields(), writer);
    // One slot per keyframed property (opacity, position, scale, rotation); none is keyframed here.
    writer.Key("keyframe");
    writer.StartArray();
    for (int i = 0; i < 4; ++i) writer.Null();
    writer.EndArray();
    writer.EndObject();
}

void KyRenderTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    auto type = json.FindMember("type");
    if (type != json.MemberEnd() && type->value.IsInt()) mType = static_cast<KyWYTrackType>(type->value.GetInt());
    auto base = json.FindMember("base");
    if (base == json.MemberEnd() || !base->value.IsObject()) return;
    KyEditManagerInternal* session = editManager();
    for (const auto& m : base->value.GetObject()) {
        const std::string name = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (name == "id" && v.IsString()) {
            if (!session->jsonLoadAttr().keepIds) mId = v.GetString();
        } else if (name == "enable" && v.IsBool()) {
            setEnable(v.GetBool());
        } else if (name == "loop" && v.IsBool()) {
            setLoop(v.GetBool());
        } else if (name == "t_sta" && v.IsNumber()) {
            setStartTime(v.GetDouble());
        } else if (name == "t_off" && v.IsNumber()) {
            setOffsetTime(v.GetDouble());
        } else if (name == "t_dur" && v.IsNumber()) {
            setDuration(v.GetDouble());
        } else if (name == "h_flip" && v.IsBool()) {
            setTrackHorizontalFlip(v.GetBool());
        } else if (name == "v_flip" && v.IsBool()) {
            setTrackVerticalFlip(v.GetBool());
        } else if (name == "mat" && v.IsArray() && v.Size() >= 6) {
            float mat[6];
            bool numbers = true;
            for (rapidjson::SizeType i = 0; i < 6; ++i) {
                numbers = numbers && v[i].IsNumber();
                mat[i] = numbers ? static_cast<float>(v[i].GetDouble()) : 0.0f;
            }
            if (!numbers) continue;  // a malformed placement keeps the present one
            const KyEditManagerInternal::KyJsonLoadAttr& saved = session->jsonLoadAttr();
            Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
            const bool rescale = mOwnerComposite->needRescale() && comp != nullptr && saved.savedWidth > 0 &&
                                 saved.savedHeight > 0 &&
                                 (comp->width(false) != saved.savedWidth || comp->height(false) != saved.savedHeight);
            if (rescale) {
                const float W = static_cast<float>(mOwnerComposite->width());
                const float H = static_cast<float>(mOwnerComposite->height());
                const float r = W / static_cast<float>(saved.savedWidth);
                setTrackPosition(mat[0] / static_cast<float>(saved.savedWidth) * W,
                                 mat[1] / static_cast<float>(saved.savedHeight) * H);
                setTrackScale(mat[2] * r, mat[3] * r);
            } else {
                setTrackPosition(mat[0], mat[1]);
                setTrackScale(mat[2], mat[3]);
            }
            setTrackRotation(mat[4]);
            setTrackOpacity(mat[5]);
        }
    }
    KyUtilTools::jsonToExtraData(base->value, fields());
}

void KyRenderTrackImpl::addToCompToRendering(Orrin::Core::RenderComp* comp) {
    comp->addLayer(this, false, Orrin::Core::LayerGroupTypeTemplate);
}

void KyRenderTrackImpl::removeFromRenderComp(Orrin::Core::RenderComp* comp) { comp->removeLayer(this); }

}  // namespace KyEdit
