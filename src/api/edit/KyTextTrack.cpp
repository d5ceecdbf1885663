/*
 * Turns each call on a text track handle into a fresh lookup of the track and one operation on it.
 * Nearly every method goes through ask(), whose first argument is both the answer when there is no
 * such text track and what fixes the result type. Getters read the track's current text property
 * and pick one field from it. Resources are checked for a usable value before any lookup, and
 * effects come back wrapped in handles made while the call is still open. Only
 * addTextAnimationByCopy opens its own EditCall, because it has two objects to find.
 */
#include "api/edit/KyTextTrack.h"

#include "api/edit/KyEffect.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyTextAnimationEffect.h"
#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYTextTrack.h"
#include "template/RenderSettings.h"

using KyEdit::KyWYResource;
using KyEdit::KyWYTextData;
using KyEdit::KyWYTextTrack;

namespace {

// Narrows the components to the float colour the edit layer takes and fixes alpha at 1, so (1,
// 0.5, 0) becomes {1.0f, 0.5f, 0.0f, 1.0f}. Nothing is clamped here: the range is the caller's to
// keep.
KyEdit::KyWYColor opaque(double red, double green, double blue) {
    return KyEdit::KyWYColor{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1.0f};
}

}  // namespace

KyTextTrack::~KyTextTrack() = default;

// An empty text comes back as an engaged optional holding "", which keeps it apart from nullopt
// for a missing track.
std::optional<std::string> KyTextTrack::content() {
    return ask<KyWYTextTrack>(std::optional<std::string>(), [](KyWYTextTrack& t) {
        return std::optional<std::string>(t.getCurrentTextProperty().content);
    });
}

void KyTextTrack::setContent(const std::string& content) {
    // The comma operator drops whatever the setter returns and yields true, so that the lambda
    // gives ask() a bool like its fallback. The other setters below use the same form, and the
    // result is ignored.
    ask<KyWYTextTrack>(false, [&content](KyWYTextTrack& t) { return t.setContent(content), true; });
}

float KyTextTrack::strokeWidth() {
    return ask<KyWYTextTrack>(0.0f, [](KyWYTextTrack& t) { return t.getCurrentTextProperty().strokeWidth; });
}

void KyTextTrack::setStrokeWidth(float width) {
    ask<KyWYTextTrack>(false, [width](KyWYTextTrack& t) { return t.setStrokeWidth(width), true; });
}

// The fallback 0 can't be told from a stored 0 by the value alone; a caller who needs to know asks
// isValid().
float KyTextTrack::fontSize() {
    return ask<KyWYTextTrack>(0.0f, [](KyWYTextTrack& t) { return t.getCurrentTextProperty().fontSize; });
}

void KyTextTrack::setFontSize(float size) {
    ask<KyWYTextTrack>(false, [size](KyWYTextTrack& t) { return t.setFontSize(size), true; });
}

int32_t KyTextTrack::tracking() {
    return ask<KyWYTextTrack>(int32_t(0), [](KyWYTextTrack& t) { return t.getCurrentTextProperty().tracking; });
}

void KyTextTrack::setTracking(int32_t tracking) {
    ask<KyWYTextTrack>(false, [tracking](KyWYTextTrack& t) { return t.setTracking(tracking), true; });
}

std::optional<std::string> KyTextTrack::fontFile() {
    return ask<KyWYTextTrack>(std::optional<std::string>(), [](KyWYTextTrack& t) {
        return std::optional<std::string>(t.getCurrentTextProperty().fontFile);
    });
}

void KyTextTrack::setFontFile(const std::string& path) {
    // No path stands for no font of the host's own: the track goes back to the font a new track
    // has, rather than keeping an empty name that every layout would report as unreadable.
    const std::string font = path.empty() ? Orrin::Core::RenderSettings::getDefaultFont() : path;
    // The font is chosen before the call opens, so the lambda only hands over a finished path.
    ask<KyWYTextTrack>(false, [&font](KyWYTextTrack& t) { return t.setFontFile(font), true; });
}

