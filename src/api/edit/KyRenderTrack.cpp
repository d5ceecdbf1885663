/*
 * Gives the host placement, keyframes, effects and the transition of a visual track by calling the
 * edit layer's KyWYRenderTrack. Calls that need only the track go through ask, which takes the
 * answer for an unreachable track and a function for a reachable one; adding by copy opens an
 * EditCall, since track and source effect are needed together. Keyframe values cross through
 * toVariant and fromVariant, which pick point or number by type. The effect families share
 * templates that take the edit layer's method as a member pointer and wrap the resulting effects
 * in host handles.
 */
#include "api/edit/KyRenderTrack.h"

#include "api/edit/KyAnimationEffect.h"
#include "api/edit/KyEffect.h"
#include "api/edit/KyFilterEffect.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyShape.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "api/edit/KyVideoEffect.h"
#include "api/edit/internal/AffineConvert.h"
#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYRenderTrack.h"
#include "edit/public/KyWYSegmentPath.h"

using KyEdit::KyWYAnimationEffect;
using KyEdit::KyWYBaseEffect;
using KyEdit::KyWYFilterEffect;
using KyEdit::KyWYGenericEffect;
using KyEdit::KyWYKeyFrameData;
using KyEdit::KyWYKeyframeType;
using KyEdit::KyWYRenderTrack;
using KyEdit::KyWYResource;
using KyEdit::KyWYTrackAnimationEffect;
using KyEdit::KyWYVariant;
using KyEdit::KyWYVideoEffect;
using Value = KyRenderTrack::KeyframeValue;
using Entry = KyRenderTrack::KeyframeEntry;

