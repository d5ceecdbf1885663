/*
 * Reads and changes one effect of an edit through ids instead of a kept pointer. effectWith picks
 * the handle class from the effect's type and copies the ids into it. Later calls open an EditCall
 * on the shared link, then go from composite to track to effect, the last lookup being chosen by
 * the stored kind. Most accessors run a small function on the effect through withEffect or askAs,
 * so a lookup that fails ends in a fallback value or in nothing done. The resource calls narrow
 * the effect once more, to the interface that holds a template.
 */
#include "api/edit/KyEffect.h"

#include "api/edit/KyAnimationEffect.h"
#include "api/edit/KyFilterEffect.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyTextAnimationEffect.h"
#include "api/edit/KyTrack.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "api/edit/KyVideoEffect.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"
#include "edit/public/KyWYTextTrack.h"

using namespace KyEdit;

namespace {

// fn(effect narrowed to its template interface); false for an effect without a template (generic).
template <typename Fn>
bool withTemplateEffect(KyWYBaseEffect& e, Fn&& fn) {
    // The comma drops whatever fn returns: true says that an interface matched and fn ran, not
    // that fn succeeded. A caller that needs fn's outcome captures it.
    if (auto* filter = dynamic_cast<KyWYFilterEffect*>(&e)) return fn(*filter), true;
    if (auto* animation = dynamic_cast<KyWYAnimationEffect*>(&e)) return fn(*animation), true;
    if (auto* video = dynamic_cast<KyWYVideoEffect*>(&e)) return fn(*video), true;
    if (auto* text = dynamic_cast<KyWYTextAnimationEffect*>(&e)) return fn(*text), true;
    if (auto* motion = dynamic_cast<KyWYTrackAnimationEffect*>(&e)) return fn(*motion), true;
    return false;
}

}  // namespace

// The handle gets the track's link and a copy of the effect's id, never the pointer itself, so it
// does not depend on the effect staying alive. A type without a case here gives null.
std::shared_ptr<KyEffect> KyEffect::effectWith(const KyTrack& track, const KyWYBaseEffect* effect) {
    if (effect == nullptr) return nullptr;
    const std::shared_ptr<EditSessionLink>& link = linkOf(track);
    std::string id = effect->uuid();
    switch (effect->type()) {
        case KyWYEffectTypeTextAnimation:
            return std::make_shared<KyTextAnimationEffect>(link, id, track.trackId(), track.compositeId());
        case KyWYEffectTypeFilter:
            return std::make_shared<KyFilterEffect>(link, id, track.trackId(), track.compositeId());
        case KyWYEffectTypeAnimation:
            return std::make_shared<KyAnimationEffect>(link, id, track.trackId(), track.compositeId());
        case KyWYEffectTypeVideoEffect:
            return std::make_shared<KyVideoEffect>(link, id, track.trackId(), track.compositeId());
        case KyWYEffectTypeTrackAnimation:
            return std::make_shared<KyTrackAnimationEffect>(link, id, track.trackId(), track.compositeId());
        case KyWYEffectTypeGeneric:
            return std::make_shared<KyGenericEffect>(link, id, track.trackId(), track.compositeId());
        default:
            return nullptr;
    }
}

KyEffect::KyEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                   std::string compositeId, Kind kind)
    : KyEditHandle(std::move(link)),
      mEffectId(std::move(effectId)),
      mTrackId(std::move(trackId)),
      mCompositeId(std::move(compositeId)),
      mKind(kind) {}

KyEffect::~KyEffect() = default;

// The cast also gives null for a track that is not a visual one. The pointer comes out of the
// caller's EditCall and should not be kept beyond it.
KyWYRenderTrack* KyEffect::getTrack(const EditCall& call) const {
    KyWYComposite* composite = call.composite(mCompositeId);
    if (composite == nullptr || mTrackId.empty()) return nullptr;
    return dynamic_cast<KyWYRenderTrack*>(composite->track(mTrackId));
}

KyWYBaseEffect* KyEffect::getEffect(const EditCall& call) const {
    KyWYRenderTrack* track = getTrack(call);
    if (track == nullptr || mEffectId.empty()) return nullptr;
    switch (mKind) {
        case TextAnimation: {
            auto* text = dynamic_cast<KyWYTextTrack*>(track);
            // Both tests are needed: the cast gives access to getTextAnimation, and the type check
            // turns away an object of this class that reports another track type.
            return text != nullptr && text->trackType() == KyWYTrackTypeText ? text->getTextAnimation(mEffectId)
                                                                             : nullptr;
        }
        case Filter:
            return track->getFilter(mEffectId);
        case Animation:
            return track->getAnimation(mEffectId);
        case VideoEffect:
            return track->getVideoEffect(mEffectId);
        case TrackAnimation:
            return track->getTrackAnimation(mEffectId);
        case Generic:
            return track->getGenericEffect(mEffectId);
    }
    // Reached only with a kind outside the enumerators, since each case above returns.
    return nullptr;
}

// The map belongs to the effect and is not copied: writes through the pointer change the effect,
// and it must not be used after the effect is gone.
std::map<std::string, std::string>* KyEffect::fieldMap(const EditCall& call) {
    KyWYBaseEffect* effect = getEffect(call);
    return effect != nullptr ? &effect->fields() : nullptr;
}

