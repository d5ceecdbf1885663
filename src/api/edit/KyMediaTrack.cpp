/*
 * Carries the host's calls on a media track down to the edit layer's KyWYMediaTrack, converting
 * paths, transforms, shapes and sizes on the way. Simple queries and changes go through ask, which
 * takes the answer for an unreachable track and a function to run on a reachable one. composite()
 * and getMaskShape() open an EditCall themselves and look the track up inside it. Sound setters
 * pass through onSound, and sound getters read one field of the copy made by getAudio.
 */
#include "api/edit/KyMediaTrack.h"

#include <cmath>
#include <limits>

#include "api/edit/KyComposite.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyShape.h"
#include "api/edit/internal/AffineConvert.h"
#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYEditManager.h"
#include "edit/public/KyWYMediaTrack.h"

using KyEdit::KyWYAudio;
using KyEdit::KyWYMediaTrack;

namespace {

// Whole pixels toward zero; a size no int can hold is pinned to the int range rather than left
// to an undefined conversion.
int wholePixels(double value) {
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    // With a 32-bit int, 1920.9 becomes 1920, -0.5 becomes 0 and 3e9 becomes 2147483647. The
    // comparison is made in double, before any cast, because the cast itself is what must not see
    // an oversized number.
    if (whole >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (whole <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}

// fn(the media's sound) inside the track's call; nothing without a sound. The sound is never
// handed out of the call, so nothing of it can outlive its track.
template <typename Fn>
auto onSound(Fn fn) {
    // fn is captured by value because the returned lambda runs after onSound has returned, when
    // the parameter no longer exists. The lambda's bool says whether there was a sound to change.
    return [fn](KyWYMediaTrack& track) {
        KyWYAudio* audio = track.mediaAudio();
        if (audio != nullptr) fn(*audio);
        return audio != nullptr;
    };
}

}  // namespace

KyMediaTrack::~KyMediaTrack() = default;

bool KyMediaTrack::isStaticImage() {
    return ask<KyWYMediaTrack>(true, [](KyWYMediaTrack& t) { return t.isStaticImage(); });
}

bool KyMediaTrack::setResource(const KyResource& resource) {
    // A resource that could not be probed never reaches the track, which keeps its media.
    const KyEdit::KyWYResource* value = resource.usableResource();
    // This is tested before the call, so a resource without a usable value costs no access to the
    // track.
    if (value == nullptr) return false;
    return ask<KyWYMediaTrack>(false, [value](KyWYMediaTrack& t) { return t.replaceMediaResource(*value, nullptr); });
}

std::shared_ptr<KyResource> KyMediaTrack::getResource() {
    return ask<KyWYMediaTrack>(std::shared_ptr<KyResource>(),
                               [](KyWYMediaTrack& t) { return KyResource::resourceWith(t.resource()); });
}

std::shared_ptr<KyComposite> KyMediaTrack::composite() {
    // The call is opened by hand because two lookups must share it: the track, and then the
    // session's composite that the track's resource names.
    EditCall call(mLink.get());
    auto* track = dynamic_cast<KyWYMediaTrack*>(getTrack(call));
    const KyEdit::KyWYResource* resource = track != nullptr ? track->resource() : nullptr;
    // Media that is not a nested composite is recognised by its empty composite id. The null test
    // comes first, since the later conditions dereference the resource.
    if (resource == nullptr || !resource->isValid() || resource->compositeId().empty()) return nullptr;
    KyEdit::KyWYComposite* nested = call.session()->composite(resource->compositeId());
    // The id may name a composite the session does not have, which gives null. Otherwise the new
    // handle takes the link and the uuid, not the nested pointer, which is used only while the
    // call is open.
    return nested != nullptr ? std::make_shared<KyComposite>(mLink, nested->uuid()) : nullptr;
}

void KyMediaTrack::cropMediaWithSize(KySize size, const KyAffineTransform& transform) {
    // Width and height are cut separately, so a canvas of 99.9 by 50.2 is passed on as 99 by 50,
    // never rounded up.
    const int width = wholePixels(size.width);
    const int height = wholePixels(size.height);
    const KyEdit::KyWYAffine t = toEditAffine(transform);
    ask<KyWYMediaTrack>(false, [&](KyWYMediaTrack& track) { return track.setCropData(width, height, t), true; });
}

KyAffineTransform KyMediaTrack::cropTransform() {
    return ask<KyWYMediaTrack>(KyAffineTransform{},
                               [](KyWYMediaTrack& track) { return toHostAffine(track.cropTransform()); });
}

uint32_t KyMediaTrack::blendMode() {
    return ask<KyWYMediaTrack>(0u, [](KyWYMediaTrack& t) { return static_cast<uint32_t>(t.blendMode()); });
}

void KyMediaTrack::setBlendMode(uint32_t mode) {
    // The host's unsigned mode is cast to the signed type the track takes, with no range check
    // here.
    ask<KyWYMediaTrack>(false, [mode](KyWYMediaTrack& t) { return t.setBlendMode(static_cast<int32_t>(mode)), true; });
}

double KyMediaTrack::speed() {
    return ask<KyWYMediaTrack>(1.0, [](KyWYMediaTrack& t) { return t.speed(); });
}

void KyMediaTrack::setSpeed(double speed) {
    ask<KyWYMediaTrack>(false, [speed](KyWYMediaTrack& t) { return t.setSpeed(speed), true; });
}

void KyMediaTrack::setSpeedByCurve(const KyBezierPath& path, double ratio) {
    // An empty path is how the host drops the curve: constant speed 1 first (which removes a curve),
    // then the empty path, which the track ignores.
    const bool removing = path.isEmpty();
    // The conversion is finished before the call starts, and the lambda only borrows its result.
    // The removing case needs an empty path object too, because the same setSpeedByCurve line
    // serves both cases.
    std::unique_ptr<KyEdit::KyWYSegmentPath> converted =
        removing ? std::make_unique<KyEdit::KyWYSegmentPath>() : KyShape::convertUIPathToWYPath(&path);
    ask<KyWYMediaTrack>(false, [&](KyWYMediaTrack& t) {
        // The order matters for a removal: the speed of 1 has to be set before the empty path is
        // passed.
        if (removing) t.setSpeed(1.0);
        t.setSpeedByCurve(*converted, ratio);
        return true;
    });
}

std::optional<KyBezierPath> KyMediaTrack::speedCurvePath() {
    return ask<KyWYMediaTrack>(std::optional<KyBezierPath>(), [](KyWYMediaTrack& t) {
        // The curve is asked for first, so a track without one gives nullopt rather than an empty
        // path.
        return t.hasSpeedCurve() ? std::optional<KyBezierPath>(KyShape::convertWYPathToUIPath(t.speedCurvePath()))
                                 : std::nullopt;
    });
}

double KyMediaTrack::speedCurveRatio() {
    return ask<KyWYMediaTrack>(1.0, [](KyWYMediaTrack& t) { return t.speedCurveRatio(); });
}

bool KyMediaTrack::hasSpeedCurve() {
    return ask<KyWYMediaTrack>(false, [](KyWYMediaTrack& t) { return t.hasSpeedCurve(); });
}

void KyMediaTrack::setFreezeTime(double seconds) {
    ask<KyWYMediaTrack>(false, [seconds](KyWYMediaTrack& t) { return t.setFreezeTime(seconds), true; });
}

bool KyMediaTrack::hasFreeze() {
    return ask<KyWYMediaTrack>(false, [](KyWYMediaTrack& t) { return t.hasFreeze(); });
}

void KyMediaTrack::cancelFreeze() {
    ask<KyWYMediaTrack>(false, [](KyWYMediaTrack& t) { return t.cancelFreeze(), true; });
}

double KyMediaTrack::freezeTime() {
    return ask<KyWYMediaTrack>(0.0, [](KyWYMediaTrack& t) { return t.freezeTime(); });
}

void KyMediaTrack::setMaskShape(KyShape* shape) {
    // A null shape and a shape without an outline both end as a null outline, which the next line
    // treats like an outline with no segments: the mask is removed.
    KyEdit::KyWYShape* outline = shape != nullptr ? shape->getShape() : nullptr;
    const bool removing = outline == nullptr || outline->segments().empty();
    // The outline is closed inside the call, so when the track cannot be reached the caller's
    // shape stays as it was.
    ask<KyWYMediaTrack>(false, [&](KyWYMediaTrack& t) {
        if (removing) {
            t.removeMaskShape();
        } else {
            // A mask clips to an area, so its outline is closed; the caller sees its shape closed too.
            outline->closePath();
            t.setMaskShape(*outline);
        }
        return true;
    });
}

void KyMediaTrack::setInverseMaskShape(bool inverse) {
    ask<KyWYMediaTrack>(false, [inverse](KyWYMediaTrack& t) { return t.setMaskShapeInverse(inverse), true; });
}

bool KyMediaTrack::isInverseMaskShape() {
    return ask<KyWYMediaTrack>(false, [](KyWYMediaTrack& t) { return t.isMaskShapeInverse(); });
}

std::unique_ptr<KyShape> KyMediaTrack::getMaskShape() {
    // Copied under the call: the copy is the host's, the track keeps its own.
    EditCall call(mLink.get());
    // The cast gives null for a missing track and for a track of another kind alike, so both end
    // in a null mask.
    auto* track = dynamic_cast<KyWYMediaTrack*>(getTrack(call));
    const KyEdit::KyWYShape* mask = track != nullptr ? track->maskShape() : nullptr;
    return mask != nullptr ? std::make_unique<KyShape>(mask) : nullptr;
}

std::optional<KyMediaTrack::Sound> KyMediaTrack::getAudio() {
    return ask<KyWYMediaTrack>(std::optional<Sound>(), [](KyWYMediaTrack& t) -> std::optional<Sound> {
        const KyWYAudio* audio = t.mediaAudio();
        if (audio == nullptr) return std::nullopt;
        // These values follow the order in which Sound declares its fields; reordering the struct
        // without this line would swap the two fades, or volume and pitch, without an error.
        return Sound{audio->enabled(), audio->fadeInDuration(), audio->fadeOutDuration(), audio->volume(),
                     audio->pitch()};
    });
}

// The getters read one copy of the sound; without one it holds the answers of a missing sound.
bool KyMediaTrack::hasAudio() { return getAudio().has_value(); }

// This getter and the four below make a fresh copy per call. A host that needs values belonging to
// the same moment should take one Sound from getAudio instead. Without a sound, value_or supplies
// false here and 0 in the others.
bool KyMediaTrack::audioEnabled() { return getAudio().value_or(Sound{}).enabled; }

double KyMediaTrack::fadeInDuration() { return getAudio().value_or(Sound{}).fadeInDuration; }

double KyMediaTrack::fadeOutDuration() { return getAudio().value_or(Sound{}).fadeOutDuration; }

float KyMediaTrack::volume() { return getAudio().value_or(Sound{}).volume; }

float KyMediaTrack::pitch() { return getAudio().value_or(Sound{}).pitch; }

void KyMediaTrack::setAudioEnable(bool enable) {
    // The bool from onSound is dropped, here and in the setters below, so a missing sound and a
    // missing track are both passed over silently.
    ask<KyWYMediaTrack>(false, onSound([enable](KyWYAudio& a) { a.setEnable(enable); }));
}

void KyMediaTrack::setFadeInDuration(double seconds) {
    ask<KyWYMediaTrack>(false, onSound([seconds](KyWYAudio& a) { a.setFadeInDuration(seconds); }));
}

void KyMediaTrack::setFadeOutDuration(double seconds) {
    ask<KyWYMediaTrack>(false, onSound([seconds](KyWYAudio& a) { a.setFadeOutDuration(seconds); }));
}

void KyMediaTrack::setVolume(float volume) {
    ask<KyWYMediaTrack>(false, onSound([volume](KyWYAudio& a) { a.setVolume(volume); }));
}

void KyMediaTrack::setPitch(float pitch) {
    ask<KyWYMediaTrack>(false, onSound([pitch](KyWYAudio& a) { a.setPitch(pitch); }));
}