namespace {

// The edit layer keeps four keyframed properties; any higher type has no keyframes and takes none.
constexpr uint32_t kKeyframeTypes = 4;

// Position and scale carry two components; the other types below kKeyframeTypes carry one float.
// Both conversions below rely on this split, so a new point type has to be added here.
bool isPointType(uint32_t type) {
    return type == KyRenderTrack::KeyframePosition || type == KyRenderTrack::KeyframeScale;
}

// The cast checks nothing. Callers first make sure that type is below kKeyframeTypes, directly or
// by a successful toVariant or ratioAt.
KyWYKeyframeType keyframeType(uint32_t type) { return static_cast<KyWYKeyframeType>(type); }

// The edit layer's form of a host value; nullopt for an unknown type or a value of the other kind.
std::optional<KyWYVariant> toVariant(uint32_t type, const Value& value) {
    // The range test has to come first: isPointType answers false for an unknown type, which would
    // then be taken for a plain number.
    if (type >= kKeyframeTypes) return std::nullopt;
    if (isPointType(type)) {
        const KyPoint* point = std::get_if<KyPoint>(&value);
        if (point == nullptr) return std::nullopt;
        // The host's double coordinates are narrowed to float here, so a value read back can
        // differ slightly from the one that was set.
        return KyWYVariant(KyEdit::KyWYVec2{static_cast<float>(point->x), static_cast<float>(point->y)});
    }
    const float* number = std::get_if<float>(&value);
    // A point given for a single-number type is refused, not reduced to one of its coordinates.
    if (number == nullptr) return std::nullopt;
    return KyWYVariant(*number);
}

// The host's form of a keyframe value; nullopt for a null value.
std::optional<Value> fromVariant(uint32_t type, const KyWYVariant& value) {
    // Null is tested before the getters, because it means that there is no value rather than a
    // zero.
    if (value.isNull()) return std::nullopt;
    if (isPointType(type)) {
        const KyEdit::KyWYVec2 point = value.getVec2();
        return Value(KyPoint{point.x, point.y});
    }
    return Value(value.getFloat());
}

Entry entryOf(uint32_t type, const KyWYKeyFrameData& data) {
    Entry entry;
    // A null value becomes a default Value, so the keyframe still appears in the listing with its
    // time and interpolation.
    entry.value = fromVariant(type, data.value).value_or(Value());
    // An entry fills either path or options. For a path interpolator the curve is converted and
    // options keeps its default; for any other, options holds the interpolator type and path stays
    // at its default.
    if (data.interpolatorType == KyEdit::KyWYProgressInterpolatorPath) {
        entry.path = KyShape::convertWYPathToUIPath(data.curve);
    } else {
        entry.options = data.interpolatorType;
    }
    entry.type = type;
    return entry;
}

// Where the track time lies between the keyframes around it. The time is filed under the same
// key the adds and listings use, so that every keyframe call agrees on a track whose speed is not 1.
std::optional<KyRenderTrack::KeyframeRatio> ratioAt(KyWYRenderTrack& track, uint32_t type, int64_t time) {
    if (type >= kKeyframeTypes) return std::nullopt;
    KyWYVariant a;
    KyWYVariant b;
    // The call fills a and b with the values on either side and returns the ratio between them. A
    // ratio of 0 means that the result is a, and 1 that it is b.
    const float ratio = track.keyframeInterpolateRatio(keyframeType(type), track.keyframeKey(time), a, b);
    std::optional<Value> from = fromVariant(type, a);
    std::optional<Value> to = fromVariant(type, b);
    // Both sides are needed. A side left null gives nullopt, which also makes the setKeyframeData
    // overload that works from a current value return false.
    if (!from || !to) return std::nullopt;
    return KyRenderTrack::KeyframeRatio{ratio, *from, *to};
}

// The value one keyframe must take so that a·(1 − r) + b·r equals v, given the other's value.
// When that keyframe's weight is 0 the value cannot move the result and v itself is kept.
double solveKeyframe(double v, double other, double r, bool keyframeIsA) {
    // Example with a at 4, b at 20 and r at 0.25, where the blend is 4·0.75 + 20·0.25 = 8. Solving
    // for a with v = 8 gives (8 − 20·0.25) / 0.75 = 4; the next line, solving for b, gives (8 −
    // 4·0.75) / 0.25 = 20. The exact comparisons with 0 guard only the division; a weight close to
    // 0 still gives a very large value.
    if (keyframeIsA) return 1.0 - r == 0.0 ? v : (v - other * r) / (1.0 - r);
    return r == 0.0 ? v : (v - other * (1.0 - r)) / r;
}

// The handle of an effect of owner; effectWith reads it without locking, so this runs inside the
// track's call.
template <typename Public>
std::shared_ptr<Public> handleOf(const KyTrack& owner, const KyWYBaseEffect* effect) {
    // The cast narrows the general handle to the family's class and gives null when effectWith
    // made a handle of another class.
    return std::dynamic_pointer_cast<Public>(KyEffect::effectWith(owner, effect));
}

// These three aliases describe the edit layer's add, copy and list methods. The families differ in
// effect type and method name but not in signature, so one template can serve them all. The
// arguments here are resource, duration, index and an optional error code.
template <typename Effect>
using AddFromResource = Effect* (KyWYRenderTrack::*)(const KyWYResource&, double, int, KyEdit::KyWY_ERROR_CODE*);
// The source effect comes first and is typed by family, which is why copyFrom has to cast it
// before calling.
template <typename Effect>
using AddByCopy = Effect* (KyWYRenderTrack::*)(Effect*, int, KyEdit::KyWY_ERROR_CODE*);
// The effects come back through the vector argument, as borrowed pointers that are used only while
// the call is open.
template <typename Effect>
using ListAll = void (KyWYRenderTrack::*)(std::vector<Effect*>&);

// A new effect lasting as long as its resource; an unusable resource never reaches the edit layer.
template <typename Public, typename Effect>
std::shared_ptr<Public> addFrom(const KyTrack& owner, KyWYRenderTrack& track, const KyResource& resource, int index,
                                AddFromResource<Effect> add) {
    // The resource is resolved first, since both the edit layer's value and the effect's duration
    // come from it. The null passed last declines the error code, so the host sees a failure only
    // as a null handle.
    const KyWYResource* value = resource.usableResource();
    return value != nullptr ? handleOf<Public>(owner, (track.*add)(*value, value->duration(), index, nullptr))
                            : nullptr;
}

// A copy of source when it is an effect of the family; any other effect gives null.
template <typename Public, typename Effect>
std::shared_ptr<Public> copyFrom(const KyTrack& owner, KyWYRenderTrack* track, KyWYBaseEffect* source, int index,
                                 AddByCopy<Effect> copy) {
    // Run this while the caller's EditCall is open, since track and source are raw pointers
    // obtained through that call. The cast also turns a null source into a null effect.
    auto* effect = dynamic_cast<Effect*>(source);
    // Unlike addFrom, which gets a reference from ask, this receives a pointer that may be null,
    // because its callers look the track up themselves.
    if (track == nullptr || effect == nullptr) return nullptr;
    return handleOf<Public>(owner, (track->*copy)(effect, index, nullptr));
}

template <typename Public, typename Effect, typename Keep>
std::vector<std::shared_ptr<Public>> handlesOf(const KyTrack& owner, KyWYRenderTrack& track, ListAll<Effect> list,
                                               Keep keep) {
    // Builds the handles in the order in which the edit layer lists the effects. The keep test
    // runs on the raw effect, so no handle is made for one that is filtered out.
    std::vector<Effect*> effects;
    (track.*list)(effects);
    std::vector<std::shared_ptr<Public>> handles;
    for (Effect* effect : effects) {
        if (!keep(*effect)) continue;
        // Effects that yield no handle of the wanted class are skipped, so the host never finds a
        // null among the results; the list can then be shorter than the edit layer's.
        if (std::shared_ptr<Public> handle = handleOf<Public>(owner, effect)) handles.push_back(std::move(handle));
    }
    return handles;
}

template <typename Public, typename Effect>
std::vector<std::shared_ptr<Public>> handlesOf(const KyTrack& owner, KyWYRenderTrack& track, ListAll<Effect> list) {
    // The form for unfiltered listings: its test accepts every effect.
    return handlesOf<Public>(owner, track, list, [](const Effect&) { return true; });
}

// The optional separates two cases for the host: nullopt means that the track could not be
// reached, an empty vector that it was reached and has no matching effects.
template <typename Public>
using Handles = std::optional<std::vector<std::shared_ptr<Public>>>;

}  // namespace

