#include "api/edit/KyEditManager.h"

#include "api/KyCommon.h"
#include "api/edit/internal/EditRuntime.h"
#include "api/edit/internal/EditSessionContent.h"
#include "edit/public/KyWYOptions.h"
#include "platform/AudioSink.h"
#include "platform/MainDispatcher.h"

using Orrin::Core::RunLoopThread;

namespace {
const char* const kSessionThreadName = "com.ky.videoEdit.task";
// How far the sound may run past the end of the frame on screen: the next frame's drawing time
// and one more, and the output's block pulled ahead of its playing.
constexpr int kSoundLeadFrames = 2;
constexpr double kSoundLeadSeconds = double(KyWYAudioPlayer::kManagerBlock) / 44100.0;
}  // namespace

std::shared_ptr<KyEditManager> KyEditManager::create(const KyEditOptions& options) {
    std::shared_ptr<KyEditManager> manager(new KyEditManager(options, std::nullopt));
    manager->commit();
    return manager;
}

std::shared_ptr<KyEditManager> KyEditManager::create(const KyEditOptions& options, const std::string& jsonString) {
    std::shared_ptr<KyEditManager> manager(new KyEditManager(options, jsonString));
    manager->commit();
    return manager;
}

KyEditManager::KyEditManager(const KyEditOptions& options, std::optional<std::string> jsonString)
    : KyComposite(std::make_shared<EditSessionLink>(), std::string()),
      mOptions(options),
      mJsonString(std::move(jsonString)),
      mPlayerView(std::make_shared<KyPlayerView>(
          KyRect{0, 0, static_cast<double>(options.width), static_cast<double>(options.height)})),
      mRuntime(std::make_unique<Runtime>()) {
    mPlayerView->setContentsScale(1.0);
}

KyEditManager::~KyEditManager() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    mIsStop = true;
    mIsPlay = false;
    cancelThread();
}

KyEdit::KyWYComposite* KyEditManager::getComposite(const EditCall& call) const { return call.session(); }

void KyEditManager::commit() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    if (!mRuntime->thread) mRuntime->thread = std::make_shared<RunLoopThread>(kSessionThreadName);
    mRuntime->thread->performSync([this] { preplay(); });
    setCompositeId(mRuntime->rootId);
}

void KyEditManager::post(bool whileRendering, std::function<void(KyEditManagerDelegate&)> report, bool endsRender) {
    std::weak_ptr<KyEditManager> weak = weak_from_this();
    const uint64_t ends = mRenderEnds.load();
    // An export's end reaches the delegate even when the manager is gone by then (or is being
    // destroyed, which is what ended the export): the host waits for it.
    std::weak_ptr<KyEditManagerDelegate> endsTo;
    if (endsRender) endsTo = mRuntime->lockDelegate();
    Orrin::Core::MainDispatcher::shared().post(
        [weak, whileRendering, ends, endsRender, endsTo, report = std::move(report)] {
            auto self = weak.lock();
            if (!self) {
                if (auto delegate = endsTo.lock()) report(*delegate);
                return;
            }
            if (endsRender) {
                std::lock_guard<std::mutex> lock(self->mRuntime->renderMutex);
                self->mIsRender = false;
                self->mEndPosted = false;
            }
            // Progress of an export that was cancelled or failed meanwhile is dropped, and so is progress
            // queued before a cancel the export's thread has not taken up yet: no report follows a cancel.
            if (whileRendering && (self->mRenderEnds.load() != ends || self->mCancelRequested.load())) return;
            if (auto delegate = self->mRuntime->lockDelegate()) report(*delegate);
        });
}

void KyEditManager::setDelegate(std::weak_ptr<KyEditManagerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mRuntime->fieldMutex);
    mRuntime->delegate = std::move(delegate);
}

std::weak_ptr<KyEditManagerDelegate> KyEditManager::delegate() const {
    std::lock_guard<std::mutex> lock(mRuntime->fieldMutex);
    return mRuntime->delegate;
}

// ---- document ----

KySize KyEditManager::getSize() {
    EditCall call(mLink.get());
    if (!call.session()) return KySize{};
    return KySize{static_cast<double>(call.session()->width()), static_cast<double>(call.session()->height())};
}

KySize KyEditManager::getOutputSize() {
    EditCall call(mLink.get());
    KyEdit::KyWYEditManager* session = call.session();
    if (session == nullptr) return KySize{};
    int width = 0;
    int height = 0;
    EditSessionContent::scaledSize(*session, width, height);
    return KySize{static_cast<double>(width), static_cast<double>(height)};
}

double KyEditManager::removeTimeError(double seconds) { return snapToWholeFrame(seconds, fps()); }

void KyEditManager::setBackgroundColor(double red, double green, double blue) {
    EditCall call(mLink.get());
    if (KyEdit::KyWYEditManager* session = call.session()) {
        session->setBackgroundColor(
            KyEdit::KyWYColor{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1.0f});
    }
}

