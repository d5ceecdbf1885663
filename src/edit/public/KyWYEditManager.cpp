/*
 * Forwards the host's calls to a KyEditManagerInternal that the handle owns, which keeps the
 * engine's types behind a forward declaration. Arguments, results and error pointers mostly pass
 * through unchanged; what is added here is the conversion of colours and of a texture number, and
 * the handling of the draw lock. A thread that changes the document calls waitDrawLock(), makes
 * its changes through the other methods, then calls signalDrawLock(), which publishes them before
 * it releases. The plain forwards do not take that lock here, so the pairing is up to the caller.
 */
#include "edit/public/KyWYEditManager.h"

#include "edit/KyAudioManagerImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "foundation/Semaphore.h"

namespace KyEdit {

KyWYEditManager::KyWYEditManager(const KyWYOptions& options, bool outputFlip, unsigned customOutputTexture,
                                 int customOutputFramebuffer)
    : mSession(
          std::make_unique<KyEditManagerInternal>(options, outputFlip, customOutputTexture, customOutputFramebuffer)) {
    // The session is given a raw pointer back to its owner. The unique_ptr member rules out
    // copying the handle and the declared destructor rules out an implicit move, so the address
    // stays right for the handle's whole life.
    mSession->setPublicManager(this);
}

KyWYEditManager::KyWYEditManager(const KyWYOptions& options, const std::string& json, bool outputFlip,
                                 unsigned customOutputTexture, int customOutputFramebuffer)
    : mSession(std::make_unique<KyEditManagerInternal>(options, json, outputFlip, customOutputTexture,
                                                       customOutputFramebuffer)) {
    // This runs after the session's constructor has returned, so code reached while the session is
    // being constructed from the json cannot yet count on the public manager being set.
    mSession->setPublicManager(this);
}

// Defaulted here and not in the header because unique_ptr needs the complete KyEditManagerInternal
// to delete it, and the header only forward-declares that class.
KyWYEditManager::~KyWYEditManager() = default;

int KyWYEditManager::width() { return mSession->width(); }
int KyWYEditManager::height() { return mSession->height(); }
int KyWYEditManager::fps() { return mSession->fps(); }
int64_t KyWYEditManager::frames() { return mSession->frames(); }
bool KyWYEditManager::lengthSet() { return mSession->lengthSet(); }
double KyWYEditManager::duration() { return mSession->duration(); }
double KyWYEditManager::contentMaxTime(bool excludeAudio) { return mSession->contentMaxTime(excludeAudio); }
std::string KyWYEditManager::uuid() { return mSession->uuid(); }
KyWYTrackGroup* KyWYEditManager::addGroupAtIndex(int index) { return mSession->addGroupAtIndex(index); }
KyWYTrackGroup* KyWYEditManager::group(const std::string& id) { return mSession->group(id); }
KyWYTrackGroup* KyWYEditManager::groupAtIndex(int index) { return mSession->groupAtIndex(index); }
void KyWYEditManager::moveGroupTo(const std::string& id, int index) { mSession->moveGroupTo(id, index); }
void KyWYEditManager::deleteGroup(const std::string& id) { mSession->deleteGroup(id); }
// Hands on the session's reference without copying the list.
const std::vector<KyWYTrackGroup*>& KyWYEditManager::groups() { return mSession->groups(); }
void KyWYEditManager::setDurationInFrame(int64_t frames) { mSession->setDurationInFrame(frames); }
void KyWYEditManager::setDuration(double seconds) { mSession->setDuration(seconds); }
bool KyWYEditManager::setCurrentTime(double seconds) { return mSession->setCurrentTime(seconds); }
bool KyWYEditManager::setCurrentFrame(int64_t frame) { return mSession->setCurrentFrame(frame); }
bool KyWYEditManager::isComeToEnd() { return mSession->isComeToEnd(); }
bool KyWYEditManager::stepForward() { return mSession->stepForward(); }
int64_t KyWYEditManager::currentFrame() { return mSession->currentFrame(); }
void KyWYEditManager::draw() { mSession->draw(); }
unsigned KyWYEditManager::outputTexture() { return mSession->outputTexture(); }

KyWYMediaTrack* KyWYEditManager::createMediaTrack(const KyWYResource& resource, double duration,
                                                  KyWY_ERROR_CODE* error) {
    // No error code is written at this level; the pointer goes on as the caller gave it, null
    // included.
    return mSession->createMediaTrack(resource, duration, error);
}

// Without a duration the session's own overload is called, so the choice of length is made there
// and no default is filled in here.
KyWYStickerTrack* KyWYEditManager::createStickerTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    return mSession->createStickerTrack(resource, error);
}

KyWYStickerTrack* KyWYEditManager::createStickerTrack(const KyWYResource& resource, double duration,
                                                      KyWY_ERROR_CODE* error) {
    return mSession->createStickerTrack(resource, duration, error);
}

KyWYTextTrack* KyWYEditManager::createTextTrack(double duration, KyWY_ERROR_CODE* error) {
    return mSession->createTextTrack(duration, error);
}

KyWYAudioTrack* KyWYEditManager::createAudioTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    return mSession->createAudioTrack(resource, error);
}

KyWYAudioTrack* KyWYEditManager::createAudioTrack(const KyWYResource& resource, double duration,
                                                  KyWY_ERROR_CODE* error) {
    return mSession->createAudioTrack(resource, duration, error);
}