KyRenderTrack::~KyRenderTrack() = default;

// ---- placement ----

KyPoint KyRenderTrack::position() {
    return ask<KyWYRenderTrack>(KyPoint{}, [](KyWYRenderTrack& t) {
        const KyEdit::KyWYVec2 p = t.trackPosition();
        return KyPoint{p.x, p.y};
    });
}

void KyRenderTrack::setPosition(KyPoint position) {
    ask<KyWYRenderTrack>(false, [position](KyWYRenderTrack& t) {
        // The edit layer takes floats, so the host's doubles are narrowed here. The comma
        // expression gives the lambda a bool to match the false fallback, a pattern repeated in
        // the setters below.
        return t.setTrackPosition(static_cast<float>(position.x), static_cast<float>(position.y)), true;
    });
}

KyPoint KyRenderTrack::scale() {
    return ask<KyWYRenderTrack>(KyPoint{}, [](KyWYRenderTrack& t) {
        const KyEdit::KyWYVec2 s = t.trackScale();
        return KyPoint{s.x, s.y};
    });
}

void KyRenderTrack::setScale(KyPoint scale) {
    ask<KyWYRenderTrack>(false, [scale](KyWYRenderTrack& t) {
        return t.setTrackScale(static_cast<float>(scale.x), static_cast<float>(scale.y)), true;
    });
}

double KyRenderTrack::rotation() {
    return ask<KyWYRenderTrack>(0.0, [](KyWYRenderTrack& t) { return static_cast<double>(t.trackRotation()); });
}

