/*
 * Maps a track handle's stored ids to the live track on each call and passes the operation on to
 * it. Every lookup goes from the link to the composite and from there to the track, and a miss at
 * either step ends in the fallback given to ask(). No track pointer outlives a call; the two ids
 * and the link are the handle's whole state. trackWith() is where a live track is turned into a
 * handle of the right class.
 */
#include "api/edit/KyTrack.h"

#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyStickerTrack.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYComposite.h"

using KyEdit::KyWYTrack;

namespace {
// Null gives an empty id, which getTrack() answers with null without searching, so a handle built
// from no track behaves like one whose track is gone.
std::string idOf(const KyWYTrack* track) { return track != nullptr ? track->trackId() : std::string(); }

std::string compositeIdOf(const KyWYTrack* track) {
    KyEdit::KyWYComposite* composite = track != nullptr ? track->composite() : nullptr;
    return composite != nullptr ? composite->uuid() : std::string();
}
}  // namespace

// Reads the track directly and opens no call, so the caller must keep the track alive until this
// returns. The link is moved in just one branch, and a kind without a class gives null.
std::shared_ptr<KyTrack> KyTrack::trackWith(std::shared_ptr<EditSessionLink> link, const KyWYTrack* track) {
    if (track == nullptr) return nullptr;
    switch (static_cast<uint32_t>(track->trackType())) {
        case Media:
            return std::make_shared<KyMediaTrack>(std::move(link), track);
        case Sticker:
            return std::make_shared<KyStickerTrack>(std::move(link), track);
        case Text:
            return std::make_shared<KyTextTrack>(std::move(link), track);
        case Audio:
            return std::make_shared<KyAudioTrack>(std::move(link), track);
        default:
            return nullptr;
    }
}

// The track is read only here, for its two ids; the pointer is not kept.
KyTrack::KyTrack(std::shared_ptr<EditSessionLink> link, const KyWYTrack* track)
    : KyTrack(std::move(link), idOf(track), compositeIdOf(track)) {}

KyTrack::KyTrack(std::shared_ptr<EditSessionLink> link, std::string trackId, std::string compositeId)
    : KyEditHandle(std::move(link)), mTrackId(std::move(trackId)), mCompositeId(std::move(compositeId)) {}

KyTrack::~KyTrack() = default;

KyEdit::KyWYComposite* KyTrack::getComposite(const EditCall& call) const { return call.composite(mCompositeId); }

// The result belongs to the edit layer and is meant for use under the call passed in; a caller
// must not store it.
KyWYTrack* KyTrack::getTrack(const EditCall& call) const {
    KyEdit::KyWYComposite* composite = getComposite(call);
    return composite != nullptr && !mTrackId.empty() ? composite->track(mTrackId) : nullptr;
}

std::map<std::string, std::string>* KyTrack::fieldMap(const EditCall& call) {
    KyWYTrack* track = getTrack(call);
    // This points at the track's own map, not at a copy, so writes through it change the track and
    // it must not be used after the call.
    return track != nullptr ? &track->fields() : nullptr;
}

bool KyTrack::isValid() {
    return ask<KyWYTrack>(false, [](KyWYTrack& t) { return t.isValid(); });
}

bool KyTrack::enabled() {
    return ask<KyWYTrack>(false, [](KyWYTrack& t) { return t.enabled(); });
}

void KyTrack::setEnabled(bool enable) {
    ask<KyWYTrack>(false, [enable](KyWYTrack& t) { return t.setEnable(enable), true; });
}

bool KyTrack::loop() {
    return ask<KyWYTrack>(false, [](KyWYTrack& t) { return t.loop(); });
}

void KyTrack::setLoop(bool loop) {
    ask<KyWYTrack>(false, [loop](KyWYTrack& t) { return t.setLoop(loop), true; });
}

double KyTrack::startTime() {
    return ask<KyWYTrack>(0.0, [](KyWYTrack& t) { return t.trackStartTime(); });
}

void KyTrack::setStartTime(double seconds) {
    ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.setStartTime(seconds), true; });
}

double KyTrack::offsetTime() {
    return ask<KyWYTrack>(0.0, [](KyWYTrack& t) { return t.trackOffsetTime(); });
}

void KyTrack::setOffsetTime(double seconds) {
    ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.setOffsetTime(seconds), true; });
}

double KyTrack::duration() {
    return ask<KyWYTrack>(0.0, [](KyWYTrack& t) { return t.trackDuration(); });
}

void KyTrack::setDuration(double seconds) {
    ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.setDuration(seconds), true; });
}

double KyTrack::displayTime() {
    return ask<KyWYTrack>(0.0, [](KyWYTrack& t) { return t.trackDisplayTime(); });
}

void KyTrack::setDisplayTime(double seconds) {
    // Display time is start plus offset, so the offset is solved from it: with a start of 4,
    // asking for 6 sets the offset to 2. Both the read and the write happen in one call, on the
    // same track.
    ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.setOffsetTime(seconds - t.trackStartTime()), true; });
}

uint32_t KyTrack::type() {
    // The fallback 0 equals Media, so a missing track looks like a media track here; trackType()
    // answers None instead and tells them apart.
    return ask<KyWYTrack>(0u, [](KyWYTrack& t) { return static_cast<uint32_t>(t.trackType()); });
}

std::optional<std::string> KyTrack::groupId() {
    return ask<KyWYTrack>(std::optional<std::string>(),
                          [](KyWYTrack& t) { return std::optional<std::string>(t.groupId()); });
}

bool KyTrack::visibleAtTime(double seconds) {
    return ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.visibleAtTime(seconds); });
}

KyTrack::Type KyTrack::trackType() {
    return ask<KyWYTrack>(None, [](KyWYTrack& t) { return static_cast<Type>(t.trackType()); });
}

void KyTrack::moveToTime(double seconds) {
    ask<KyWYTrack>(false, [seconds](KyWYTrack& t) { return t.moveToTime(seconds), true; });
}