bool KyEditManager::resetEditSize(KySize size) {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    const std::shared_ptr<RunLoopThread> thread = mRuntime->thread;
    if (!thread) return false;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    bool laidOut = false;
    thread->performSync([this, width, height, &laidOut] {
        KyEdit::KyWYEditManager* edit = mRuntime->edit;
        if (!edit) return;
        // Handles of other threads wait on the link while the project is rebuilt: its render, and
        // with it the draw lock they would take, is made anew.
        std::lock_guard<std::mutex> handles(mLink->mutex);
        laidOut = edit->resetEditSize(width, height, false);
        if (laidOut) sizeDrawable();
    });
    if (laidOut) mPlayerView->setFrame(KyRect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    return laidOut;
}

std::optional<std::string> KyEditManager::toJson() {
    EditCall call(mLink.get());
    if (!call.session()) return std::nullopt;
    return call.session()->toJson();
}

std::string KyEditManager::loadError() {
    EditCall call(mLink.get());
    return call.session() ? call.session()->loadError() : std::string();
}

std::vector<KyEditUnusableResource> KyEditManager::unusableResources() {
    EditCall call(mLink.get());
    std::vector<KyEditUnusableResource> out;
    if (!call.session()) return out;
    for (const KyEdit::KyWYUnusableResource& r : call.session()->unusableResources()) {
        out.push_back(KyEditUnusableResource{r.path, r.reason});
    }
    return out;
}

std::shared_ptr<KyComposite> KyEditManager::createComposite(int width, int height, int64_t frames) {
    if (width < 1 || height < 1) return nullptr;
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* made =
        call.session() ? call.session()->createComposite(width, height, frames, nullptr) : nullptr;
    return made != nullptr ? std::make_shared<KyComposite>(mLink, made->uuid()) : nullptr;
}

std::shared_ptr<KyComposite> KyEditManager::createComposite(int64_t frames) {
    EditCall call(mLink.get());
    KyEdit::KyWYComposite* made = call.session() ? call.session()->createComposite(frames, nullptr) : nullptr;
    return made != nullptr ? std::make_shared<KyComposite>(mLink, made->uuid()) : nullptr;
}

void KyEditManager::deleteComposite(const std::string& compositeId) {
    EditCall call(mLink.get());
    if (call.session()) call.session()->deleteComposite(compositeId);
}

// ---- preview, host side ----

bool KyEditManager::start() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    const std::shared_ptr<RunLoopThread> thread = mRuntime->thread;
    if (!thread) return false;
    bool hasSession = false;
    thread->performSync([this, &hasSession] {
        hasSession = mRuntime->edit != nullptr;
        if (hasSession) setupDisplayLink();
    });
    if (hasSession) mIsStop = false;
    return hasSession;
}

bool KyEditManager::pause() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    mIsPlay = false;
    if (mRuntime->thread) mRuntime->thread->performSync([this] { pauseOnThread(); });
    return true;
}

bool KyEditManager::stop() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    mIsStop = true;
    mIsPlay = false;
    cancelThread();
    return true;
}

void KyEditManager::cancelThread() {
    const std::shared_ptr<RunLoopThread> thread = mRuntime->thread;
    if (!thread) return;
    // A running export leaves its loop after the current frame (or before its set-up, or once its
    // file is completed) and is not delivered: it ends as a cancel does, with renderCancelled, on
    // the thread's task queued ahead of the one below.
    {
        std::lock_guard<std::mutex> lock(mRuntime->renderMutex);
        if (mIsRender.load()) mCancelRequested = true;
    }
    thread->performSync([this] { clearContext(); });
    thread->cancel();
    thread->join();
    mRuntime->thread.reset();
}

bool KyEditManager::seek(float seconds) {
    {
        std::lock_guard<std::mutex> lock(mRuntime->seekMutex);
        if (mRuntime->isSeek) {
            // Another seek is drawing: this one is done by it when it ends (the latest wins).
            mRuntime->needSeek = true;
            mRuntime->seekTime = seconds;
            return true;
        }
        mRuntime->isSeek = true;
    }
    const bool moved = seekOnce(seconds);
    for (;;) {
        float next = 0.0f;
        {
            std::lock_guard<std::mutex> lock(mRuntime->seekMutex);
            if (!mRuntime->needSeek) {
                mRuntime->isSeek = false;
                break;
            }
            mRuntime->needSeek = false;
            next = mRuntime->seekTime;
        }
        seekOnce(next);
    }
    return moved;
}

bool KyEditManager::seekOnce(float seconds) {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    const std::shared_ptr<RunLoopThread> thread = mRuntime->thread;
    if (!thread) return false;
    const bool wasPlaying = mIsPlay.load();
    bool moved = false;
    bool hasSession = false;
    thread->performSync([this, seconds, wasPlaying, &moved, &hasSession] {
        KyEdit::KyWYEditManager* edit = mRuntime->edit;
        if (!edit) return;
        hasSession = true;
        pauseOnThread();
        moved = edit->setCurrentTime(seconds);
        if (KyEdit::KyWYAudioManager* audio = edit->audioManager()) audio->seek(seconds);
        if (wasPlaying) {
            setupDisplayLink();
        } else {
            playFrame();
        }
    });
    return hasSession && moved;
}