void KyRenderTrack::setRotation(double degrees) {
    // Degrees are narrowed to float on the way down and rotation() widens them again, so compare a
    // value read back with a tolerance: 0.1 goes down as about 0.1000000015.
    ask<KyWYRenderTrack>(
        false, [degrees](KyWYRenderTrack& t) { return t.setTrackRotation(static_cast<float>(degrees)), true; });
}

float KyRenderTrack::opacity() {
    // An unreachable track reports full opacity, not 0, so 1 does not prove that the track exists.
    return ask<KyWYRenderTrack>(1.0f, [](KyWYRenderTrack& t) { return t.trackOpacity(); });
}

void KyRenderTrack::setOpacity(float opacity) {
    ask<KyWYRenderTrack>(false, [opacity](KyWYRenderTrack& t) { return t.setTrackOpacity(opacity), true; });
}

KyAffineTransform KyRenderTrack::transform() {
    return ask<KyWYRenderTrack>(KyAffineTransform{},
                                [](KyWYRenderTrack& t) { return toHostAffine(t.trackTransform()); });
}

void KyRenderTrack::setTransform(const KyAffineTransform& transform) {
    // The matrix is converted before the call; the lambda can borrow it by reference because ask
    // runs it before returning.
    const KyEdit::KyWYAffine m = toEditAffine(transform);
    ask<KyWYRenderTrack>(false, [&m](KyWYRenderTrack& t) { return t.setTrackTransform(m), true; });
}

bool KyRenderTrack::verticalFlip() {
    return ask<KyWYRenderTrack>(false, [](KyWYRenderTrack& t) { return t.verticalFlippedTrack(); });
}

void KyRenderTrack::setVerticalFlip(bool flip) {
    ask<KyWYRenderTrack>(false, [flip](KyWYRenderTrack& t) { return t.setTrackVerticalFlip(flip), true; });
}

bool KyRenderTrack::horizontalFlip() {
    return ask<KyWYRenderTrack>(false, [](KyWYRenderTrack& t) { return t.horizontalFlippedTrack(); });
}

void KyRenderTrack::setHorizontalFlip(bool flip) {
    ask<KyWYRenderTrack>(false, [flip](KyWYRenderTrack& t) { return t.setTrackHorizontalFlip(flip), true; });
}

void KyRenderTrack::fitToEditContext(bool fill, int margin) {
    ask<KyWYRenderTrack>(false, [fill, margin](KyWYRenderTrack& t) { return t.fitToComposite(fill, margin), true; });
}

KySize KyRenderTrack::getTrackSize() {
    return ask<KyWYRenderTrack>(KySize{}, [](KyWYRenderTrack& t) {
        return KySize{static_cast<double>(t.trackWidth()), static_cast<double>(t.trackHeight())};
    });
}

// ---- keyframes ----

bool KyRenderTrack::addKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value, uint32_t options) {
    // The value is checked against the type before the track is touched, so an unknown type or a
    // value of the wrong kind returns false without starting a call.
    const std::optional<KyWYVariant> variant = toVariant(type, value);
    if (!variant) return false;
    return ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) {
        // The options number becomes the interpolator type as it is, with no range check at this
        // level. The time is also passed as given, without the keyframeKey step that ratioAt makes
        // itself.
        return t.addKeyframeData(keyframeType(type), time, *variant,
                                 static_cast<KyEdit::KyWYProgressInterpolatorType>(options));
    });
}

bool KyRenderTrack::addKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value, const KyBezierPath& path) {
    const std::optional<KyWYVariant> variant = toVariant(type, value);
    if (!variant) return false;
    const std::unique_ptr<KyEdit::KyWYSegmentPath> curve = KyShape::convertUIPathToWYPath(&path);
    return ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) {
        // When the conversion gives no curve, an empty path is passed instead of dereferencing
        // null, so the edit layer decides what an empty curve means.
        return t.addKeyframeData(keyframeType(type), time, *variant, curve ? *curve : KyEdit::KyWYSegmentPath());
    });
}