uint32_t KyTextTrack::strokeStyle() {
    // The fallback is stroke under fill rather than 0, because 0 is a real style of its own.
    // Converting it to uint32_t makes ask() return a number, so the lambda has to cast the enum as
    // well.
    return ask<KyWYTextTrack>(uint32_t(KyEdit::KyWYTextStrokeStyleUnderFill), [](KyWYTextTrack& t) {
        return static_cast<uint32_t>(t.getCurrentTextProperty().strokeStyle);
    });
}

void KyTextTrack::setStrokeStyle(uint32_t style) {
    ask<KyWYTextTrack>(false, [style](KyWYTextTrack& t) {
        return t.setStrokeStyle(static_cast<KyEdit::KyWYTextStrokeStyle>(style)), true;
    });
}

uint32_t KyTextTrack::direction() {
    // 0 is also the value for horizontal text, so a missing track reads as a horizontal one. The
    // same goes for alignment(), where 0 is left.
    return ask<KyWYTextTrack>(
        uint32_t(0), [](KyWYTextTrack& t) { return static_cast<uint32_t>(t.getCurrentTextProperty().direction); });
}

void KyTextTrack::setDirection(uint32_t direction) {
    ask<KyWYTextTrack>(false, [direction](KyWYTextTrack& t) {
        return t.setTextDirection(static_cast<KyEdit::KyWYTextDirectionType>(direction)), true;
    });
}

uint32_t KyTextTrack::alignment() {
    return ask<KyWYTextTrack>(
        uint32_t(0), [](KyWYTextTrack& t) { return static_cast<uint32_t>(t.getCurrentTextProperty().alignment); });
}

void KyTextTrack::setAlignment(uint32_t alignment) {
    ask<KyWYTextTrack>(false, [alignment](KyWYTextTrack& t) {
        return t.setAlignment(static_cast<KyEdit::KyWYTextAlignmentType>(alignment)), true;
    });
}

void KyTextTrack::setFillColor(double red, double green, double blue) {
    const KyEdit::KyWYColor color = opaque(red, green, blue);
    ask<KyWYTextTrack>(false, [&color](KyWYTextTrack& t) { return t.setFillColor(color), true; });
}

void KyTextTrack::setStrokeColor(double red, double green, double blue) {
    const KyEdit::KyWYColor color = opaque(red, green, blue);
    ask<KyWYTextTrack>(false, [&color](KyWYTextTrack& t) { return t.setStrokeColor(color), true; });
}

// A resource without a usable value is refused before the track is looked up. The pointer is used
// only inside this method, while the caller's resource is still at hand. The answer is the track's
// own, so false can mean a bad resource, a missing track or a refusal by the track. setBubble()
// works the same way.
bool KyTextTrack::setTextStyle(const KyResource& resource) {
    const KyWYResource* value = resource.usableResource();
    if (value == nullptr) return false;
    return ask<KyWYTextTrack>(false, [value](KyWYTextTrack& t) { return t.setTextStyle(*value, nullptr); });
}

void KyTextTrack::resetTextStyle() {
    ask<KyWYTextTrack>(false, [](KyWYTextTrack& t) { return t.resetTextStyle(), true; });
}

// Wrapped inside the call, while the track that supplies the resource is still held. The null
// fallback is kept for a missing track, as a track without a style still gives a handle.
std::shared_ptr<KyResource> KyTextTrack::styleResource() {
    return ask<KyWYTextTrack>(std::shared_ptr<KyResource>(),
                              [](KyWYTextTrack& t) { return KyResource::resourceWith(t.styleResource()); });
}

bool KyTextTrack::setBubble(const KyResource& resource) {
    const KyWYResource* value = resource.usableResource();
    if (value == nullptr) return false;
    return ask<KyWYTextTrack>(false, [value](KyWYTextTrack& t) { return t.setBubble(*value, nullptr); });
}