bool KyEditManager::snapshot(std::vector<uint8_t>& rgba, int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mRuntime->snapshotMutex);
    if (mRuntime->snapshot.empty()) return false;
    rgba = mRuntime->snapshot;
    width = mRuntime->snapshotWidth;
    height = mRuntime->snapshotHeight;
    return true;
}

std::vector<KyImage> KyEditManager::getPreviewImages(int count) {
    (void)count;
    return {};
}

// ---- session thread ----

void KyEditManager::preplay() {
    Runtime& rt = *mRuntime;
    if (rt.session) return;
    const KyEdit::KyWYOptions options = mOptions.getOptions();
    Orrin::Core::TemplateRenderSession::Options sessionOptions;
    sessionOptions.width = options.width(true);
    sessionOptions.height = options.height(true);
    // The edit's final pass draws into the session's drawable, which the preview and the export
    // read back; its size is the edit's own at the preview scale.
    sessionOptions.output = Orrin::Core::TemplateRenderSession::Output::Drawable;
    sessionOptions.sizeFromContent = true;
    auto content = std::make_unique<EditSessionContent>(options, mJsonString);
    EditSessionContent* edit = content.get();
    rt.session = Orrin::Core::TemplateRenderSession::create(std::move(content), sessionOptions);
    if (!rt.session) {
        KyCommon::printLog("KyEditManager: no GL context for the session", 5);
        return;
    }
    rt.edit = edit->edit();
    // Without audio in the options there is no manager and so no sound output.
    if (KyEdit::KyWYAudioManager* audio = rt.edit->audioManager()) {
        rt.audioPlayer.reset(new KyWYAudioPlayer(audio, nullptr));
    }
    rt.rootId = rt.edit->uuid();
    mLink->setSession(rt.edit);
}

void KyEditManager::sizeDrawable() {
    Runtime& rt = *mRuntime;
    int width = 0;
    int height = 0;
    if (rt.session->content().outputSize(width, height)) rt.session->resizeDrawable(width, height);
}

void KyEditManager::setupDisplayLink() {
    Runtime& rt = *mRuntime;
    if (mIsPlay.load() || !rt.edit) return;
    KyEdit::KyWYAudioManager* audio = rt.edit->audioManager();
    if (rt.edit->isComeToEnd()) {
        rt.edit->setCurrentTime(0.0);
        if (audio) audio->seek(0.0);
    }
    if (rt.audioPlayer) {
        holdSoundToPicture(rt.edit->currentFrame());
        rt.audioPlayer->start();
    }
    if (!rt.displayLink) {
        rt.displayLink = std::make_unique<Orrin::Core::DisplayLink>(*rt.thread, std::max(rt.edit->fps(), 1),
                                                                    [this] { playFrame(); });
    }
    rt.displayLink->resume();
    mIsPlay = true;
}

void KyEditManager::holdSoundToPicture(int64_t frame) {
    Runtime& rt = *mRuntime;
    if (!rt.audioPlayer || !rt.edit) return;
    const double frameSeconds = 1.0 / std::max(rt.edit->fps(), 1);
    rt.audioPlayer->holdSoundUntil(static_cast<double>(frame + 1 + kSoundLeadFrames) * frameSeconds +
                                   kSoundLeadSeconds);
}

void KyEditManager::pauseOnThread() {
    Runtime& rt = *mRuntime;
    mIsPlay = false;
    if (rt.displayLink) rt.displayLink->pause();
    if (rt.audioPlayer) rt.audioPlayer->pause();
}

void KyEditManager::playFrame() {
    Runtime& rt = *mRuntime;
    if (!rt.edit) return;
    rt.session->makeCurrent();
    rt.session->drawFrame();
    const int64_t frame = rt.edit->currentFrame();
    // The drawable holds the picture's top row first.
    if (rt.session->readPicture(frame, rt.readBack)) {
        const int w = rt.session->width();
        const int h = rt.session->height();
        mPlayerView->present(rt.readBack.data(), w, h, frame);
        std::lock_guard<std::mutex> lock(rt.snapshotMutex);
        rt.snapshot = rt.readBack;
        rt.snapshotWidth = w;
        rt.snapshotHeight = h;
    }
    if (mIsPlay.load()) {
        holdSoundToPicture(frame);
        post(false, [frame](KyEditManagerDelegate& d) { d.playFrameIndex(frame); });
    }
    // A frame drawn while paused (a seek) does not step on: the preview rests on it.
    if (mIsPlay.load() && !rt.edit->stepForward()) pauseOnThread();
}

void KyEditManager::clearContext() {
    Runtime& rt = *mRuntime;
    mIsPlay = false;
    if (rt.displayLink) {
        rt.displayLink->invalidate();
        rt.displayLink.reset();
    }
    releaseObject(false);
    // The sound stops before the session and its mixer go.
    if (rt.audioPlayer) {
        rt.audioPlayer->stop();
        rt.audioPlayer.reset();
    }
    // Handles see no session from here on.
    mLink->setSession(nullptr);
    rt.edit = nullptr;
    // The drawable, the edit and the GL context, back to the pool.
    rt.session.reset();
}