bool KyRenderTrack::setKeyframeData(uint32_t type, int64_t time, const KeyframeValue& value) {
    // This form passes a value and no interpolation; to choose an interpolator or a curve, use
    // addKeyframeData.
    const std::optional<KyWYVariant> variant = toVariant(type, value);
    if (!variant) return false;
    return ask<KyWYRenderTrack>(
        false, [&](KyWYRenderTrack& t) { return t.setKeyframeData(keyframeType(type), time, *variant); });
}

bool KyRenderTrack::setKeyframeData(uint32_t type, int64_t keyframeTime, int64_t currentTime,
                                    const KeyframeValue& currentValue) {
    // Changes the keyframe at keyframeTime so that the track shows currentValue at currentTime, as
    // when a user edits the picture between two keyframes. It reads the neighbours and the ratio,
    // solves the blend for the edited side and stores the result. Reading and storing share one
    // call, so both work on the same state of the track.
    return ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) {
        const std::optional<KeyframeRatio> around = ratioAt(t, type, currentTime);
        // Both neighbours were converted by the same type, so they hold the same alternative. Once
        // the index of a matches that of currentValue, the std::get calls below cannot throw.
        if (!around || around->a.index() != currentValue.index()) return false;
        // A keyframe at or before the current time is the one the change starts from (a).
        const bool keyframeIsA = currentTime >= keyframeTime;
        // With keyframes at 0 and 1000 and the current time at 250, editing the one at 0 takes b
        // as the fixed side, and editing the one at 1000 takes a. A keyframe exactly at the
        // current time counts as a.
        const Value& other = keyframeIsA ? around->b : around->a;
        const double r = around->ratio;
        Value solved;
        if (const KyPoint* v = std::get_if<KyPoint>(&currentValue)) {
            const KyPoint& o = std::get<KyPoint>(other);
            // x and y are solved separately with the same ratio, since the blend treats the two
            // components independently.
            solved = KyPoint{solveKeyframe(v->x, o.x, r, keyframeIsA), solveKeyframe(v->y, o.y, r, keyframeIsA)};
        } else {
            // The solving is done in double and narrowed only at the end, because Value holds a
            // float for single numbers.
            solved = static_cast<float>(
                solveKeyframe(std::get<float>(currentValue), std::get<float>(other), r, keyframeIsA));
        }
        // The solved value goes through the same conversion as a value from the host, which
        // narrows a point's coordinates to float.
        const std::optional<KyWYVariant> variant = toVariant(type, solved);
        return variant && t.setKeyframeData(keyframeType(type), keyframeTime, *variant);
    });
}

std::optional<KyRenderTrack::KeyframeRatio> KyRenderTrack::keyframeInterpolateRatio(uint32_t type, int64_t time) {
    // Uses the same helper as the solving overload above, so the ratio reported to the host is the
    // one that overload works with.
    return ask<KyWYRenderTrack>(std::optional<KeyframeRatio>(),
                                [&](KyWYRenderTrack& t) { return ratioAt(t, type, time); });
}

std::optional<std::map<int64_t, KyRenderTrack::KeyframeEntry>> KyRenderTrack::keyframesWithType(uint32_t type) {
    using Listing = std::optional<std::map<int64_t, Entry>>;
    return ask<KyWYRenderTrack>(Listing(), [type](KyWYRenderTrack& t) {
        std::map<int64_t, Entry> listing;
        // An unknown type gives an empty map, while nullopt is left for a track that cannot be
        // reached.
        if (type < kKeyframeTypes) {
            for (const auto& [key, data] : t.keyframes(keyframeType(type))) listing.emplace(key, entryOf(type, data));
        }
        return Listing(std::move(listing));
    });
}