void KyWYEditManager::deleteTrack(const std::string& id) { mSession->deleteTrack(id); }
KyWYTrack* KyWYEditManager::cloneTrack(const std::string& id) { return mSession->cloneTrack(id); }
KyWYTrack* KyWYEditManager::cloneTrack(KyWYTrack* track) { return mSession->cloneTrack(track); }
KyWYTrack* KyWYEditManager::track(const std::string& id) { return mSession->track(id); }
const std::map<std::string, KyWYTrack*>& KyWYEditManager::tracks() { return mSession->tracks(); }
KyWYTrack* KyWYEditManager::hitTest(float x, float y) { return mSession->hitTest(x, y); }
KyWYTrack* KyWYEditManager::hitTest(float x, float y, KyWYTrackType type) { return mSession->hitTest(x, y, type); }
std::vector<KyWYTrack*> KyWYEditManager::hitTestEx(float x, float y) { return mSession->hitTestEx(x, y); }
std::vector<KyWYTrack*> KyWYEditManager::hitTestEx(float x, float y, KyWYTrackType type) {
    return mSession->hitTestEx(x, y, type);
}

KyWYAudioManager* KyWYEditManager::audioManager() { return mSession->audioManager(); }

void KyWYEditManager::setBackgroundColor(const KyWYColor& color) {
    // The components are passed one by one in the order r, g, b, a, with no scaling or range check
    // on the way.
    mSession->setBackgroundColor(Orrin::Core::Color(color.r, color.g, color.b, color.a));
}

void KyWYEditManager::setBackgroundColor(const std::string& color) {
    // The text is parsed by the engine's Color constructor, so the accepted forms are decided
    // there.
    mSession->setBackgroundColor(Orrin::Core::Color(color));
}

std::string KyWYEditManager::toJson() { return mSession->toJson(); }
bool KyWYEditManager::loadFromJson(const std::string& json) { return mSession->loadFromJson(json); }
// The constructor that takes a json text has no result to return, so this is how a host learns
// that its document was refused.
const std::string& KyWYEditManager::loadError() const { return mSession->loadError(); }
const std::vector<KyWYUnusableResource>& KyWYEditManager::unusableResources() const {
    return mSession->unusableResources();
}
bool KyWYEditManager::resetEditSize(int width, int height, bool force) {
    return mSession->resetEditSize(width, height, force);
}
// The reference is mutable: a setter called on it clamps and stores its value without any further
// call to the session.
KyWYOptions& KyWYEditManager::options() { return mSession->options(); }
void KyWYEditManager::beginReadContent() { mSession->beginReadContent(); }
void KyWYEditManager::endReadContent() { mSession->endReadContent(); }

void KyWYEditManager::waitDrawLock() {
    // A null lock means there is nothing to wait for, and the call returns at once. A semaphore
    // does not know which thread holds it, so a second wait before the signal asks for another
    // permit and is not recognised as re-entry.
    if (Orrin::Core::Semaphore* lock = mSession->drawLock()) lock->wait();
}

void KyWYEditManager::signalDrawLock() {
    // What the call changed of the sound reaches the mixer before the next call or draw, and of
    // the pictures the next draw.
    mSession->publishSound();
    // Both steps come before the release, while the caller still holds the lock. If the permit
    // went back first, a waiting thread could get in and still meet the old sound and the old
    // document version. They also run when there is no lock.
    mSession->documentChanged();
    // Returns the one permit that waitDrawLock() took. A signal without its wait would add a
    // permit and let two threads in together.
    if (Orrin::Core::Semaphore* lock = mSession->drawLock()) lock->signal(1);
}

// The work is done by signalDrawLock(), so the document also counts as changed afterwards. Do not
// call this between waitDrawLock() and signalDrawLock(): it waits for the lock itself, and with a
// single permit that wait would never end.
void KyWYEditManager::publishSound() {
    waitDrawLock();
    signalDrawLock();
}

// Texture names are unsigned in OpenGL, hence the cast; values from 0 up arrive unchanged.
void KyWYEditManager::setOutputTexture(int texture) { mSession->setOutputTexture(static_cast<unsigned>(texture)); }
void KyWYEditManager::setDrawToTextureFirst(bool first) { mSession->setDrawToTextureFirst(first); }
void KyWYEditManager::setGLContext(void* context) { mSession->setGLContext(context); }
void* KyWYEditManager::getGLContext() { return mSession->getGLContext(); }
bool KyWYEditManager::exportVideo(const std::string& path, float quality) {
    return mSession->exportVideo(path, quality);
}

KyWYComposite* KyWYEditManager::createComposite(int width, int height, int64_t frames, KyWY_ERROR_CODE* error) {
    return mSession->createComposite(width, height, frames, error);
}

// No size is given in this form, so the session's matching overload settles it.
KyWYComposite* KyWYEditManager::createComposite(int64_t frames, KyWY_ERROR_CODE* error) {
    return mSession->createComposite(frames, error);
}

KyWYComposite* KyWYEditManager::composite(const std::string& id) { return mSession->composite(id); }
void KyWYEditManager::deleteComposite(const std::string& id) { mSession->deleteComposite(id); }

}  // namespace KyEdit
