#include "api/edit/KyTrackGroup.h"

#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"

KyTrackGroup::KyTrackGroup(std::shared_ptr<EditSessionLink> link, std::string groupId, std::string compositeId)
    : KyEditHandle(std::move(link)), mGroupId(std::move(groupId)), mCompositeId(std::move(compositeId)) {}

KyTrackGroup::~KyTrackGroup() = default;

KyEdit::KyWYTrackGroup* KyTrackGroup::getGroup(const EditCall& call) const {
    KyEdit::KyWYComposite* composite = call.composite(mCompositeId);
    return composite != nullptr && !mGroupId.empty() ? composite->group(mGroupId) : nullptr;
}

std::map<std::string, std::string>* KyTrackGroup::fieldMap(const EditCall& call) {
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr ? &group->fields() : nullptr;
}

bool KyTrackGroup::addTrack(const std::string& trackId, double displayTime) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr && group->addTrack(trackId, displayTime);
}

bool KyTrackGroup::removeTrack(const std::string& trackId) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr && group->removeTrack(trackId);
}

std::vector<std::shared_ptr<KyTrack>> KyTrackGroup::tracks() {
    EditCall call(mLink.get());
    std::vector<std::shared_ptr<KyTrack>> result;
    if (KyEdit::KyWYTrackGroup* group = getGroup(call)) {
        for (KyEdit::KyWYTrack* track : group->tracks()) {
            if (auto handle = KyTrack::trackWith(mLink, track)) result.push_back(std::move(handle));
        }
    }
    return result;
}

double KyTrackGroup::duration(bool excludeAudio) {
    EditCall call(mLink.get());
    KyEdit::KyWYTrackGroup* group = getGroup(call);
    return group != nullptr ? group->duration(excludeAudio) : 0.0;
}