std::optional<std::map<int64_t, std::vector<KyRenderTrack::KeyframeEntry>>> KyRenderTrack::keyframes() {
    using Listing = std::optional<std::map<int64_t, std::vector<Entry>>>;
    return ask<KyWYRenderTrack>(Listing(), [](KyWYRenderTrack& t) {
        std::map<int64_t, std::vector<Entry>> listing;
        for (uint32_t type = 0; type < kKeyframeTypes; ++type) {
            // Keyframes of different types at the same key share one vector: two types with a
            // keyframe at 500 give one map entry holding two elements. The outer loop runs upward,
            // so elements are ordered by type, and entry.type tells them apart.
            for (const auto& [key, data] : t.keyframes(keyframeType(type))) listing[key].push_back(entryOf(type, data));
        }
        return Listing(std::move(listing));
    });
}

void KyRenderTrack::removeKeyframeData(uint32_t type, int64_t time) {
    // An unknown type has no keyframes, so nothing is done; the test also keeps the unchecked cast
    // in keyframeType within range.
    if (type >= kKeyframeTypes) return;
    ask<KyWYRenderTrack>(false,
                         [&](KyWYRenderTrack& t) { return t.removeKeyframeData(keyframeType(type), time), true; });
}

void KyRenderTrack::clearKeyFrames(uint32_t type) {
    // Clears one type only; a host that wants none left has to call this for each type from 0 to
    // 3.
    if (type >= kKeyframeTypes) return;
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.clearKeyFrames(keyframeType(type)), true; });
}

// ---- filters ----

std::shared_ptr<KyFilterEffect> KyRenderTrack::addFilter(const KyResource& resource, int index) {
    // The handle is built inside the lambda because the new effect's raw pointer may be used only
    // during the call. The fallback spells out the shared_ptr type so that it agrees with the
    // lambda's result.
    return ask<KyWYRenderTrack>(std::shared_ptr<KyFilterEffect>(), [&](KyWYRenderTrack& t) {
        return addFrom<KyFilterEffect, KyWYFilterEffect>(*this, t, resource, index, &KyWYRenderTrack::addFilter);
    });
}

std::shared_ptr<KyFilterEffect> KyRenderTrack::addFilterByCopy(const KyEffect& effect, int index) {
    // One EditCall covers finding the track and resolving the source effect, so both pointers stay
    // usable until the copy is made. The other additions by copy follow the same pattern.
    EditCall call(mLink.get());
    return copyFrom<KyFilterEffect, KyWYFilterEffect>(*this, dynamic_cast<KyWYRenderTrack*>(getTrack(call)),
                                                      effect.getEffect(call), index, &KyWYRenderTrack::addFilterByCopy);
}

void KyRenderTrack::removeFilter(const std::string& effectId) {
    // The edit layer's answer is dropped, so the host is not told whether an effect with that id
    // was removed.
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.removeFilter(effectId); });
}

std::optional<std::vector<std::shared_ptr<KyFilterEffect>>> KyRenderTrack::getFilters() {
    // The lambda captures this because each handle is made from its owning track. Wrapping the
    // vector in Handles makes an empty list differ from the nullopt fallback.
    return ask<KyWYRenderTrack>(Handles<KyFilterEffect>(), [this](KyWYRenderTrack& t) {
        return Handles<KyFilterEffect>(
            handlesOf<KyFilterEffect, KyWYFilterEffect>(*this, t, &KyWYRenderTrack::getFilters));
    });
}

// ---- animations ----

std::shared_ptr<KyAnimationEffect> KyRenderTrack::addAnimation(const KyResource& resource, int index) {
    return ask<KyWYRenderTrack>(std::shared_ptr<KyAnimationEffect>(), [&](KyWYRenderTrack& t) {
        // The family is chosen by the two template arguments and the member pointer, which have to
        // name the same kind of effect; a mismatched pointer does not compile.
        return addFrom<KyAnimationEffect, KyWYAnimationEffect>(*this, t, resource, index,
                                                               &KyWYRenderTrack::addAnimation);
    });
}

std::shared_ptr<KyAnimationEffect> KyRenderTrack::addAnimationByCopy(const KyEffect& effect, int index) {
    EditCall call(mLink.get());
    // An effect of another family, such as a filter, fails the cast in copyFrom and gives null,
    // with nothing added to the track.
    return copyFrom<KyAnimationEffect, KyWYAnimationEffect>(*this, dynamic_cast<KyWYRenderTrack*>(getTrack(call)),
                                                            effect.getEffect(call), index,
                                                            &KyWYRenderTrack::addAnimationByCopy);
}

