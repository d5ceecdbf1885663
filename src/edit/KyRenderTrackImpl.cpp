/*
 * Keeps one track of a composite as a render layer: its time line, its placement, its effect
 * stages and its transition. Offsets and lengths arrive in track time and are stored in source
 * time, with the average speed as the factor between them. For a frame, preparePropertyForFrame
 * applies the keyframes, steps the track animation, sends the source picture through the effect
 * stages and finally writes the placement to the layer. Placement setters change stored values and
 * mark them dirty; the layer sees them on the next frame. The stage slots and the transition
 * pointer are shared under mEffectsMutex, while textures and scratch compositions belong to the GL
 * thread. The same values are written to and read from the project document.
 */
#include "edit/KyRenderTrackImpl.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderComp.h"
#include "comp/RenderNullLayer.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyTransitionPackage.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyAnimationManager.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyFilterManager.h"
#include "edit/effect/KyGenericEffectManager.h"
#include "edit/effect/KyTrackAnimationManager.h"
#include "edit/effect/KyTrackEffectStage.h"
#include "edit/effect/KyTransitionEffectImpl.h"
#include "edit/effect/KyVideoEffectManager.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/math/Vec3.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace KyEdit {

using Orrin::Core::TimeUnit;
using Orrin::Core::Vec2;
using Orrin::Core::Vec3;

