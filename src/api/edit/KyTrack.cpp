#include "api/edit/KyTrack.h"

#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"

KyTrack::KyTrack(std::shared_ptr<EditSessionLink> link, std::string trackId, std::string compositeId)
    : KyEditHandle(std::move(link)), mTrackId(std::move(trackId)), mCompositeId(std::move(compositeId)) {}

KyTrack::~KyTrack() = default;

KyEdit::KyWYTrack* KyTrack::getTrack(const EditCall& call) const {
    KyEdit::KyWYComposite* composite = call.composite(mCompositeId);
    return composite != nullptr && !mTrackId.empty() ? composite->track(mTrackId) : nullptr;
}

std::map<std::string, std::string>* KyTrack::fieldMap(const EditCall& call) {
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? &track->fields() : nullptr;
}

template <typename T, typename Fn>
T KyTrack::ask(T fallback, Fn&& fn) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? fn(*track) : fallback;
}

KyTrack::Type KyTrack::trackType() {
    return ask(None, [](KyEdit::KyWYTrack& t) { return static_cast<Type>(t.trackType()); });
}

bool KyTrack::isValid() {
    return ask(false, [](KyEdit::KyWYTrack& t) { return t.isValid(); });
}

bool KyTrack::enabled() {
    return ask(false, [](KyEdit::KyWYTrack& t) { return t.enabled(); });
}

void KyTrack::setEnable(bool enable) {
    ask(false, [enable](KyEdit::KyWYTrack& t) { return t.setEnable(enable), true; });
}

std::string KyTrack::groupId() {
    return ask(std::string(), [](KyEdit::KyWYTrack& t) { return t.groupId(); });
}

double KyTrack::trackDisplayTime() {
    return ask(0.0, [](KyEdit::KyWYTrack& t) { return t.trackDisplayTime(); });
}

double KyTrack::trackStartTime() {
    return ask(0.0, [](KyEdit::KyWYTrack& t) { return t.trackStartTime(); });
}

double KyTrack::trackDuration() {
    return ask(0.0, [](KyEdit::KyWYTrack& t) { return t.trackDuration(); });
}

void KyTrack::moveToTime(double seconds) {
    ask(false, [seconds](KyEdit::KyWYTrack& t) { return t.moveToTime(seconds), true; });
}

void KyTrack::setDuration(double seconds) {
    ask(false, [seconds](KyEdit::KyWYTrack& t) { return t.setDuration(seconds), true; });
}