void KyRenderTrack::removeAnimation(const std::string& effectId) {
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.removeAnimation(effectId); });
}

std::optional<std::vector<std::shared_ptr<KyAnimationEffect>>> KyRenderTrack::getAnimations() {
    return ask<KyWYRenderTrack>(Handles<KyAnimationEffect>(), [this](KyWYRenderTrack& t) {
        return Handles<KyAnimationEffect>(
            handlesOf<KyAnimationEffect, KyWYAnimationEffect>(*this, t, &KyWYRenderTrack::getAnimations));
    });
}

// ---- video effects ----

std::shared_ptr<KyVideoEffect> KyRenderTrack::addVideoEffect(const KyResource& resource, int index) {
    return ask<KyWYRenderTrack>(std::shared_ptr<KyVideoEffect>(), [&](KyWYRenderTrack& t) {
        // The duration is not a parameter here: addFrom takes it from the resource.
        return addFrom<KyVideoEffect, KyWYVideoEffect>(*this, t, resource, index, &KyWYRenderTrack::addVideoEffect);
    });
}

std::shared_ptr<KyVideoEffect> KyRenderTrack::addVideoEffectByCopy(const KyEffect& effect, int index) {
    EditCall call(mLink.get());
    return copyFrom<KyVideoEffect, KyWYVideoEffect>(*this, dynamic_cast<KyWYRenderTrack*>(getTrack(call)),
                                                    effect.getEffect(call), index,
                                                    &KyWYRenderTrack::addVideoEffectByCopy);
}

void KyRenderTrack::removeVideoEffect(const std::string& effectId) {
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.removeVideoEffect(effectId); });
}

std::optional<std::vector<std::shared_ptr<KyVideoEffect>>> KyRenderTrack::getVideoEffects() {
    return ask<KyWYRenderTrack>(Handles<KyVideoEffect>(), [this](KyWYRenderTrack& t) {
        return Handles<KyVideoEffect>(
            handlesOf<KyVideoEffect, KyWYVideoEffect>(*this, t, &KyWYRenderTrack::getVideoEffects));
    });
}

// ---- generic effects ----

std::shared_ptr<KyGenericEffect> KyRenderTrack::addGenericEffect(uint32_t type, int index) {
    // A generic effect has no content of its own to take a length from.
    constexpr double kDuration = 3.0;
    // There is no resource to check, so addFrom is bypassed and the new effect goes straight to
    // handleOf. The type number is cast without a range check, which leaves unknown types to the
    // edit layer.
    return ask<KyWYRenderTrack>(std::shared_ptr<KyGenericEffect>(), [&](KyWYRenderTrack& t) {
        return handleOf<KyGenericEffect>(
            *this, t.addGenericEffect(static_cast<KyEdit::KyWYGenericEffectType>(type), kDuration, index, nullptr));
    });
}

std::shared_ptr<KyGenericEffect> KyRenderTrack::addGenericEffectByCopy(const KyEffect& effect, int index) {
    EditCall call(mLink.get());
    return copyFrom<KyGenericEffect, KyWYGenericEffect>(*this, dynamic_cast<KyWYRenderTrack*>(getTrack(call)),
                                                        effect.getEffect(call), index,
                                                        &KyWYRenderTrack::addGenericEffectByCopy);
}

void KyRenderTrack::removeGenericEffect(const std::string& effectId) {
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.removeGenericEffect(effectId); });
}

std::optional<std::vector<std::shared_ptr<KyGenericEffect>>> KyRenderTrack::getGenericEffects() {
    return ask<KyWYRenderTrack>(Handles<KyGenericEffect>(), [this](KyWYRenderTrack& t) {
        return Handles<KyGenericEffect>(
            handlesOf<KyGenericEffect, KyWYGenericEffect>(*this, t, &KyWYRenderTrack::getGenericEffects));
    });
}