namespace {
constexpr double kPi = 3.14159265358979323846;

// An add of a template effect: the made effect takes the duration; -1 when the manager made none.
template <class Effect>
Effect* addedWithDuration(Effect* effect, double duration, KyWY_ERROR_CODE* error) {
    if (effect == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    effect->setDuration(duration);
    KySetError(error, KyWY_ERROR_SUCCESS);
    return effect;
}

// A copy of a template effect: -201 when the manager refused it.
template <class Effect>
Effect* copiedEffect(Effect* copy, KyWY_ERROR_CODE* error) {
    KySetError(error, copy != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return copy;
}

// A text track refuses copies of picture effects with -301.
bool refusedOnText(KyWYTrackType type, KyWY_ERROR_CODE* error) {
    if (type != KyWYTrackTypeText) return false;
    KySetError(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
    return true;
}
}  // namespace

// A new track sits with its anchor at the centre of the composite, so a 1080 by 1920 composite
// gives position (540, 960).
KyRenderTrackImpl::KyRenderTrackImpl(KyCompositeImpl* composite, KyWYTrackType type)
    : Orrin::Core::RenderAVLayer(composite->renderComp()),
      mType(type),
      mOwnerComposite(composite),
      mPosition(static_cast<float>(composite->width()) * 0.5f, static_cast<float>(composite->height()) * 0.5f),
      mId("track_" + Orrin::Core::Unique::GenerateID()) {}

// Copies type, placement, flags, times and keyframes, but gives the copy an id of its own. Effects
// are not taken over here; copyEffectsFrom does that as a separate step, and the transition is in
// neither.
KyRenderTrackImpl::KyRenderTrackImpl(KyCompositeImpl* composite, const KyRenderTrackImpl* source)
    : Orrin::Core::RenderAVLayer(composite->renderComp()),
      mType(source->trackType()),
      mOwnerComposite(composite),
      mPosition(source->mPosition),
      mScale(source->mScale),
      mRotation(source->mRotation),
      mOpacity(source->mOpacity),
      mVerticalFlip(source->mVerticalFlip),
      mHorizontalFlip(source->mHorizontalFlip),
      mTransformDirty(source->mTransformDirty),
      mId("track_" + Orrin::Core::Unique::GenerateID()),
      mIsLooping(source->mIsLooping),
      mIsEnabled(source->mIsEnabled),
      mKeyframes(std::make_unique<KyTrackKeyframes>(this, *source->mKeyframes)) {
    // The stored values pass through as they are: the copy's own speed re-times them.
    setStartTime(source->mStartTime);
    // The start has to be set before this call, because setOffsetTime places the in point relative
    // to the layer's current start time.
    setOffsetTime(source->mOffsetInSource);
    setDuration(source->mDurationInSource);
}

// The order matters: the layer lets go of its source first, then the stages and the transition go,
// then the scratch objects those stages drew with, and the track animation last, after its two
// layers have left the parent composition.
KyRenderTrackImpl::~KyRenderTrackImpl() {
    // The layer may be showing the chain's own texture source, which releaseScratchNow removes
    // further down, so it is detached before that.
    if (avSource() != nullptr) setAVSource(nullptr);
    mStages[kGenericStage].reset();
    mStages[kAnimationStage].reset();
    mTransition.reset();
    // Their layers lie in the effect composition, which goes next.
    mStages[kFilterStage].reset();
    mStages[kVideoEffectStage].reset();
    releaseScratchNow();
    // The two helper layers come from the manager, so they are taken out of the parent composition
    // while the manager still exists. Resetting the stage first would leave nothing to ask for
    // them.
    if (KyTrackAnimationManager* animations = existingTrackAnimationManager()) {
        if (Orrin::Core::RenderComp* comp = parentComp()) {
            comp->removeLayer(animations->parentLayer());
            comp->removeLayer(animations->animateLayer());
        }
        mStages[kTrackAnimationStage].reset();
    }
}

KyWYComposite* KyRenderTrackImpl::composite() const { return mOwnerComposite; }

KyEditManagerInternal* KyRenderTrackImpl::editManager() const { return mOwnerComposite->internalEditManager(); }

// The render composition's own rate wins; the composite's fps stands in while there is no render
// composition.
double KyRenderTrackImpl::layerRate() const {
    Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
    return comp != nullptr ? comp->frameRate() : static_cast<double>(mOwnerComposite->fps());
}

TimeUnit KyRenderTrackImpl::timeAt(double seconds) const { return TimeUnit(seconds, layerRate()); }

// Track seconds times average speed give source seconds: at speed 2, 3 seconds on the time line
// use up 6 seconds of the source. localTimeToSpeed is the inverse.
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
    // The start is the moment at which source time 0 would lie on the time line, not the moment
    // the track appears; that is the in point set below.
    mStartTime = seconds;
    setLayerStartTime(timeAt(seconds));
    // The stored offset is source time, so it is converted first. With start 5, a stored offset of
    // 4 and speed 2, the in point is 5 + 2 = 7.
    setLayerInPoint(timeAt(seconds + localTimeToSpeed(mOffsetInSource)));
}

// Takes the offset in track time. At speed 2 an offset of 2 is stored as 4 source seconds, while
// the in point moves just 2 seconds past the layer's start.
void KyRenderTrackImpl::setOffsetTime(double seconds) {
    mOffsetInSource = speedTimeToLocal(seconds);
    setLayerInPoint(timeAt(layerStartTime().seconds() + seconds));
}

// The layer gets the length as it appears on the time line; the stored value is the length of
// source it consumes, so 3 seconds at speed 2 are stored as 6.
void KyRenderTrackImpl::setDuration(double seconds) {
    mDurationInSource = speedTimeToLocal(seconds);
    setLayerDuration(timeAt(seconds));
}

// Makes the track appear at the given time while showing the same part of the source: the offset
// stays and the start is worked back from it. With a stored offset of 4 at speed 2, moving to 10
// gives start 8 and in point 10.
void KyRenderTrackImpl::moveToTime(double seconds) {
    mStartTime = seconds - localTimeToSpeed(mOffsetInSource);
    setLayerStartTime(timeAt(mStartTime));
    setLayerInPoint(timeAt(seconds));
}

double KyRenderTrackImpl::trackStartTime() const { return layerStartTime().seconds(); }

// The display time is the in point, which lies after trackStartTime by the offset in track time.
double KyRenderTrackImpl::trackDisplayTime() const { return layerInPoint().seconds(); }

double KyRenderTrackImpl::trackDuration() const { return layerDuration().seconds(); }

// The time is built on the composite's fps here, not on layerRate as in timeAt.
bool KyRenderTrackImpl::visibleAtTime(double seconds) const {
    return visibleAt(TimeUnit(seconds, static_cast<double>(mOwnerComposite->fps())));
}

// The three layer time setters are overridden so that a change from any caller also reaches the
// effects. The base class stores the value first, so the updates that follow run with the new time
// already in place.
void KyRenderTrackImpl::setLayerStartTime(const TimeUnit& t) {
    RenderAVLayer::setLayerStartTime(t);
    updateTimeLine();
    updateTimeLineOfEffects();
}

void KyRenderTrackImpl::setLayerInPoint(const TimeUnit& t) {
    RenderAVLayer::setLayerInPoint(t);
    updateTimeLine();
    updateTimeLineOfEffects();
}

void KyRenderTrackImpl::setLayerDuration(const TimeUnit& t) {
    RenderAVLayer::setLayerDuration(t);
    updateTimeLine();
    updateTimeLineOfEffects();
}

// ---- placement ----

KyWYAffine KyRenderTrackImpl::trackTransform() const {
    // The matrix is rotation times scale, with the position as translation; flips and anchor are
    // left out, and callers that need the anchor subtract it first. For 90 degrees and scale (2,
    // 3) it gives a = 0, b = 2, c = -3, d = 0.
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
    // An unchanged value leaves the dirty flag alone, so setting the same value frame after frame
    // does not make the layer transform be written again.
    if (opacity == mOpacity) return;
    mOpacity = opacity;
    // Opacity shares the flag with the placement because, without a track animation,
    // updateTrackTransformToLayer writes the alpha together with the transform.
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackPosition(float x, float y) {
    if (x == mPosition.x && y == mPosition.y) return;
    mPosition = Vec2(x, y);
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackScale(float x, float y) {
    if (x == mScale.x && y == mScale.y) return;
    mScale = Vec2(x, y);
    mTransformDirty = true;
}

void KyRenderTrackImpl::setTrackRotation(float degrees) {
    if (degrees == mRotation) return;
    mRotation = degrees;
    mTransformDirty = true;
}

// Column lengths give the scales; a mirroring map (negative determinant) takes it on x.
void KyRenderTrackImpl::setTrackTransform(KyWYAffine t) {
    // Undoes trackTransform: the lengths of the two columns are the scales. With a = 0, b = 2, c =
    // -3, d = 0 it finds scale (2, 3) and 90 degrees. Shear cannot be stored, so the direction of
    // the second column is dropped, and the flip flags stay as they are.
    float sx = std::hypot(t.a, t.b);
    const float sy = std::hypot(t.c, t.d);
    // Lengths are never negative, so a mirror has to be put back by sign. A map with a = 1 and d =
    // -1, mirrored on y, is stored as scale (-1, 1) with a half turn, which places the picture
    // identically.
    if (t.a * t.d - t.b * t.c < 0.0f) sx = -sx;
    mPosition = Vec2(t.tx, t.ty);
    mScale = Vec2(sx, sy);
    // Dividing by the signed scale removes the mirror before the angle is taken. A first column of
    // zero length has no direction, so the rotation is then 0 rather than the result of a division
    // by zero.
    mRotation = sx != 0.0f ? static_cast<float>(std::atan2(t.b / sx, t.a / sx) * 180.0 / kPi) : 0.0f;
    mTransformDirty = true;
}

// Centres the track, clears its rotation and picks one scale for both axes; flips are kept.
// Without fill the whole picture lies inside the margins, with fill it covers the area between
// them and may reach beyond.
void KyRenderTrackImpl::fitToComposite(bool fill, int margin) {
    Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
    const auto W = static_cast<float>(comp != nullptr ? comp->width(false) : mOwnerComposite->width());
    const auto H = static_cast<float>(comp != nullptr ? comp->height(false) : mOwnerComposite->height());
    const auto w = static_cast<float>(trackWidth());
    const auto h = static_cast<float>(trackHeight());
    mPosition = Vec2(W * 0.5f, H * 0.5f);
    mRotation = 0.0f;
    // A track whose size is not known yet keeps its present scale, as dividing by its size would
    // be meaningless; it is still centred.
    if (w > 0.0f && h > 0.0f) {
        const float fx = (W - 2.0f * static_cast<float>(margin)) / w;
        const float fy = (H - 2.0f * static_cast<float>(margin)) / h;
        // For a 1920 by 1080 track in a 1080 by 1920 composite without margin, fx is 0.5625 and fy
        // about 1.78: fitting takes 0.5625 and leaves bars, filling takes 1.78 and cuts the sides.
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

// The anchor is the centre of the picture in the track's own pixels. It is the point that lands on
// the track position and about which scale, rotation and flips work, so it moves whenever the
// track size changes.
Vec2 KyRenderTrackImpl::trackAnchorPoint() {
    return Vec2(static_cast<float>(trackWidth()) * 0.5f, static_cast<float>(trackHeight()) * 0.5f);
}

bool KyRenderTrackImpl::trackHitTest(float x, float y) { return hitTestAround(x, y, trackAnchorPoint()); }

bool KyRenderTrackImpl::hitTestAround(float x, float y, Vec2 p) {
    // A track that is not on screen at the current time cannot be hit, whatever its placement.
    if (!visibleAtCurrentTime()) return false;
    const auto w = static_cast<float>(trackWidth());
    const auto h = static_cast<float>(trackHeight());
    const KyWYAffine m = trackTransform();
    // The corners are taken relative to the anchor p, because trackTransform maps the anchor to
    // the track position. They run around the rectangle in order, which the edge loop below relies
    // on.
    const float cx[4] = {-p.x, w - p.x, w - p.x, -p.x};
    const float cy[4] = {-p.y, -p.y, h - p.y, h - p.y};
    float px[4];
    float py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = m.a * cx[i] + m.c * cy[i] + m.tx;
        py[i] = m.b * cx[i] + m.d * cy[i] + m.ty;
    }
    bool inside = false;
    // Even-odd test: it counts the edges crossed by a horizontal ray going right from the point,
    // and an odd count means inside. The index j trails i by one, so the first edge joins corner 3
    // to corner 0 and closes the outline.
    for (int i = 0, j = 3; i < 4; j = i++) {
        // The first condition holds just for edges whose ends lie on different sides of y. That
        // also keeps py[j] - py[i] from being zero in the division, so horizontal edges are
        // skipped.
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) {
            inside = !inside;
        }
    }
    return inside;
}

// Flips mirror the content about its anchor, before the scale and rotation place it.
void KyRenderTrackImpl::updateTrackTransformToLayer() {
    // There are two routes. With an active track animation the placement is split over three
    // linked layers; otherwise this layer carries all of it. Changing from one route to the other
    // forces a full rewrite, because the layer then holds values meant for the former route.
    KyTrackAnimationManager* animations = existingTrackAnimationManager();
    if (animations != nullptr && mTrackAnimationActive) {
        // The link is made once and remembered. The transform is marked dirty with it, since
        // position and scale must now move from this layer to the parent layer, or they would
        // apply twice.
        if (!mLinkedToAnimateLayer) {
            setLinkedLayerID(animations->animateLayer()->layerID());
            mTransformDirty = true;
            mLinkedToAnimateLayer = true;
        }
        if (mTransformDirty) {
            // parent layer (placement) -> animate layer (the animation's motion) -> this layer
            // (rotation, flips, anchor).
            const Vec2 anchor = trackAnchorPoint();
            const float fx = mHorizontalFlip ? -1.0f : 1.0f;
            const float fy = mVerticalFlip ? -1.0f : 1.0f;
            // The position is zero here and the scale holds just the flips, as the parent layer
            // supplies the placement. The rotation stays on this layer, so the picture is turned
            // before the animation moves it.
            setTransformAtTime(Vec3(anchor.x, anchor.y, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, mRotation),
                               Vec3(fx, fy, 1.0f), 0);
            Orrin::Core::RenderNullLayer* parent = animations->parentLayer();
            parent->setTransformAtTime(Vec3(0.0f, 0.0f, 0.0f), Vec3(mPosition.x, mPosition.y, 0.0f), Vec3(),
                                       Vec3(mScale.x, mScale.y, 1.0f), 0);
            mTransformDirty = false;
        }
        // The animation can change its alpha on any frame without the placement being dirty, so
        // the product is worked out outside the dirty check. A track opacity of 0.5 with an
        // animation alpha of 0.5 gives 0.25.
        const float alpha = mOpacity * animations->animateLayer()->transformManager().alpha(0);
        if (alpha != transformManager().alpha(0)) setAlphaAtTime(alpha, 0);
        return;
    }
    // The last frame went through an animation and this one does not. The link is cut, and the
    // dirty flag makes the code below restore position, scale and the plain opacity on this layer.
    if (mLinkedToAnimateLayer) {
        setLinkedLayerID("");
        mTransformDirty = true;
        mLinkedToAnimateLayer = false;
    }
    if (!mTransformDirty) return;
    const Vec2 anchor = trackAnchorPoint();
    const float fx = mHorizontalFlip ? -1.0f : 1.0f;
    const float fy = mVerticalFlip ? -1.0f : 1.0f;
    // Here the flips are folded into the scale, so a horizontal flip at scale 2 becomes -2 on x.
    // As the scale works about the anchor, the picture mirrors in place.
    setTransformAtTime(Vec3(anchor.x, anchor.y, 0.0f), Vec3(mPosition.x, mPosition.y, 0.0f),
                       Vec3(0.0f, 0.0f, mRotation), Vec3(mScale.x * fx, mScale.y * fy, 1.0f), 0);
    setAlphaAtTime(mOpacity, 0);
    mTransformDirty = false;
}

void KyRenderTrackImpl::preparePropertyForFrame(const TimeUnit& time) {
    // Keyframes and effects count from the layer's start, not from the in point. For a track
    // starting at 2 seconds, the frame at 3.5 seconds is 1.5 seconds in, passed to the keyframes
    // as 1500 milliseconds.
    const double local = time.seconds() - trackStartTime();
    // Keyframes come first, because the region and the transform worked out further down read the
    // placement of this frame.
    updateKeyframeData(static_cast<int64_t>(std::trunc(local * 1000.0)));
    const TimeUnit u(local, layerRate());
    // Whether this frame goes through a track animation: decided by this frame alone (a removed
    // animation leaves none), as everything that reads it below is.
    mTrackAnimationActive = false;
    if (KyTrackAnimationManager* animations = existingTrackAnimationManager()) {
        // The animation is drawn before its active state is read, and before the effect chain,
        // which asks through pictureGoesStraightToLayer whether an animation takes part.
        animations->draw(u);
        mTrackAnimationActive = animations->active();
    }
    if (mType != KyWYTrackTypeText) runEffectChain(time, u);
    // The transform is written last: the chain may find that the track size changed, which
    // releases the scratch objects and moves the anchor this step uses.
    updateTrackTransformToLayer();
}

// ---- document ----

void KyRenderTrackImpl::toJson(KyJsonWriter& writer) {
    // The type stands outside the "base" object and the rest inside it. loadTrackFromJson reads
    // the same names, so a key renamed here has to be renamed there too.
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
    // A reader sets the times at speed 1 and then re-times the track at its speed keeping the
    // display time, which ends at "t_sta" + "t_off" x (1 - 1 / speed). So a track with a speed
    // writes its display time less its source offset: read so, it starts where it started here,
    // and save -> load -> save gives the same text.
    const double speed = averageSpeed();
    // For example, a track shown at 10 with speed 2 and a stored offset of 4 has start 8, and 8 +
    // 2 - 4 = 6 is written. A reader at speed 1 places it at 6 + 4 = 10, and re-timing it at speed
    // 2 while keeping 10 gives start 8 again.
    KyUtilTools::writeNumber(
        writer, speed == 1.0 ? mStartTime : mStartTime + localTimeToSpeed(mOffsetInSource) - mOffsetInSource);
    writer.Key("t_off");
    // Offset and length are written in source time, as stored. They therefore do not depend on the
    // speed, which a reader applies later.
    KyUtilTools::writeNumber(writer, mOffsetInSource);
    writer.Key("t_dur");
    KyUtilTools::writeNumber(writer, mDurationInSource);
    writer.Key("h_flip");
    writer.Bool(mHorizontalFlip);
    writer.Key("v_flip");
    writer.Bool(mVerticalFlip);
    writer.Key("mat");
    writer.StartArray();
    // A property with keyframes is saved at its earliest keyframe, not at the frame drawn last.
    Vec2 position = mPosition;
    Vec2 scale = mScale;
    float rotation = mRotation;
    float opacity = mOpacity;
    // A property for which the keyframes return no value of the expected kind keeps the track's
    // own stored value; the same holds for the three properties below.
    if (const KyWYVariant v = mKeyframes->savedValue(KyWYKeyframeTypePosition); v.isVec2()) {
        position = Vec2(v.getVec2().x, v.getVec2().y);
    }
    if (const KyWYVariant v = mKeyframes->savedValue(KyWYKeyframeTypeScale); v.isVec2()) {
        scale = Vec2(v.getVec2().x, v.getVec2().y);
    }
    if (const KyWYVariant v = mKeyframes->savedValue(KyWYKeyframeTypeRotation); v.isNumber()) rotation = v.getFloat();
    if (const KyWYVariant v = mKeyframes->savedValue(KyWYKeyframeTypeOpacity); v.isNumber()) opacity = v.getFloat();
    // The order of the six numbers is the format: position x and y, scale x and y, rotation in
    // degrees, opacity. loadTrackFromJson picks them by index, so the order must not change on one
    // side alone.
    for (float v : {position.x, position.y, scale.x, scale.y, rotation, opacity}) {
        KyUtilTools::writeNumber(writer, v);
    }
    writer.EndArray();
    KyUtilTools::extraDataToJson(fields(), writer);
    effectsToJson(writer);
    mKeyframes->toJson(writer);
    writer.EndObject();
}

void KyRenderTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    // Anything but an object leaves the track as it was constructed.
    if (!json.IsObject()) return;
    auto type = json.FindMember("type");
    // Without a usable integer the type given to the constructor stays. It is read before the
    // effects, because adding and drawing them depends on whether this is a text track.
    if (int kind = 0; type != json.MemberEnd() && Orrin::Core::JsonUtil::toInt(type->value, kind, "type")) {
        mType = static_cast<KyWYTrackType>(kind);
    }
    auto base = json.FindMember("base");
    if (base == json.MemberEnd() || !base->value.IsObject()) {
        // Its id, place and length are in "base": without it the track is loaded with defaults.
        WYLogWarn(
            "a track of type %d has no \"base\" object: it is loaded with a new id %s, at 0 and with default "
            "settings",
            static_cast<int>(mType), mId.c_str());
        return;
    }
    KyEditManagerInternal* session = editManager();
    // Members are handled in document order, and a missing one leaves its setting alone. A value
    // of the wrong kind fails its branch's check, so the setting keeps its present value and
    // loading goes on.
    for (const auto& m : base->value.GetObject()) {
        const std::string name = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (name == "id" && v.IsString()) {
            // With keepIds set, the track keeps the id it was made with and the one in the
            // document is ignored; otherwise the document's id replaces it.
            if (!session->jsonLoadAttr().keepIds) mId = v.GetString();
        } else if (name == "enable" && Orrin::Core::JsonUtil::isBool(v, "enable")) {
            setEnable(v.GetBool());
        } else if (name == "loop" && Orrin::Core::JsonUtil::isBool(v, "loop")) {
            setLoop(v.GetBool());
        } else if (name == "t_sta" && Orrin::Core::JsonUtil::isNumber(v, "t_sta")) {
            // Start and offset may come in either order. setStartTime works the in point out again
            // from the stored offset, and setOffsetTime from the present start, so start 6 and
            // offset 4 end at in point 10 both ways at speed 1.
            setStartTime(v.GetDouble());
        } else if (name == "t_off" && Orrin::Core::JsonUtil::isNumber(v, "t_off")) {
            setOffsetTime(v.GetDouble());
        } else if (name == "t_dur" && Orrin::Core::JsonUtil::isNumber(v, "t_dur")) {
            setDuration(v.GetDouble());
        } else if (name == "h_flip" && Orrin::Core::JsonUtil::isBool(v, "h_flip")) {
            setTrackHorizontalFlip(v.GetBool());
        } else if (name == "v_flip" && Orrin::Core::JsonUtil::isBool(v, "v_flip")) {
            // More than six entries are accepted and the extra ones ignored; fewer, or something
            // that is not an array, end in the warning branch below.
            setTrackVerticalFlip(v.GetBool());
        } else if (name == "mat" && v.IsArray() && v.Size() >= 6) {
            float mat[6];
            bool numbers = true;
            for (rapidjson::SizeType i = 0; i < 6; ++i) {
                // After the first entry that is not a number the rest are not checked and are
                // filled with zero. Those zeros are not applied, as the placement is skipped as a
                // whole.
                numbers = numbers && Orrin::Core::JsonUtil::isNumber(v[i], "mat");
                mat[i] = numbers ? static_cast<float>(v[i].GetDouble()) : 0.0f;
            }
            if (!numbers) continue;  // a malformed placement keeps the present one
            float sx = 1.0f;
            float sy = 1.0f;
            float r = 1.0f;
            // Position is scaled per axis so the track keeps its relative place, while both scales
            // take the single factor r so the picture is not stretched. Rotation and opacity do
            // not depend on the size.
            if (documentRescale(sx, sy, r)) {
                setTrackPosition(mat[0] * sx, mat[1] * sy);
                setTrackScale(mat[2] * r, mat[3] * r);
            } else {
                setTrackPosition(mat[0], mat[1]);
                setTrackScale(mat[2], mat[3]);
            }
            setTrackRotation(mat[4]);
            setTrackOpacity(mat[5]);
        } else if (name == "mat") {
            Orrin::Core::JsonUtil::warnRefused(v, "mat", "not six numbers", "an array of six numbers");
        } else if (name == "keyframe" && v.IsArray()) {
            float sx = 1.0f;
            float sy = 1.0f;
            float r = 1.0f;
            // Keyframes receive the same factors as the static placement; otherwise an animated
            // track would jump back to coordinates of the saved size.
            const bool rescale = documentRescale(sx, sy, r);
            mKeyframes->loadFromJson(v, rescale, sx, sy, r);
        }
    }
    KyUtilTools::jsonToExtraData(base->value, fields());
    // Effects are loaded in a second pass, after the id, times and placement of the track, so
    // where they stand among the members of "base" makes no difference.
    loadEffectsFromJson(base->value);
}

// Gives the factors from the saved canvas to the present one, or returns false and leaves the
// arguments untouched when the composite wants no rescale, the saved size is unknown or the sizes
// agree.
bool KyRenderTrackImpl::documentRescale(float& sx, float& sy, float& r) const {
    const KyEditManagerInternal::KyJsonLoadAttr& saved = editManager()->jsonLoadAttr();
    Orrin::Core::RenderComp* comp = mOwnerComposite->renderComp();
    if (!mOwnerComposite->needRescale() || comp == nullptr || saved.savedWidth <= 0 || saved.savedHeight <= 0 ||
        (comp->width(false) == saved.savedWidth && comp->height(false) == saved.savedHeight)) {
        return false;
    }
    const auto W = static_cast<float>(mOwnerComposite->width());
    const auto H = static_cast<float>(mOwnerComposite->height());
    // A project saved at 1080 by 1920 and loaded at 540 by 1920 gives sx 0.5 and sy 1. The common
    // factor r follows the width, here 0.5.
    sx = W / static_cast<float>(saved.savedWidth);
    sy = H / static_cast<float>(saved.savedHeight);
    r = sx;
    return true;
}

// The helper layers of the track animation must lie in the composition together with the track,
// since the track is linked to the animate layer by its id. They are added just when there is an
// animation to use them.
void KyRenderTrackImpl::addToCompToRendering(Orrin::Core::RenderComp* comp) {
    comp->addLayer(this, false, Orrin::Core::LayerGroupTypeTemplate);
    if (numTrackAnimationEffects() > 0) {
        // No null check is needed: a count above zero can come just from an existing manager.
        KyTrackAnimationManager* animations = existingTrackAnimationManager();
        comp->addLayer(animations->parentLayer(), false, Orrin::Core::LayerGroupTypeTemplate);
        comp->addLayer(animations->animateLayer(), false, Orrin::Core::LayerGroupTypeTemplate);
    }
}

void KyRenderTrackImpl::removeFromRenderComp(Orrin::Core::RenderComp* comp) {
    comp->removeLayer(this);
    if (numTrackAnimationEffects() > 0) {
        KyTrackAnimationManager* animations = existingTrackAnimationManager();
        comp->removeLayer(animations->parentLayer());
        comp->removeLayer(animations->animateLayer());
    }
}

// ---- effects ----

bool KyRenderTrackImpl::madeWithDuration(KyBaseEffectImpl* effect, double duration, KyWY_ERROR_CODE* error) {
    // Works on the base class and returns a flag, so the caller keeps its own typed pointer and
    // returns it as the public effect type.
    if (effect == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return false;
    }
    effect->setDuration(duration);
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

bool KyRenderTrackImpl::checkEffectResource(const KyWYResource& resource, int32_t requiredType, bool allowedOnText,
                                            KyWY_ERROR_CODE* error) const {
    // The resource is judged before the track type, so an unsuitable resource on a text track is
    // reported as such and not as an effect that is not allowed.
    if (!KyBaseEffectImpl::checkResource(resource, requiredType, error)) return false;
    if (!allowedOnText && mType == KyWYTrackTypeText) {
        KySetError(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
        return false;
    }
    return true;
}

template <class Manager>
Manager* KyRenderTrackImpl::stageManager(Stage slot, bool make) {
    // The lock covers finding and making the manager, so two threads asking at once get the same
    // one. It is released on return and does not protect what the manager holds.
    std::lock_guard<std::mutex> lock(mEffectsMutex);
    std::unique_ptr<KyTrackEffectStage>& held = mStages[slot];
    // The manager is built with the lock held, and std::mutex is not recursive: a manager
    // constructor must not ask the track for its stages or its transition, or the thread would
    // block on itself.
    if (make && !held) held = std::make_unique<Manager>(this);
    // The cast is unchecked and correct just because a slot is filled with one class. An accessor
    // that names a slot with another manager type would break it.
    return static_cast<Manager*>(held.get());
}

// Takes the pointers under the lock and lets the caller work on them without it, so stages may
// call back into the track while they draw. Empty slots are null, and the array keeps the slot
// order that the chain follows.
KyRenderTrackImpl::Stages KyRenderTrackImpl::existingStages() const {
    Stages stages{};
    std::lock_guard<std::mutex> lock(mEffectsMutex);
    for (size_t s = 0; s < kStageCount; ++s) stages[s] = mStages[s].get();
    return stages;
}

// This accessor and the four like it make the manager on first use. Code that merely looks should
// use the existing variants, so a track without effects keeps its slots empty.
KyGenericEffectManager* KyRenderTrackImpl::genericEffectManager() {
    return stageManager<KyGenericEffectManager>(kGenericStage, true);
}

KyTrackAnimationManager* KyRenderTrackImpl::trackAnimationManager() {
    return stageManager<KyTrackAnimationManager>(kTrackAnimationStage, true);
}

KyFilterManager* KyRenderTrackImpl::filterManager() { return stageManager<KyFilterManager>(kFilterStage, true); }

KyVideoEffectManager* KyRenderTrackImpl::videoEffectManager() {
    return stageManager<KyVideoEffectManager>(kVideoEffectStage, true);
}

KyAnimationManager* KyRenderTrackImpl::animationManager() {
    return stageManager<KyAnimationManager>(kAnimationStage, true);
}

// The lookups never make a manager, so they may run on a const track.
KyFilterManager* KyRenderTrackImpl::existingFilterManager() const {
    return const_cast<KyRenderTrackImpl*>(this)->stageManager<KyFilterManager>(kFilterStage, false);
}

KyVideoEffectManager* KyRenderTrackImpl::existingVideoEffectManager() const {
    return const_cast<KyRenderTrackImpl*>(this)->stageManager<KyVideoEffectManager>(kVideoEffectStage, false);
}

KyGenericEffectManager* KyRenderTrackImpl::existingGenericEffectManager() const {
    return const_cast<KyRenderTrackImpl*>(this)->stageManager<KyGenericEffectManager>(kGenericStage, false);
}

KyTrackAnimationManager* KyRenderTrackImpl::existingTrackAnimationManager() const {
    return const_cast<KyRenderTrackImpl*>(this)->stageManager<KyTrackAnimationManager>(kTrackAnimationStage, false);
}

KyAnimationManager* KyRenderTrackImpl::existingAnimationManager() const {
    return const_cast<KyRenderTrackImpl*>(this)->stageManager<KyAnimationManager>(kAnimationStage, false);
}

// Copies the five managers, bound to this track. A stage the source does not have leaves the slot
// here as it is, and the transition is not part of the copy.
void KyRenderTrackImpl::copyEffectsFrom(const KyRenderTrackImpl& source) {
    KyGenericEffectManager* generic = source.existingGenericEffectManager();
    KyTrackAnimationManager* animations = source.existingTrackAnimationManager();
    auto genericCopy = generic != nullptr ? std::make_unique<KyGenericEffectManager>(this, *generic) : nullptr;
    auto animationsCopy =
        animations != nullptr ? std::make_unique<KyTrackAnimationManager>(this, *animations) : nullptr;
    KyAnimationManager* videoAnimations = source.existingAnimationManager();
    auto videoAnimationsCopy =
        videoAnimations != nullptr ? std::make_unique<KyAnimationManager>(this, *videoAnimations) : nullptr;
    KyFilterManager* filters = source.existingFilterManager();
    KyVideoEffectManager* videoEffects = source.existingVideoEffectManager();
    auto filtersCopy = filters != nullptr ? std::make_unique<KyFilterManager>(this, *filters) : nullptr;
    auto videoEffectsCopy =
        videoEffects != nullptr ? std::make_unique<KyVideoEffectManager>(this, *videoEffects) : nullptr;
    // The copies are finished before this lock is taken. Their constructors receive this track and
    // may call it, and the source's lock is taken separately by each lookup, so the two locks are
    // not held together.
    std::lock_guard<std::mutex> lock(mEffectsMutex);
    if (genericCopy) mStages[kGenericStage] = std::move(genericCopy);
    if (animationsCopy) mStages[kTrackAnimationStage] = std::move(animationsCopy);
    if (videoAnimationsCopy) mStages[kAnimationStage] = std::move(videoAnimationsCopy);
    if (filtersCopy) mStages[kFilterStage] = std::move(filtersCopy);
    if (videoEffectsCopy) mStages[kVideoEffectStage] = std::move(videoEffectsCopy);
}

// ---- filter list ----

KyWYFilterEffect* KyRenderTrackImpl::addFilter(const KyWYResource& resource, double duration, int index,
                                               KyWY_ERROR_CODE* error) {
    // Checking comes first, so a refused resource does not leave an empty manager behind.
    if (!checkEffectResource(resource, KyWYResourceTypeFilter, false, error)) return nullptr;
    return addedWithDuration(filterManager()->addFilter(resource, index), duration, error);
}

KyWYFilterEffect* KyRenderTrackImpl::addFilterByCopy(KyWYFilterEffect* effect, int index, KyWY_ERROR_CODE* error) {
    if (refusedOnText(mType, error)) return nullptr;
    // An effect that is not the implementation class becomes null in the cast, and it is left to
    // the manager to deal with that.
    return copiedEffect(filterManager()->addFilterByCopy(dynamic_cast<KyFilterEffectImpl*>(effect), index), error);
}

bool KyRenderTrackImpl::removeFilter(const std::string& uuid) { return filterManager()->removeFilter(uuid); }

KyWYFilterEffect* KyRenderTrackImpl::getFilter(const std::string& uuid) { return filterManager()->getFilter(uuid); }

// Listing and counting use the existing manager, so asking a track without filters neither makes
// one nor touches the caller's list.
void KyRenderTrackImpl::getFilters(std::vector<KyWYFilterEffect*>& effects) {
    if (KyFilterManager* manager = existingFilterManager()) manager->getFilters(effects);
}

int KyRenderTrackImpl::numFilters() {
    KyFilterManager* manager = existingFilterManager();
    return manager != nullptr ? static_cast<int>(manager->numFilters()) : 0;
}

// ---- animation list ----

bool KyRenderTrackImpl::hasVideoAnimationAtTime(double t) const {
    KyAnimationManager* manager = existingAnimationManager();
    return manager != nullptr && manager->visibleAtTime(t);
}

KyWYAnimationEffect* KyRenderTrackImpl::addAnimation(const KyWYResource& resource, double duration, int index,
                                                     KyWY_ERROR_CODE* error) {
    // Animations are allowed on a text track, unlike filters, video effects and generic effects.
    if (!checkEffectResource(resource, KyWYResourceTypeAnimation, true, error)) return nullptr;
    KyAnimationEffectImpl* effect = animationManager()->addAnimation(resource, index);
    return madeWithDuration(effect, duration, error) ? effect : nullptr;
}

KyWYAnimationEffect* KyRenderTrackImpl::addAnimationByCopy(KyWYAnimationEffect* effect, int index,
                                                           KyWY_ERROR_CODE* error) {
    KyAnimationEffectImpl* copy =
        animationManager()->addAnimationByCopy(dynamic_cast<KyAnimationEffectImpl*>(effect), index);
    KySetError(error, copy != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return copy;
}

bool KyRenderTrackImpl::removeAnimation(const std::string& uuid) { return animationManager()->removeAnimation(uuid); }

KyWYAnimationEffect* KyRenderTrackImpl::getAnimation(const std::string& uuid) {
    return animationManager()->getAnimation(uuid);
}

void KyRenderTrackImpl::getAnimations(std::vector<KyWYAnimationEffect*>& effects) {
    KyAnimationManager* manager = existingAnimationManager();
    if (manager == nullptr) return;
    // The manager fills a list of its own, which is then appended. What the caller already had in
    // the vector stays, whatever the manager does to the list it is given.
    std::vector<KyWYAnimationEffect*> listed;
    manager->getAnimations(listed);
    effects.insert(effects.end(), listed.begin(), listed.end());
}

int KyRenderTrackImpl::numAnimations() {
    KyAnimationManager* manager = existingAnimationManager();
    return manager != nullptr ? static_cast<int>(manager->numAnimations()) : 0;
}

// ---- videoeffect list ----

KyWYVideoEffect* KyRenderTrackImpl::addVideoEffect(const KyWYResource& resource, double duration, int index,
                                                   KyWY_ERROR_CODE* error) {
    if (!checkEffectResource(resource, KyWYResourceTypeVideoEffect, false, error)) return nullptr;
    return addedWithDuration(videoEffectManager()->addVideoEffect(resource, index), duration, error);
}

KyWYVideoEffect* KyRenderTrackImpl::addVideoEffectByCopy(KyWYVideoEffect* effect, int index, KyWY_ERROR_CODE* error) {
    if (refusedOnText(mType, error)) return nullptr;
    return copiedEffect(videoEffectManager()->addVideoEffectByCopy(dynamic_cast<KyVideoEffectImpl*>(effect), index),
                        error);
}

bool KyRenderTrackImpl::removeVideoEffect(const std::string& uuid) {
    return videoEffectManager()->removeVideoEffect(uuid);
}

KyWYVideoEffect* KyRenderTrackImpl::getVideoEffect(const std::string& uuid) {
    return videoEffectManager()->getVideoEffect(uuid);
}

void KyRenderTrackImpl::getVideoEffects(std::vector<KyWYVideoEffect*>& effects) {
    if (KyVideoEffectManager* manager = existingVideoEffectManager()) manager->getVideoEffects(effects);
}

int KyRenderTrackImpl::numVideoEffects() {
    KyVideoEffectManager* manager = existingVideoEffectManager();
    return manager != nullptr ? static_cast<int>(manager->numVideoEffects()) : 0;
}

KyWYGenericEffect* KyRenderTrackImpl::addGenericEffect(KyWYGenericEffectType type, double duration, int index,
                                                       KyWY_ERROR_CODE* error) {
    // Generic effects have no resource to check, so the text track rule is tested here directly
    // instead of through checkEffectResource.
    if (mType == KyWYTrackTypeText) {
        KySetError(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
        return nullptr;
    }
    KyGenericEffectImpl* effect = genericEffectManager()->addGenericEffect(type, index);
    return madeWithDuration(effect, duration, error) ? effect : nullptr;
}

KyWYGenericEffect* KyRenderTrackImpl::addGenericEffectByCopy(KyWYGenericEffect* effect, int index,
                                                             KyWY_ERROR_CODE* error) {
    if (mType == KyWYTrackTypeText) {
        KySetError(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
        return nullptr;
    }
    KyGenericEffectImpl* copy =
        genericEffectManager()->addGenericEffectByCopy(dynamic_cast<KyGenericEffectImpl*>(effect), index);
    KySetError(error, copy != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return copy;
}

bool KyRenderTrackImpl::removeGenericEffect(const std::string& uuid) {
    return genericEffectManager()->removeGenericEffect(uuid);
}

KyWYGenericEffect* KyRenderTrackImpl::getGenericEffect(const std::string& uuid) {
    KyGenericEffectManager* manager = existingGenericEffectManager();
    // Looking up an id on a track without a manager gives null and makes nothing.
    return manager != nullptr ? manager->getGenericEffect(uuid) : nullptr;
}

void KyRenderTrackImpl::getGenericEffects(std::vector<KyWYGenericEffect*>& effects) {
    if (KyGenericEffectManager* manager = existingGenericEffectManager()) manager->getGenericEffects(effects);
}

int KyRenderTrackImpl::numGenericEffects() {
    KyGenericEffectManager* manager = existingGenericEffectManager();
    return manager != nullptr ? static_cast<int>(manager->numGenericEffects()) : 0;
}

KyWYTrackAnimationEffect* KyRenderTrackImpl::addTrackAnimation(const KyWYResource& resource, double duration, int index,
                                                               KyWY_ERROR_CODE* error) {
    if (!checkEffectResource(resource, KyWYResourceTypeTrackAnimation, true, error)) return nullptr;
    // The duration goes to the manager with the resource instead of being set afterwards as for
    // filters. A null result is therefore reported as an invalid resource and not as a general
    // failure.
    KyTrackAnimationEffectImpl* effect = trackAnimationManager()->addTrackAnimation(resource, duration, index);
    KySetError(error, effect != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return effect;
}

KyWYTrackAnimationEffect* KyRenderTrackImpl::addTrackAnimationByCopy(KyWYTrackAnimationEffect* effect, int index,
                                                                     KyWY_ERROR_CODE* error) {
    KyTrackAnimationEffectImpl* copy =
        trackAnimationManager()->addTrackAnimationByCopy(dynamic_cast<KyTrackAnimationEffectImpl*>(effect), index);
    KySetError(error, copy != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return copy;
}

KyWYTrackAnimationEffect* KyRenderTrackImpl::getTrackAnimation(const std::string& uuid) {
    KyTrackAnimationManager* manager = existingTrackAnimationManager();
    return manager != nullptr ? manager->getTrackAnimation(uuid) : nullptr;
}

bool KyRenderTrackImpl::removeTrackAnimation(const std::string& uuid) {
    KyTrackAnimationManager* manager = existingTrackAnimationManager();
    return manager != nullptr && manager->removeTrackAnimation(uuid);
}

void KyRenderTrackImpl::getTrackAnimations(std::vector<KyWYTrackAnimationEffect*>& effects) {
    if (KyTrackAnimationManager* manager = existingTrackAnimationManager()) manager->getTrackAnimations(effects);
}

int KyRenderTrackImpl::numTrackAnimationEffects() {
    KyTrackAnimationManager* manager = existingTrackAnimationManager();
    return manager != nullptr ? static_cast<int>(manager->numTrackAnimations()) : 0;
}

// ---- transition ----

KyTransitionEffectImpl* KyRenderTrackImpl::transitionEffect() const {
    // The lock covers just the reading of the pointer; calls on the transition itself run outside
    // it.
    std::lock_guard<std::mutex> lock(mEffectsMutex);
    return mTransition.get();
}

bool KyRenderTrackImpl::setTransition(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) {
    KyTransitionEffectImpl* transition = nullptr;
    {
        std::lock_guard<std::mutex> lock(mEffectsMutex);
        // The transition object is made once and kept for later resources. It may therefore exist
        // without a usable resource, for instance after a refused one, so its existence alone does
        // not mean that the track has a transition.
        if (!mTransition) mTransition = std::make_unique<KyTransitionEffectImpl>(this);
        transition = mTransition.get();
    }
    // Runs after the lock is released, so the transition can call back into the track. When the
    // resource is refused, the error comes from setResource and the duration is not touched.
    if (!transition->setResource(resource, error)) return false;
    transition->setDuration(duration);
    return true;
}

bool KyRenderTrackImpl::setTransitionFromJson(const rapidjson::Value& json) {
    KyTransitionEffectImpl* transition = nullptr;
    {
        std::lock_guard<std::mutex> lock(mEffectsMutex);
        if (!mTransition) mTransition = std::make_unique<KyTransitionEffectImpl>(this);
        transition = mTransition.get();
    }
    transition->loadFromJson(json);
    return transition->isValid();
}

// Asks for a loaded package and not just for the object, which outlives removeTransition and
// refused resources.
bool KyRenderTrackImpl::hasTransition() {
    KyTransitionEffectImpl* transition = transitionEffect();
    return transition != nullptr && transition->package() != nullptr;
}

KyWYResource* KyRenderTrackImpl::transitionResource() {
    KyTransitionEffectImpl* transition = transitionEffect();
    return transition != nullptr ? transition->resource() : nullptr;
}

KyTransitionPackage* KyRenderTrackImpl::transitionPackage() const {
    KyTransitionEffectImpl* transition = transitionEffect();
    return transition != nullptr ? transition->transitionPackage() : nullptr;
}

void KyRenderTrackImpl::setTransitionDuration(double seconds) {
    if (KyTransitionEffectImpl* transition = transitionEffect()) transition->setDuration(seconds);
}

double KyRenderTrackImpl::transitionDuration() {
    KyTransitionEffectImpl* transition = transitionEffect();
    return transition != nullptr ? transition->duration() : 0.0;
}

// Drops the resource but keeps the object, so a pointer from transitionEffect stays usable and
// setTransition can fill it again.
void KyRenderTrackImpl::removeTransition() {
    if (KyTransitionEffectImpl* transition = transitionEffect()) transition->removeResource();
}

// Runs after a change of the layer's start, in point or duration. Each lookup takes and releases
// the lock by itself, so the managers update without it and may read the track's times.
void KyRenderTrackImpl::updateTimeLineOfEffects() {
    if (KyAnimationManager* animations = existingAnimationManager()) animations->updateTimeline();
    if (KyFilterManager* filters = existingFilterManager()) filters->updateTimeline();
    if (KyVideoEffectManager* videoEffects = existingVideoEffectManager()) videoEffects->updateTimeline();
    if (KyGenericEffectManager* generic = existingGenericEffectManager()) generic->updateTimeline();
    if (KyTransitionEffectImpl* transition = transitionEffect()) transition->updateTimeLine();
}

// ---- the effect chain and its scratch objects (GL thread) ----

Orrin::Core::AVSource* KyRenderTrackImpl::layerOriginSource() const {
    // Null when the layer holds the chain's own texture source: the chain must start from the
    // original picture and not from its previous result.
    Orrin::Core::AVSource* source = avSource();
    return source != mTextureSource ? source : nullptr;
}

// The composition in which filter and video effect layers lie, made at track size on first use. It
// is null while there is no renderer, and callers have to handle that.
Orrin::Core::RenderComp* KyRenderTrackImpl::getEffectComp() {
    WyEditRender* render = editManager()->render();
    if (mEffectComp == nullptr && render != nullptr) {
        auto comp =
            std::make_unique<Orrin::Core::RenderComp>(render->rootComp(), trackWidth(), trackHeight(), 1,
                                                      "track_effect_" + Orrin::Core::Unique::getUniqueCounter());
        comp->setFrameRate(layerRate());
        comp->contentLoaded();
        // Ownership leaves the unique pointer here and the composition is handed to the renderer.
        // The track keeps a plain pointer and gives the composition back by name, which is why the
        // name carries a unique counter.
        mEffectComp = comp.release();
        render->addComp(mEffectComp);
    }
    return mEffectComp;
}

Orrin::Core::GLTexture KyRenderTrackImpl::getEffectTempTexture() {
    WyEditRender* render = editManager()->render();
    // An id of 0 means that the texture is not made yet. Its size follows the renderer's
    // resolution ratio, as it changes places with the textures of the effect composition.
    if (mEffectTempTexture.id == 0 && render != nullptr) {
        const Orrin::Core::RenderSettings* settings = render->getRenderSettings();
        mEffectTempTexture = Orrin::Core::GLTexture(
            Orrin::Core::CreateTexture(settings->convertByResolutionRatio(trackWidth()),
                                       settings->convertByResolutionRatio(trackHeight()), true, nullptr),
            false);
    }
    return mEffectTempTexture;
}

// The stage's result leaves the composition's ping-pong pair, so the next stage draws into other
// textures and never reads and writes one texture at once.
void KyRenderTrackImpl::swapEffectTempTexture() {
    if (mEffectComp == nullptr) return;
    const Orrin::Core::GLTexture read = mEffectComp->readTexture();
    const Orrin::Core::GLTexture temp = getEffectTempTexture();
    // If the composition reads A and writes B while T is the spare texture, it continues with T
    // and B, and A, which holds the result, becomes the spare. The handles are fetched before this
    // call, which replaces them.
    mEffectComp->setDistTextures(temp.id, mEffectComp->writeTexture().id);
    mEffectTempTexture = read;
}

Orrin::Core::AVSource* KyRenderTrackImpl::getTextureSource() {
    WyEditRender* render = editManager()->render();
    if (mTextureSource == nullptr && render != nullptr) {
        // The source starts with an empty texture; runEffectChain puts the chain's result into it
        // every time it gets that far. If the renderer returns no key the pointer stays null, and
        // the next call tries again.
        const std::string key =
            render->createTextureSource(Orrin::Core::GLTexture(), Orrin::Core::ColorFormatRGBA, trackWidth(),
                                        trackHeight(), "t_texture_source_" + Orrin::Core::Unique::getUniqueCounter());
        mTextureSource = key.empty() ? nullptr : render->source(key);
    }
    return mTextureSource;
}

// Wraps the effect composition as a source, so that its picture can be shown by a layer. Both are
// made on first use, and the result is null without a renderer.
Orrin::Core::AVSource* KyRenderTrackImpl::getEffectCompSource() {
    WyEditRender* render = editManager()->render();
    Orrin::Core::RenderComp* comp = getEffectComp();
    if (comp == nullptr || render == nullptr) return nullptr;
    if (mEffectCompSource == nullptr) {
        const std::string key =
            render->createCompSource(comp, "anim_comp_source_" + Orrin::Core::Unique::getUniqueCounter(), "");
        comp->setFrameRate(layerRate());
        mEffectCompSource = key.empty() ? nullptr : render->source(key);
    }
    // The size is set on every call, not just at creation, so the composition agrees with the
    // present track size when it is used.
    comp->setWidth(trackWidth());
    comp->setHeight(trackHeight());
    return mEffectCompSource;
}

// Feeds the picture through the stages and shows the result on this layer. The time is composition
// time, trackTime the same moment counted from the track's start; the source needs the first and
// the stages the second.
void KyRenderTrackImpl::runEffectChain(const TimeUnit& time, const TimeUnit& trackTime) {
    Orrin::Core::AVSource* origin = layerOriginSource();
    if (origin == nullptr) return;
    // Comes before any texture is fetched, so that scratch objects of the old size are given up
    // and the stages below make theirs at the new one.
    if (trackWidth() != mLastTrackWidth || trackHeight() != mLastTrackHeight) markTrackContentChanged();
    // The layer will show the texture source, so the origin is brought to the frame here.
    origin->update(this, parentTimeToSourceTime(time), true);
    Orrin::Core::GLTexture texture = origin->glTexture();
    const Stages stages = existingStages();
    KyGenericEffectManager* generic = existingGenericEffectManager();
    const bool straight = pictureGoesStraightToLayer();
    if (generic != nullptr) {
        // The generic stage needs both answers before it draws: the part of the picture that is
        // visible, and whether a later step will read its output.
        generic->setShownRegion(shownRegion());
        generic->setPictureGoesStraightToLayer(straight);
    }
    // The slots are visited in order, and each stage takes the output of the one before. An empty
    // slot hands the texture on unchanged, so a track without stages shows the origin's own
    // texture.
    for (size_t s = 0; s < kChainStages; ++s) {
        KyTrackEffectStage* stage = stages[s];
        if (stage == nullptr) continue;
        stage->setSourceTexture(texture);
        stage->draw(trackTime);
        texture = stage->getOutputTexture();
    }
    Orrin::Core::AVSource* shown = getTextureSource();
    if (shown == nullptr) return;
    // The colour step still awaited by the generic stage is passed along just when the picture
    // goes straight to the layer. On the other route a later stage or the animation stands
    // between, so nothing is deferred to the source.
    shown->setMainTexture(texture, generic != nullptr && straight ? generic->colorStepAwaited() : nullptr);
    setSourceID(shown->key(), true);
}

// This frame's route: the link to the animate layer is still the last frame's while the chain
// runs (updateTrackTransformToLayer follows mTrackAnimationActive after it), so it decides nothing.
bool KyRenderTrackImpl::pictureGoesStraightToLayer() {
    // Counts the effects instead of asking for managers, because a manager stays in its slot after
    // its last effect is removed.
    return !(mTrackAnimationActive || numAnimations() > 0 || numFilters() > 0 || numVideoEffects() > 0);
}

Orrin::Core::Rect KyRenderTrackImpl::shownRegion() {
    const Orrin::Core::Rect whole(0.0f, 0.0f, 1.0f, 1.0f);
    // The visible part can be told from the placement just when nothing else moves or samples the
    // picture; otherwise the whole of it has to be drawn.
    if (!pictureGoesStraightToLayer()) return whole;
    const auto w = static_cast<float>(trackWidth());
    const auto h = static_cast<float>(trackHeight());
    const auto cw = static_cast<float>(mOwnerComposite->width());
    const auto ch = static_cast<float>(mOwnerComposite->height());
    const KyWYAffine m = trackTransform();
    const float det = m.a * m.d - m.b * m.c;
    // Without a size there is nothing to divide by, and a placement that is nearly flat cannot be
    // inverted. The limit is reached when the product of the two scales falls under one millionth,
    // as with 0.0005 on both axes.
    if (w <= 0.0f || h <= 0.0f || cw <= 0.0f || ch <= 0.0f || std::fabs(det) < 1e-6f) return whole;
    // The frame's corners back through the placement (the anchor goes to the position, turned
    // and scaled around it).
    const Vec2 anchor = trackAnchorPoint();
    float left = w, top = h, right = 0.0f, bottom = 0.0f;
    for (const Vec2 corner : {Vec2(0.0f, 0.0f), Vec2(cw, 0.0f), Vec2(cw, ch), Vec2(0.0f, ch)}) {
        const float dx = corner.x - m.tx;
        const float dy = corner.y - m.ty;
        // This is the inverse of the two by two part of trackTransform, followed by adding the
        // anchor that the placement had moved to the position. The result is in track pixels and
        // may lie outside the picture.
        const float x = (m.d * dx - m.c * dy) / det + anchor.x;
        const float y = (m.a * dy - m.b * dx) / det + anchor.y;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // The flips mirror the picture about its centre and the stages may store rows either way up:
    // the part and its mirror images are all drawn (the same part when it is centred).
    const float l = std::clamp(std::min(left, w - right), 0.0f, w);
    const float r = std::clamp(std::max(right, w - left), 0.0f, w);
    const float t = std::clamp(std::min(top, h - bottom), 0.0f, h);
    const float b = std::clamp(std::max(bottom, h - top), 0.0f, h);
    // The result is left, top, width and height as fractions of the track. A 2000 by 1000 track,
    // unscaled and centred in a 1000 by 1000 composite, shows x from 500 to 1500 and gives (0.25,
    // 0, 0.5, 1). Moved right by 200 it shows 300 to 1300, and with the mirror image 300 to 1700,
    // so (0.15, 0, 0.7, 1).
    return Orrin::Core::Rect(l / w, t / h, std::max(r - l, 0.0f) / w, std::max(b - t, 0.0f) / h);
}

// Everything made for the old size is released on the GL thread before the next frame; it is
// made again at the new size when a stage next needs it.
void KyRenderTrackImpl::markTrackContentChanged() {
    // Calling this with an unchanged size does nothing, so the stages keep their textures.
    if (trackWidth() == mLastTrackWidth && trackHeight() == mLastTrackHeight) return;
    WYLogDebug("Track size changed!");
    mLastTrackWidth = trackWidth();
    mLastTrackHeight = trackHeight();
    KyEditManagerInternal* session = editManager();
    if (mEffectComp != nullptr) {
        mEffectComp->clearLayer();
        const std::string name = mEffectComp->name();
        // The task takes the session and the name by value and does not touch the track, which may
        // be gone when it runs. The renderer is looked up inside the task, since it can also have
        // gone by then.
        session->addContextSafeTask([session, name]() {
            if (WyEditRender* render = session->render()) render->removeComp(name, true);
        });
        // Cleared at once and not in the task, so the next getEffectComp makes a new composition.
        // That one has another unique name, so the waiting removal cannot hit it.
        mEffectComp = nullptr;
    }
    for (Orrin::Core::AVSource** source : {&mTextureSource, &mEffectCompSource}) {
        if (*source == nullptr) continue;
        // The layer must not keep showing a source that is about to be removed.
        if (avSource() == *source) setAVSource(nullptr);
        const std::string key = (*source)->key();
        session->addContextSafeTask([session, key]() {
            if (WyEditRender* render = session->render()) render->removeSource(key, true);
        });
        *source = nullptr;
    }
    if (mEffectTempTexture.id != 0) {
        // Only the number is captured; the task needs a local copy because glDeleteTextures takes
        // a pointer to the names.
        const uint32_t name = mEffectTempTexture.id;
        session->addContextSafeTask([name]() {
            uint32_t id = name;
            Orrin::Core::Driver::GL()->glDeleteTextures(1, &id);
        });
        mEffectTempTexture = Orrin::Core::GLTexture();
    }
    for (KyTrackEffectStage* stage : existingStages()) {
        if (stage != nullptr) stage->markTrackContentChanged();
    }
    // The anchor is half the track size, so the layer's transform is out of date even if no
    // placement value changed.
    markTransformChanged();
}

// Releases at once what markTrackContentChanged would queue, so it has to run on the GL thread.
// The destructor calls it after the stages that draw into the composition are gone.
void KyRenderTrackImpl::releaseScratchNow() {
    WyEditRender* render = editManager()->render();
    // Without a renderer there is nobody to give the objects back to, so the pointers are just
    // cleared.
    if (render != nullptr) {
        if (mEffectComp != nullptr) render->removeComp(mEffectComp->name(), true);
        if (mEffectCompSource != nullptr) render->removeSource(mEffectCompSource->key(), true);
        if (mTextureSource != nullptr) render->removeSource(mTextureSource->key(), true);
    }
    mEffectComp = nullptr;
    mEffectCompSource = nullptr;
    mTextureSource = nullptr;
    if (mEffectTempTexture.id != 0 && Orrin::Core::Driver::GL() != nullptr) {
        Orrin::Core::Driver::GL()->glDeleteTextures(1, &mEffectTempTexture.id);
    }
    mEffectTempTexture = Orrin::Core::GLTexture();
}

// Gives up GL resources but leaves the track usable: stages, transition and the effect composition
// object stay, and the spare texture is made again when getEffectTempTexture is next called.
void KyRenderTrackImpl::unprepare() {
    if (mEffectComp != nullptr) mEffectComp->unprepare();
    if (mEffectTempTexture.id != 0) {
        Orrin::Core::Driver::GL()->glDeleteTextures(1, &mEffectTempTexture.id);
        mEffectTempTexture = Orrin::Core::GLTexture();
    }
    for (KyTrackEffectStage* stage : existingStages()) {
        if (stage != nullptr) stage->unprepare();
    }
    if (KyTransitionEffectImpl* transition = transitionEffect()) transition->unprepare();
    // Unloads the original source just while the layer holds it; when the layer shows the chain's
    // texture source, the lookup returns null and this step is skipped.
    if (Orrin::Core::AVSource* origin = layerOriginSource()) origin->unload(this);
    RenderAVLayer::unprepare();
}

void KyRenderTrackImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) {
    RenderAVLayer::generateSourceTime(time, needed);
    // Stages are asked with time counted from the track's start, the same base runEffectChain
    // draws them with, so the source times collected here match the ones drawn. The transition
    // below is given composition time instead.
    const TimeUnit u(time.seconds() - trackStartTime(), layerRate());
    // A text track draws no chain of its own, nor a transition.
    const bool ownChain = mType != KyWYTrackTypeText;
    const Stages stages = existingStages();
    for (size_t s = 0; s < kStageCount; ++s) {
        // On a text track the stages that belong to the chain are skipped, because
        // preparePropertyForFrame does not run them there; the slots from kChainStages on are
        // still asked.
        if (stages[s] != nullptr && (ownChain || s >= kChainStages)) stages[s]->generateSourceTime(u, needed);
    }
    if (!ownChain) return;
    if (KyTransitionEffectImpl* transition = transitionEffect()) transition->generateSourceTime(time, needed);
}

// ---- effects in the track document ----

void KyRenderTrackImpl::effectsToJson(KyJsonWriter& writer) {
    KyGenericEffectManager* generic = existingGenericEffectManager();
    // A key is written just when the list has entries. A manager left empty after removals
    // therefore leaves no trace, and loading the document does not make one.
    if (generic != nullptr && generic->numGenericEffects() > 0) {
        writer.Key("g_eff");
        generic->toJson(writer);
    }
    KyFilterManager* filters = existingFilterManager();
    if (filters != nullptr && filters->numFilters() > 0) {
        writer.Key("f_eff");
        filters->toJson(writer);
    }
    KyVideoEffectManager* videoEffects = existingVideoEffectManager();
    if (videoEffects != nullptr && videoEffects->numVideoEffects() > 0) {
        writer.Key("v_eff");
        videoEffects->toJson(writer);
    }
    KyTrackAnimationManager* animations = existingTrackAnimationManager();
    if (animations != nullptr && animations->numTrackAnimations() > 0) {
        writer.Key("ta_eff");
        animations->toJson(writer);
    }
    KyAnimationManager* videoAnimations = existingAnimationManager();
    if (videoAnimations != nullptr && videoAnimations->numAnimations() > 0) {
        writer.Key("va_eff");
        videoAnimations->toJson(writer);
    }
    if (hasTransition()) {
        writer.Key("tran");
        // hasTransition has just confirmed that the object exists and holds a package, so the
        // pointer can be used directly.
        transitionEffect()->toJson(writer);
    }
}

void KyRenderTrackImpl::loadEffectsFromJson(const rapidjson::Value& base) {
    // Members arrive in document order, but that does not decide how effects are drawn: the slots
    // have a fixed order that the chain follows. Names that are not effect keys are passed over,
    // as loadTrackFromJson has handled them.
    for (const auto& m : base.GetObject()) {
        const std::string name = m.name.GetString();
        // An effect entry that is not an object is skipped before its manager would be made.
        if (!m.value.IsObject()) continue;
        if (name == "g_eff") {
            genericEffectManager()->loadFromJson(m.value);
        } else if (name == "f_eff") {
            filterManager()->loadFromJson(m.value);
        } else if (name == "v_eff") {
            videoEffectManager()->loadFromJson(m.value);
        } else if (name == "ta_eff") {
            trackAnimationManager()->loadFromJson(m.value);
        } else if (name == "tran") {
            // The result is not used: a transition that cannot be loaded does not stop the rest of
            // the track, and hasTransition reports it later.
            setTransitionFromJson(m.value);
        } else if (name == "va_eff") {
            animationManager()->loadFromJson(m.value);
        }
    }
}

}  // namespace KyEdit