void KyTextTrack::removeBubble() {
    ask<KyWYTextTrack>(false, [](KyWYTextTrack& t) { return t.removeBubble(), true; });
}

std::shared_ptr<KyResource> KyTextTrack::bubbleResource() {
    return ask<KyWYTextTrack>(std::shared_ptr<KyResource>(),
                              [](KyWYTextTrack& t) { return KyResource::resourceWith(t.bubbleResource()); });
}

std::shared_ptr<KyTextAnimationEffect> KyTextTrack::addTextAnimation(const KyResource& resource, int index) {
    const KyWYResource* value = resource.usableResource();
    if (value == nullptr) return nullptr;
    // The handle is made inside the call, while the new effect is still the track's.
    return ask<KyWYTextTrack>(std::shared_ptr<KyTextAnimationEffect>(), [&](KyWYTextTrack& t) {
        // The animation's length is taken from the resource, not from the track: a resource of 2.5
        // seconds asks for an effect of 2.5 seconds, however long the text is shown.
        KyEdit::KyWYTextAnimationEffect* effect = t.addTextAnimation(*value, value->duration(), index, nullptr);
        // effectWith() returns the general handle type, and the cast narrows it. A null handle
        // stays null and one of another kind becomes null, so the caller gets either a text
        // animation or nothing.
        return std::dynamic_pointer_cast<KyTextAnimationEffect>(KyEffect::effectWith(*this, effect));
    });
}

// ask() hands its lambda only the track, while finding the source needs the EditCall itself, so
// the call is opened by hand here. Both lookups go through this track's link, which is why the
// source has to belong to the same session.
std::shared_ptr<KyTextAnimationEffect> KyTextTrack::addTextAnimationByCopy(const KyEffect& effect, int index) {
    // The source is found under this track's call, so both stay while the copy is made.
    EditCall call(getManager().get());
    // One null check covers two cases: a track that is gone, since casting null gives null, and a
    // track that is not a text track.
    auto* track = dynamic_cast<KyWYTextTrack*>(getTrack(call));
    if (track == nullptr) return nullptr;
    auto* source = dynamic_cast<KyEdit::KyWYTextAnimationEffect*>(effect.getEffect(call));
    KyEdit::KyWYTextAnimationEffect* copy = track->addTextAnimationByCopy(source, index, nullptr);
    return std::dynamic_pointer_cast<KyTextAnimationEffect>(KyEffect::effectWith(*this, copy));
}

// The track's answer is dropped, so a caller can't tell from here whether the id was found.
void KyTextTrack::removeTextAnimation(const std::string& effectId) {
    ask<KyWYTextTrack>(false, [&effectId](KyWYTextTrack& t) { return t.removeTextAnimation(effectId); });
}

// nullopt means there is no text track, while a text track without animations gives an engaged,
// empty list.
std::optional<std::vector<std::shared_ptr<KyTextAnimationEffect>>> KyTextTrack::getTextAnimations() {
    using List = std::vector<std::shared_ptr<KyTextAnimationEffect>>;
    return ask<KyWYTextTrack>(std::optional<List>(), [this](KyWYTextTrack& t) {
        std::vector<KyEdit::KyWYTextAnimationEffect*> effects;
        t.getTextAnimations(effects);
        List handles;
        handles.reserve(effects.size());
        for (KyEdit::KyWYTextAnimationEffect* effect : effects) {
            // An effect that yields no text animation handle is left out instead of adding a null,
            // so the list may be shorter than the track's own and its positions need not match the
            // indexes there. Callers can use each entry without a null check.
            if (auto handle = std::dynamic_pointer_cast<KyTextAnimationEffect>(KyEffect::effectWith(*this, effect))) {
                handles.push_back(std::move(handle));
            }
        }
        return std::optional<List>(std::move(handles));
    });
}