std::optional<std::vector<std::shared_ptr<KyGenericEffect>>> KyRenderTrack::getGenericEffectsForType(uint32_t type) {
    // The wanted type and the effect's own type are both compared as int32_t, so the host's
    // unsigned number and the edit layer's enumeration meet in one type.
    const auto wanted = static_cast<int32_t>(type);
    return ask<KyWYRenderTrack>(Handles<KyGenericEffect>(), [this, wanted](KyWYRenderTrack& t) {
        // The test reads the type from the edit layer's effect before a handle exists. A type that
        // no effect has, known or not, gives an empty vector rather than nullopt.
        return Handles<KyGenericEffect>(handlesOf<KyGenericEffect, KyWYGenericEffect>(
            *this, t, &KyWYRenderTrack::getGenericEffects,
            [wanted](const KyWYGenericEffect& e) { return static_cast<int32_t>(e.genericEffectType()) == wanted; }));
    });
}

// ---- track animations ----

std::shared_ptr<KyTrackAnimationEffect> KyRenderTrack::addTrackAnimation(const KyResource& resource, int index) {
    return ask<KyWYRenderTrack>(std::shared_ptr<KyTrackAnimationEffect>(), [&](KyWYRenderTrack& t) {
        return addFrom<KyTrackAnimationEffect, KyWYTrackAnimationEffect>(*this, t, resource, index,
                                                                         &KyWYRenderTrack::addTrackAnimation);
    });
}

void KyRenderTrack::removeTrackAnimation(const std::string& effectId) {
    ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.removeTrackAnimation(effectId); });
}

std::optional<std::vector<std::shared_ptr<KyTrackAnimationEffect>>> KyRenderTrack::getTrackAnimations() {
    // As in the other listings, the handles are complete before the call ends, and the raw effect
    // pointers do not leave it.
    return ask<KyWYRenderTrack>(Handles<KyTrackAnimationEffect>(), [this](KyWYRenderTrack& t) {
        return Handles<KyTrackAnimationEffect>(handlesOf<KyTrackAnimationEffect, KyWYTrackAnimationEffect>(
            *this, t, &KyWYRenderTrack::getTrackAnimations));
    });
}

// ---- transition ----

bool KyRenderTrack::setTransition(const KyResource& resource, double seconds) {
    const KyWYResource* value = resource.usableResource();
    // False can mean an unusable resource, an unreachable track or a refusal by the edit layer;
    // the null error code below means that the three are not told apart.
    if (value == nullptr) return false;
    return ask<KyWYRenderTrack>(false, [&](KyWYRenderTrack& t) { return t.setTransition(*value, seconds, nullptr); });
}

void KyRenderTrack::setTransitionDuration(double seconds) {
    ask<KyWYRenderTrack>(false, [seconds](KyWYRenderTrack& t) { return t.setTransitionDuration(seconds), true; });
}

double KyRenderTrack::getTransitionDuration() {
    // The fallback is also a possible duration, so ask hasTransition when the difference between
    // none and 0 matters.
    return ask<KyWYRenderTrack>(0.0, [](KyWYRenderTrack& t) { return t.transitionDuration(); });
}

void KyRenderTrack::removeTransition() {
    ask<KyWYRenderTrack>(false, [](KyWYRenderTrack& t) { return t.removeTransition(), true; });
}

bool KyRenderTrack::hasTransition() {
    return ask<KyWYRenderTrack>(false, [](KyWYRenderTrack& t) { return t.hasTransition(); });
}

std::shared_ptr<KyResource> KyRenderTrack::getTranistionResource() {
    // The resource pointer is read inside the call, and the host receives only what resourceWith
    // makes of it.
    return ask<KyWYRenderTrack>(std::shared_ptr<KyResource>(),
                                [](KyWYRenderTrack& t) { return KyResource::resourceWith(t.transitionResource()); });
}