// The call stays open until fn has returned, so fn may use the effect freely but must not keep the
// reference. True means that fn ran; a value the effect refused still gives true.
bool KyEffect::withEffect(const std::function<void(KyWYBaseEffect&)>& fn) {
    EditCall call(mLink.get());
    KyWYBaseEffect* effect = getEffect(call);
    if (effect == nullptr) return false;
    fn(*effect);
    return true;
}

// Converts the stored start to seconds from the track's visible start. Absolute: a start of 5 with
// a track offset of 2 gives 3, and a start of 1 gives -1, before the visible part. End: a track of
// 10 seconds, a start of 1 and a duration of 3 give 10 - 1 - 3 = 6.
double KyEffect::startTime() {
    EditCall call(mLink.get());
    KyWYRenderTrack* track = getTrack(call);
    KyWYBaseEffect* effect = getEffect(call);
    // This check covers the track as well: getEffect finds the same track under the same call and
    // gives null without one.
    if (effect == nullptr) return 0.0;
    switch (effect->followType()) {
        case KyWYEffectTimeFollowAbsolute:
            return effect->startTime() - track->trackOffsetTime();
        case KyWYEffectTimeFollowBegin:
        case KyWYEffectTimeFollowWhole:
            return effect->startTime();
        case KyWYEffectTimeFollowEnd:
            return track->trackDuration() - effect->startTime() - effect->duration();
        default:
            return 0.0;
    }
}

double KyEffect::duration() {
    return askAs<KyWYBaseEffect>(0.0, [](KyWYBaseEffect& e) { return e.duration(); });
}

void KyEffect::setDuration(double seconds) {
    withEffect([seconds](KyWYBaseEffect& e) { e.setDuration(seconds); });
}

uint32_t KyEffect::type() {
    return askAs<KyWYBaseEffect>(0u, [](KyWYBaseEffect& e) { return static_cast<uint32_t>(e.type()); });
}

uint32_t KyEffect::followType() {
    return askAs<KyWYBaseEffect>(1u, [](KyWYBaseEffect& e) { return static_cast<uint32_t>(e.followType()); });
}

void KyEffect::setFollowType(uint32_t type) {
    withEffect([type](KyWYBaseEffect& e) { e.setEffectFollowType(static_cast<int>(type)); });
}

// The raw stored number, with no conversion: in the follow-end example of startTime() this gives 1
// where startTime() gives 6. setFollowOffsetTime() takes the same raw number.
double KyEffect::followOffsetTime() {
    return askAs<KyWYBaseEffect>(0.0, [](KyWYBaseEffect& e) { return e.startTime(); });
}

void KyEffect::setFollowOffsetTime(double seconds) {
    withEffect([seconds](KyWYBaseEffect& e) { e.setStartTime(seconds); });
}

uint32_t KyEffect::extendType() {
    return askAs<KyWYBaseEffect>(2u, [](KyWYBaseEffect& e) { return static_cast<uint32_t>(e.extendType()); });
}

void KyEffect::setExtendType(uint32_t type) {
    withEffect([type](KyWYBaseEffect& e) { e.setEffectExtendType(static_cast<int>(type)); });
}

// Widened from single precision, so a speed set as 1.1 reads back as about 1.10000002.
double KyEffect::speed() {
    return askAs<KyWYBaseEffect>(1.0, [](KyWYBaseEffect& e) { return static_cast<double>(e.speed()); });
}

void KyEffect::setSpeed(double speed) {
    // The effect refuses a speed of 0 or below; a tiny one that narrows to 0 is refused too.
    const float narrowed = static_cast<float>(speed);
    // For example, 1e-50 becomes 0 as a float. The caller is not told of a refusal; speed() shows
    // the value in force.
    withEffect([narrowed](KyWYBaseEffect& e) { e.setSpeed(narrowed); });
}

double KyEffect::durationOfOneCycle() {
    return askAs<KyWYBaseEffect>(1.0, [](KyWYBaseEffect& e) { return e.durationOfOneCycle(); });
}

void KyEffect::setDurationOfOneCycle(double seconds) {
    withEffect([seconds](KyWYBaseEffect& e) { e.setDurationOfOneCycle(seconds); });
}

bool KyEffect::setEffectResource(const KyResource& resource) {
    const KyWYResource* value = resource.usableResource();
    if (value == nullptr) return false;
    // Stays false when the effect is gone or has no template interface, as neither lambda then
    // sets it. Capturing by reference is fine because both run before withEffect returns.
    bool done = false;
    withEffect([&](KyWYBaseEffect& e) {
        withTemplateEffect(e, [&](auto& effect) { done = effect.setResource(*value, nullptr); });
    });
    return done;
}

std::shared_ptr<KyResource> KyEffect::getEffectResource() {
    std::shared_ptr<KyResource> result;
    withEffect([&](KyWYBaseEffect& e) {
        KyWYResource* value = nullptr;
        // Null is left for a gone effect or one without a template interface. An effect that has
        // the interface but no resource still passes its null value to resourceWith.
        if (withTemplateEffect(e, [&](auto& effect) { value = effect.resource(); })) {
            result = KyResource::resourceWith(value);
        }
    });
    return result;
}
