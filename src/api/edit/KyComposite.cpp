/*
 * Gives the host access to one composite by its id. Nearly every call goes through ask, which
 * opens an EditCall, looks the composite up afresh with getComposite and runs a function on it, or
 * returns a fallback when it is gone. Groups and tracks found or made there leave as handles built
 * while the call is still open, so the host gets no engine pointers from these methods.
 */
#include "api/edit/KyComposite.h"

#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"
#include "edit/public/KyWYStickerTrack.h"

KyComposite::KyComposite(std::shared_ptr<EditSessionLink> link, std::string compositeId)
    : KyEditHandle(std::move(link)), mCompositeId(std::move(compositeId)) {}

KyComposite::~KyComposite() = default;

KyEdit::KyWYComposite* KyComposite::getComposite(const EditCall& call) const {
    // A composite handle finds only the session's composites, never the root.
    KyEdit::KyWYEditManager* session = call.session();
    // The session is tested first because the lookup needs one, and an empty id stops here instead
    // of reaching it.
    return session != nullptr && !mCompositeId.empty() ? call.composite(mCompositeId) : nullptr;
}

std::map<std::string, std::string>* KyComposite::fieldMap(const EditCall& call) {
    KyEdit::KyWYComposite* composite = getComposite(call);
    // The address is that of the composite's own map, not a copy, so writes through it change the
    // composite and it must not be kept beyond the given call.
    return composite != nullptr ? &composite->fields() : nullptr;
}

std::shared_ptr<KyTrackGroup> KyComposite::groupHandle(const std::string& id) const {
    // The handle carries the group's id together with this composite's id, so it stays tied to the
    // composite it was asked from.
    return std::make_shared<KyTrackGroup>(mLink, id, mCompositeId);
}

template <typename T, typename Fn>
T KyComposite::ask(T fallback, Fn&& fn) {
    // The call is opened before the lookup and lives until fn has returned, which keeps the
    // composite reference usable inside fn. That reference must not be stored or returned from fn.
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* c = getComposite(call);
    // T is taken from the fallback and fn's result is converted to it, so the fallback's type
    // decides the answer's type: int64_t{0} for frames, where a plain 0 would narrow it to int.
    return c != nullptr ? fn(*c) : fallback;
}

int KyComposite::width() {
    return ask(0, [](KyEdit::KyWYComposite& c) { return c.width(); });
}

int KyComposite::height() {
    return ask(0, [](KyEdit::KyWYComposite& c) { return c.height(); });
}

int KyComposite::fps() {
    // The fallback is 1 and not 0, so a host dividing by the rate of a missing composite does not
    // divide by zero.
    return ask(1, [](KyEdit::KyWYComposite& c) { return c.fps(); });
}

int64_t KyComposite::frames() {
    return ask(int64_t{0}, [](KyEdit::KyWYComposite& c) { return c.frames(); });
}

double KyComposite::duration() {
    return ask(0.0, [](KyEdit::KyWYComposite& c) { return c.duration(); });
}

double KyComposite::contentMaxTime(bool excludeAudio) {
    return ask(0.0, [excludeAudio](KyEdit::KyWYComposite& c) { return c.contentMaxTime(excludeAudio); });
}

void KyComposite::setDurationInFrame(int64_t frames) {
    // The comma discards the engine call's result and returns true to match the bool fallback. The
    // host is not told whether the change took place.
    ask(false, [frames](KyEdit::KyWYComposite& c) { return c.setDurationInFrame(frames), true; });
}

void KyComposite::setDuration(double seconds) {
    ask(false, [seconds](KyEdit::KyWYComposite& c) { return c.setDuration(seconds), true; });
}

std::shared_ptr<KyTrackGroup> KyComposite::group(const std::string& groupId) {
    return ask(std::shared_ptr<KyTrackGroup>(), [&](KyEdit::KyWYComposite& c) {
        KyEdit::KyWYTrackGroup* group = c.group(groupId);
        return group != nullptr ? groupHandle(group->uuid()) : nullptr;
    });
}

// An index of -1 lies outside the existing positions, so the group is appended. With three groups,
// 1 inserts before the second, while -1 and 3 both append.
std::shared_ptr<KyTrackGroup> KyComposite::addNewGroup() { return insertNewGroupAt(-1); }

std::shared_ptr<KyTrackGroup> KyComposite::insertNewGroupAt(int index) {
    return ask(std::shared_ptr<KyTrackGroup>(), [&](KyEdit::KyWYComposite& c) {
        // The engine creates the group and its id; only that id goes into the handle, and a null
        // group becomes a null handle.
        KyEdit::KyWYTrackGroup* group = c.addGroupAtIndex(index);
        return group != nullptr ? groupHandle(group->uuid()) : nullptr;
    });
}

void KyComposite::deleteGroup(const std::string& groupId) {
    ask(false, [&](KyEdit::KyWYComposite& c) { return c.deleteGroup(groupId), true; });
}

