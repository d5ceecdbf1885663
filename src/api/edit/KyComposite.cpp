#include "api/edit/KyComposite.h"

#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"

KyComposite::KyComposite(std::shared_ptr<EditSessionLink> link, std::string compositeId)
    : KyEditHandle(std::move(link)), mCompositeId(std::move(compositeId)) {}

KyComposite::~KyComposite() = default;

KyEdit::KyWYComposite* KyComposite::getComposite(const EditCall& call) const {
    // A composite handle finds only the session's composites, never the root.
    KyEdit::KyWYEditManager* session = call.session();
    return session != nullptr && !mCompositeId.empty() ? call.composite(mCompositeId) : nullptr;
}

std::map<std::string, std::string>* KyComposite::fieldMap(const EditCall& call) {
    KyEdit::KyWYComposite* composite = getComposite(call);
    return composite != nullptr ? &composite->fields() : nullptr;
}

std::shared_ptr<KyTrackGroup> KyComposite::groupHandle(const std::string& id) const {
    return std::make_shared<KyTrackGroup>(mLink, id, mCompositeId);
}

int KyComposite::width() {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->width() : 0;
}

int KyComposite::height() {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->height() : 0;
}

int KyComposite::fps() {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->fps() : 1;
}

int64_t KyComposite::frames() {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->frames() : 0;
}

double KyComposite::duration() {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->duration() : 0.0;
}

double KyComposite::contentMaxTime(bool excludeAudio) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    return c != nullptr ? c->contentMaxTime(excludeAudio) : 0.0;
}

void KyComposite::setDurationInFrame(int64_t frames) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYComposite* c = getComposite(call)) c->setDurationInFrame(frames);
}

void KyComposite::setDuration(double seconds) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYComposite* c = getComposite(call)) c->setDuration(seconds);
}

std::shared_ptr<KyTrackGroup> KyComposite::group(const std::string& groupId) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrackGroup* group = c != nullptr ? c->group(groupId) : nullptr;
    return group != nullptr ? groupHandle(group->uuid()) : nullptr;
}

std::shared_ptr<KyTrackGroup> KyComposite::addNewGroup() { return insertNewGroupAt(-1); }

std::shared_ptr<KyTrackGroup> KyComposite::insertNewGroupAt(int index) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrackGroup* group = c != nullptr ? c->addGroupAtIndex(index) : nullptr;
    return group != nullptr ? groupHandle(group->uuid()) : nullptr;
}

void KyComposite::deleteGroup(const std::string& groupId) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYComposite* c = getComposite(call)) c->deleteGroup(groupId);
}

void KyComposite::moveGroup(const std::string& groupId, int index) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYComposite* c = getComposite(call)) c->moveGroupTo(groupId, index);
}

std::vector<std::shared_ptr<KyTrackGroup>> KyComposite::groups() {
    EditCall call(mLink.get());
    std::vector<std::shared_ptr<KyTrackGroup>> result;
    if (KyEdit::KyWYComposite* c = getComposite(call)) {
        for (KyEdit::KyWYTrackGroup* group : c->groups()) result.push_back(groupHandle(group->uuid()));
    }
    return result;
}

std::shared_ptr<KyTrack> KyComposite::createMediaTrack(const KyResource& resource) {
    const KyEdit::KyWYResource* value = resource.getResource();
    if (value == nullptr || !value->isValid()) return nullptr;
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrack* track = c != nullptr ? c->createMediaTrack(*value, 0.0, nullptr) : nullptr;
    return track != nullptr ? std::make_shared<KyTrack>(mLink, track->trackId(), mCompositeId) : nullptr;
}

std::shared_ptr<KyTrack> KyComposite::createAudioTrack(const KyResource& resource) {
    const KyEdit::KyWYResource* value = resource.getResource();
    if (value == nullptr || !value->isValid()) return nullptr;
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrack* track = c != nullptr ? c->createAudioTrack(*value, nullptr) : nullptr;
    return track != nullptr ? std::make_shared<KyTrack>(mLink, track->trackId(), mCompositeId) : nullptr;
}

std::shared_ptr<KyTrack> KyComposite::track(const std::string& trackId) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrack* track = c != nullptr ? c->track(trackId) : nullptr;
    return track != nullptr ? std::make_shared<KyTrack>(mLink, track->trackId(), mCompositeId) : nullptr;
}

std::shared_ptr<KyTrack> KyComposite::cloneTrack(const std::string& trackId) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    KyEdit::KyWYTrack* track = c != nullptr ? c->cloneTrack(trackId) : nullptr;
    return track != nullptr ? std::make_shared<KyTrack>(mLink, track->trackId(), mCompositeId) : nullptr;
}

void KyComposite::deleteTrack(const std::string& trackId) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYComposite* c = getComposite(call)) c->deleteTrack(trackId);
}
