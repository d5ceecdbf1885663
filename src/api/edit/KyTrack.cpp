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

KyTrack::Type KyTrack::trackType() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? static_cast<Type>(track->trackType()) : None;
}

bool KyTrack::isValid() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr && track->isValid();
}

bool KyTrack::enabled() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr && track->enabled();
}

void KyTrack::setEnable(bool enable) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYTrack* track = getTrack(call)) track->setEnable(enable);
}

std::string KyTrack::groupId() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? track->groupId() : std::string();
}

double KyTrack::trackDisplayTime() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? track->trackDisplayTime() : 0.0;
}

double KyTrack::trackStartTime() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? track->trackStartTime() : 0.0;
}

double KyTrack::trackDuration() {
    EditCall call(mLink.get());
    KyEdit::KyWYTrack* track = getTrack(call);
    return track != nullptr ? track->trackDuration() : 0.0;
}

void KyTrack::moveToTime(double seconds) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYTrack* track = getTrack(call)) track->moveToTime(seconds);
}

void KyTrack::setDuration(double seconds) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYTrack* track = getTrack(call)) track->setDuration(seconds);
}