void KyComposite::moveGroup(const std::string& groupId, int index) {
    ask(false, [&](KyEdit::KyWYComposite& c) { return c.moveGroupTo(groupId, index), true; });
}

std::vector<std::shared_ptr<KyTrackGroup>> KyComposite::groups() {
    // This opens its own call instead of using ask, since it fills a list; the call covers the
    // whole loop, and a missing composite leaves the list empty.
    EditCall call(mLink.get());
    std::vector<std::shared_ptr<KyTrackGroup>> result;
    if (KyEdit::KyWYComposite* c = getComposite(call)) {
        for (KyEdit::KyWYTrackGroup* group : c->groups()) result.push_back(groupHandle(group->uuid()));
    }
    return result;
}

std::shared_ptr<KyTrack> KyComposite::trackHandle(const std::shared_ptr<EditSessionLink>& link,
                                                  const KyEdit::KyWYTrack* track) {
    return KyTrack::trackWith(link, track);
}

std::shared_ptr<KyTrack> KyComposite::createMediaTrack(const KyResource& resource) {
    // The resource is checked before any call is opened, so an unusable one returns null without
    // touching the session. The pointer is only borrowed and is used before this method returns.
    const KyEdit::KyWYResource* value = resource.usableResource();
    if (value == nullptr) return nullptr;
    // The handle is made inside the function because trackHandle reads the new track while the
    // call must still hold it. If the engine refuses and gives null, trackHandle passes the null
    // on.
    return ask(std::shared_ptr<KyTrack>(),
               [&](KyEdit::KyWYComposite& c) { return trackHandle(mLink, c.createMediaTrack(*value, 0.0, nullptr)); });
}

std::shared_ptr<KyTrack> KyComposite::createAudioTrack(const KyResource& resource) {
    const KyEdit::KyWYResource* value = resource.usableResource();
    if (value == nullptr) return nullptr;
    return ask(std::shared_ptr<KyTrack>(),
               [&](KyEdit::KyWYComposite& c) { return trackHandle(mLink, c.createAudioTrack(*value, nullptr)); });
}

std::shared_ptr<KyTrack> KyComposite::createStickerTrack(const KyResource& resource, double duration) {
    const KyEdit::KyWYResource* value = resource.usableResource();
    if (value == nullptr) return nullptr;
    return ask(std::shared_ptr<KyTrack>(), [&](KyEdit::KyWYComposite& c) {
        return trackHandle(mLink, c.createStickerTrack(*value, duration, nullptr));
    });
}

std::shared_ptr<KyTrack> KyComposite::createTextTrack(double duration) {
    return ask(std::shared_ptr<KyTrack>(),
               [&](KyEdit::KyWYComposite& c) { return trackHandle(mLink, c.createTextTrack(duration, nullptr)); });
}

std::shared_ptr<KyTrack> KyComposite::track(const std::string& trackId) {
    // An id the composite does not know and a missing composite both end as null, so the host
    // cannot tell them apart.
    return ask(std::shared_ptr<KyTrack>(),
               [&](KyEdit::KyWYComposite& c) { return trackHandle(mLink, c.track(trackId)); });
}

std::shared_ptr<KyTrack> KyComposite::cloneTrack(const std::string& trackId) {
    return ask(std::shared_ptr<KyTrack>(),
               [&](KyEdit::KyWYComposite& c) { return trackHandle(mLink, c.cloneTrack(trackId)); });
}

void KyComposite::deleteTrack(const std::string& trackId) {
    ask(false, [&](KyEdit::KyWYComposite& c) { return c.deleteTrack(trackId), true; });
}

std::shared_ptr<KyTrack> KyComposite::hitPoint(KyPoint point) {
    // The coordinates are narrowed to float for the engine's hit test, and a miss comes back as a
    // null handle.
    return ask(std::shared_ptr<KyTrack>(), [&](KyEdit::KyWYComposite& c) {
        return trackHandle(mLink, c.hitTest(static_cast<float>(point.x), static_cast<float>(point.y)));
    });
}

std::shared_ptr<KyTrack> KyComposite::hitPoint(KyPoint point, KyTrack::Type type) {
    // Values outside Media to Audio are turned away before the cast below, so the engine is not
    // handed a number outside that range.
    if (type < KyTrack::Media || type > KyTrack::Audio) return nullptr;
    return ask(std::shared_ptr<KyTrack>(), [&](KyEdit::KyWYComposite& c) {
        // The cast carries the number over unchanged, so KyTrack::Type and KyWYTrackType must keep
        // the same numbering; renumbering one alone would make this search for the wrong kind of
        // track.
        return trackHandle(mLink, c.hitTest(static_cast<float>(point.x), static_cast<float>(point.y),
                                            static_cast<KyEdit::KyWYTrackType>(type)));
    });
}
