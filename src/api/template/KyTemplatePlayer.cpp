#include "api/template/KyTemplatePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/internal/PlayerRecording.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioTrackManager.h"
#include "foundation/DrawFailure.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "platform/AudioSink.h"
#include "platform/DisplayLink.h"
#include "platform/MainDispatcher.h"
#include "platform/RunLoopThread.h"
#include "platform/TemplateRenderSession.h"
#include "platform/UserMediaCheck.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using Orrin::Core::RunLoopThread;
using Orrin::Core::TimeUnit;

namespace {
const char* const kDisplayThreadName = "com.ky.display.task";
}

std::shared_ptr<KyTemplatePlayer> KyTemplatePlayer::create(std::shared_ptr<KyTemplate> kyTemplate,
                                                           const std::string& audioPath) {
    return create(std::move(kyTemplate), audioPath, SinkFactory());
}

std::shared_ptr<KyTemplatePlayer> KyTemplatePlayer::create(std::shared_ptr<KyTemplate> kyTemplate,
                                                           const std::string& audioPath, SinkFactory sinkFactory) {
    if (!kyTemplate || kyTemplate->type() != KyTemplate::TypePreview) {
        KyCommon::printLog("KyTemplatePlayer: init with error template type", 5);
        return nullptr;
    }
    std::shared_ptr<KyTemplatePlayer> player(
        new KyTemplatePlayer(std::move(kyTemplate), audioPath, std::move(sinkFactory)));
    player->mKyTemplate->setDelegate(player->weak_from_this());
    player->mPlayerView->setDelegate(player->weak_from_this());
    return player;
}

KyTemplatePlayer::KyTemplatePlayer(std::shared_ptr<KyTemplate> kyTemplate, std::string audioPath,
                                   SinkFactory sinkFactory)
    : mKyTemplate(std::move(kyTemplate)),
      mAudioPath(std::move(audioPath)),
      mSinkFactory(std::move(sinkFactory)),
      mPlayerView(std::make_shared<KyPlayerView>(KyRect{0, 0, static_cast<double>(mKyTemplate->getOutputWidth()),
                                                        static_cast<double>(mKyTemplate->getOutputHeight())})) {}

KyTemplatePlayer::~KyTemplatePlayer() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    mIsPlay = false;
    cancelThread();
}

std::shared_ptr<KyTemplate> KyTemplatePlayer::kyTemplate() const {
    std::lock_guard<std::mutex> lock(mFieldMutex);
    return mKyTemplate;
}

void KyTemplatePlayer::setKyTemplate(std::shared_ptr<KyTemplate> kyTemplate) {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    stop();
    {
        std::lock_guard<std::mutex> lock(mFieldMutex);
        mKyTemplate = std::move(kyTemplate);
    }
    if (auto t = this->kyTemplate()) {
        t->setDelegate(weak_from_this());
    }
    updateContentScale();
}

void KyTemplatePlayer::setDelegate(std::weak_ptr<KyTemplatePlayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mFieldMutex);
    mDelegate = std::move(delegate);
}

std::weak_ptr<KyTemplatePlayerDelegate> KyTemplatePlayer::delegate() const {
    std::lock_guard<std::mutex> lock(mFieldMutex);
    return mDelegate;
}

void KyTemplatePlayer::replaceAudio(const std::string& path) {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    if (mIsPlay) {
        pauseLocked();
    }
    std::lock_guard<std::mutex> lock(mFieldMutex);
    mAudioPath = path;
}

std::string KyTemplatePlayer::getLoopAudioPath() {
    std::lock_guard<std::mutex> lock(mFieldMutex);
    return mAudioPath;
}

std::string KyTemplatePlayer::drawFailure() const {
    std::lock_guard<std::mutex> lock(mFieldMutex);
    return mDrawFailures ? mDrawFailures->first() : std::string();
}

bool KyTemplatePlayer::performWithRenderContext(const std::function<void()>& work) {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    // Without a display thread there is no render context to work on.
    return mDisplayThread && mDisplayThread->performSync(work);
}

void KyTemplatePlayer::updateContentScale() {
    auto t = kyTemplate();
    if (!t || !mPlayerView) {
        return;
    }
    const KyRect frame = mPlayerView->frame();
    if (frame.width > 0 && frame.height > 0) {
        mPlayerView->setContentsScale(std::max(static_cast<double>(t->getOutputWidth()) / frame.width,
                                               static_cast<double>(t->getOutputHeight()) / frame.height));
    }
}

// ---- host operations ----

bool KyTemplatePlayer::start() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    auto t = kyTemplate();
    if (!t || !t->isVaild()) {
        return false;
    }
    if (const Orrin::Core::Config* config = t->getConfigObject(); config != nullptr) {
        if (const std::string why =
                Orrin::Core::UserMediaCheck::firstUnusableReplacement(*config, t->replaceFilePaths());
            !why.empty()) {
            KyCommon::printLog("KyTemplatePlayer: " + why, 5);
            return false;
        }
    }
    mIsStop = false;
    if (!mDisplayThread) {
        commitLocked();
    }
    mDisplayThread->performSync([this] { setupDisplayLink(); });
    return true;
}

bool KyTemplatePlayer::pause() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    return pauseLocked();
}

bool KyTemplatePlayer::pauseLocked() {
    mIsPlay = false;
    if (mDisplayThread) {
        mDisplayThread->performSync([this] { pauseOnThread(); });
    }
    return true;
}

bool KyTemplatePlayer::stop() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    mIsStop = true;
    mIsPlay = false;
    cancelThread();
    return true;
}

bool KyTemplatePlayer::seek(float seconds) {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    if (!mDisplayThread || !mHasRenderContext) {
        return false;
    }
    const bool wasPlaying = mIsPlay.load();
    pauseLocked();
    bool moved = false;
    mDisplayThread->performSync([this, seconds, &moved] {
        if (!mSession) {
            return;
        }
        moved = mSession->seek(TimeUnit(static_cast<double>(seconds), mFrameRate));
        if (mMixer) {
            mMixer->setPosition(seconds);
        }
    });
    if (moved) {
        if (wasPlaying) {
            start();
        } else {
            mDisplayThread->post([this] { playFrame(false); });
        }
    }
    return moved;
}

KyColor KyTemplatePlayer::getPositionColor(double x, double y) {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    if (!mDisplayThread) {
        return KyColor{0, 0, 0, 1};
    }
    mTapX = x;
    mTapY = y;
    if (!mNeedGetPositionColor.exchange(true)) {
        mDisplayThread->performSync([this] { playFrame(false); });
    }
    const uint32_t c = mPointColor.load();
    return KyColor{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
}

bool KyTemplatePlayer::snapshot(std::vector<uint8_t>& rgba, int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mSnapshotMutex);
    if (mSnapshot.empty()) {
        return false;
    }
    rgba = mSnapshot;
    width = mSnapshotWidth;
    height = mSnapshotHeight;
    return true;
}

Orrin::Core::AudioSink* KyTemplatePlayer::audioSink() const {
    std::lock_guard<std::mutex> lock(mSnapshotMutex);
    return mAudioPlayer ? mAudioPlayer->sink() : nullptr;
}

void KyTemplatePlayer::commit() {
    std::lock_guard<std::recursive_mutex> host(mHostMutex);
    commitLocked();
}

void KyTemplatePlayer::commitLocked() {
    if (mDisplayThread) {
        cancelThread();
    }
    // The rebuilt player is paused: the display link went with the old thread, so the flag must
    // go too, or the next start would take the player for playing and do nothing.
    mIsPlay = false;
    mDisplayThread = std::make_unique<RunLoopThread>(kDisplayThreadName);
    mDisplayThread->performSync([this] { preplay(); });
}

void KyTemplatePlayer::needCancelThread() {
    std::weak_ptr<KyTemplatePlayer> weak = weak_from_this();
    Orrin::Core::MainDispatcher::shared().post([weak] {
        auto self = weak.lock();
        if (!self || self->mPlayerView->hasWindow() || !self->mIsStop.load()) return;
        std::lock_guard<std::recursive_mutex> host(self->mHostMutex);
        self->cancelThread();
    });
}

void KyTemplatePlayer::addRepeatMusic(const std::string& path, KyMediaComposition& composition, KyTimeRange videoRange,
                                      KyTimeRange musicRange, float volume) {
    // Media times of 1/6000 s: a range of exactly 0.1 s is not long enough.
    if (std::llround(musicRange.duration * 6000.0) <= 600) return;
    KyCompositionAudioTrack& track = composition.audioTracks.emplace_back();
    Orrin::Audio::AudioFFmpegReader reader(path, Orrin::Audio::SoundPlacement::File);
    if (!reader.valid() || reader.sampleRate <= 0) return;
    const double fileSeconds = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
    const double usable = std::min(fileSeconds, musicRange.duration);
    const double video = videoRange.duration;
    if (usable <= 0 || video <= 0) return;
    auto insert = [&](double duration, double at) {
        track.segments.push_back({path, {musicRange.start, duration}, at});
    };
    if (usable < video) {
        // Whole milliseconds, so that repeats line up with the output's time base. A music shorter
        // than a millisecond would repeat without advancing: nothing is inserted then.
        const double segment = std::trunc(usable * 1000.0) / 1000.0;
        if (segment <= 0) return;
        const auto repeats = static_cast<int64_t>(std::ceil(video / usable));
        double at = videoRange.start;
        for (int64_t i = 0; i + 1 < repeats; ++i) {
            insert(segment, at);
            at += segment;
        }
        insert(videoRange.end() - at, at);
    } else {
        insert(video, videoRange.start);
    }
    track.preferredVolume = volume;
}

void KyTemplatePlayer::cancelThread() {
    dropRecording();
    if (!mDisplayThread) {
        return;
    }
    mDisplayThread->performSync([this] { clearContext(); });
    mDisplayThread->cancel();
    mDisplayThread->join();
    mDisplayThread.reset();
}

// ---- display thread ----

void KyTemplatePlayer::preplay() { setupContext(); }

void KyTemplatePlayer::setupContext() {
    auto t = kyTemplate();
    if (!t) {
        return;
    }
    mFrameRate = t->frameRate();
    // A camera template without a camera has nothing to wait for: it shows its black background.
    mCameraTemplate =
        (t->source() == KyTemplate::SourceCamera || t->source() == KyTemplate::SourceSizedCamera) && t->camera();
    mCameraPictures.clear();
    if (t->source() > KyTemplate::SourceSizedCamera) {
        KyCommon::printLog("KyTemplatePlayer: template source " + std::to_string(t->source()) + " has no preview here",
                           5);
        return;
    }
    Orrin::Core::TemplateRenderSession::Options options;
    options.width = static_cast<int>(t->getOutputWidth());
    options.height = static_cast<int>(t->getOutputHeight());
    // Read back through a ring of two: a frame's read runs while the next one is drawn, and the
    // display thread never waits for the GL work of the frame it just drew while playing.
    options.output = Orrin::Core::TemplateRenderSession::Output::FrameReader;
    options.readerRing = 2;
    // Binding builds the template's mix in the render context's own mixer, which the sound
    // output pulls.
    mSession = Orrin::Core::TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(t), options);
    if (!mSession) {
        KyCommon::printLog("KyTemplatePlayer: no GL context for the preview", 5);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mFieldMutex);
        mDrawFailures = mSession->drawFailures();
    }
    mRenderContext = mSession->renderContext();
    mMixer = mSession->mixer();
    if (mMixer) {
        std::unique_ptr<KyAudioPlayer> player(new KyAudioPlayer(mMixer, mSinkFactory ? mSinkFactory() : nullptr));
        std::lock_guard<std::mutex> lock(mSnapshotMutex);
        mAudioPlayer = std::move(player);
    }
    mHasRenderContext = mRenderContext != nullptr;
}

void KyTemplatePlayer::setupDisplayLink() {
    if (mIsPlay || !mRenderContext) {
        return;
    }
    if (mRenderContext->isComeToEnd()) {
        mSession->seek(TimeUnit());
        if (mMixer) {
            mMixer->setPosition(0.0f);
        }
    }
    // The sound waits for the first frame: startHeldSound starts it once that frame is shown.
    // Started here, it would run ahead by as long as the first frame takes (programs compiled,
    // decoder opened), which on a slow machine is a second or more.
    mSoundHeld = mAudioPlayer && mMixer && mFrameRate > 0;
    if (mAudioPlayer && !mSoundHeld) {
        mAudioPlayer->start();
    }
    if (!mDisplayLink) {
        mDisplayLink = std::make_unique<Orrin::Core::DisplayLink>(*mDisplayThread, std::trunc(mFrameRate),
                                                                  [this] { playFrame(true); });
    }
    mDisplayLink->resume();
    mIsPlay = true;
    // The link's first tick comes one period from now, while the sound starts at once; the
    // current frame is shown now so that picture and sound start together.
    mDisplayThread->post([this] {
        if (mIsPlay) {
            playFrame(false);
        }
    });
}

void KyTemplatePlayer::pauseOnThread() {
    mIsPlay = false;
    // The frame still being read back is shown: it is the one the player rests on.
    if (mSession) {
        mSession->flushPictures(
            mReadBack, [this](int64_t index, const std::vector<uint8_t>& rgba) { presentPicture(index, rgba); });
    }
    if (mDisplayLink) {
        mDisplayLink->pause();
    }
    if (mAudioPlayer) {
        mAudioPlayer->pause();
    }
}

void KyTemplatePlayer::playFrame(bool pipelined) {
    if (!mRenderContext) {
        return;
    }
    if (pipelined) {
        catchUpWithSound();
    }
    mSession->drawFrame();
    const int64_t frame = mRenderContext->currentLocalTime().frame();
    noteCameraPicture(frame);
    const Orrin::Core::TemplateRenderSession::PictureShower show =
        [this](int64_t index, const std::vector<uint8_t>& rgba) { presentPicture(index, rgba); };
    if (!mSession->readPictureQueued(frame, mReadBack, show)) {
        return;
    }
    // Outside steady play (the first frame, a seek, a colour pick) the frame is shown at once.
    if (!pipelined) {
        mSession->flushPictures(mReadBack, show);
    }
    if (!mRenderContext->stepForward()) {
        mSession->flushPictures(mReadBack, show);
        pauseOnThread();
        return;
    }
    startHeldSound();
}

void KyTemplatePlayer::presentPicture(int64_t frame, const std::vector<uint8_t>& rgba) {
    const int w = mSession->width();
    const int h = mSession->height();
    const size_t row = static_cast<size_t>(w) * 4;
    if (rgba.size() < row * static_cast<size_t>(h)) {
        return;
    }
    double cameraSeconds = -1;
    if (mCameraTemplate && (cameraSeconds = takeCameraPicture(frame)) < 0) {
        // Black: the camera's first picture was not there when this frame was drawn. Nothing is
        // shown, recorded or reported until there is one.
        return;
    }
    if (mPlayerView) {
        mPlayerView->present(rgba.data(), w, h, frame);
    }
    if (auto recording = this->recording()) {
        if (mCameraTemplate) {
            // The camera's pictures keep their own times, however late they were drawn.
            recording->appendTimedFrame(rgba.data(), w, h, cameraSeconds);
        } else {
            recording->appendFrame(rgba.data(), w, h, frame);
            recordSoundOfPicture(*recording, frame);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mSnapshotMutex);
        mSnapshot = rgba;
        mSnapshotWidth = w;
        mSnapshotHeight = h;
    }
    std::weak_ptr<KyTemplatePlayer> weak = weak_from_this();
    Orrin::Core::MainDispatcher::shared().post([weak, frame] {
        auto self = weak.lock();
        if (!self || !self->mHasRenderContext) {
            return;
        }
        if (auto delegate = self->delegate().lock()) {
            delegate->playFrameIndex(frame);
        }
    });
    if (mNeedGetPositionColor) {
        const int px = static_cast<int>(mTapX.load());
        const int py = static_cast<int>(mTapY.load());  // rows counted from the top
        if (px >= 0 && px < w && py >= 0 && py < h) {
            const uint8_t* p = rgba.data() + static_cast<size_t>(py) * row + static_cast<size_t>(px) * 4;
            mPointColor = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
    }
}

void KyTemplatePlayer::catchUpWithSound() {
    // The sound runs on the output's clock and the picture one frame a tick. A picture that falls
    // behind (a frame drawn slower than a tick) jumps to the sound's frame, and the frames passed
    // over are counted. The mixer's position moves a block at a time, so the picture may trail it
    // by a block's worth of frames before that counts as late.
    // A recording's sound follows the picture instead: no frame of it is passed over.
    if (!mIsPlay || mSoundHeld || !mAudioPlayer || !mMixer || mFrameRate <= 0 || mAudioPlayer->followsPicture()) {
        return;
    }
    const int64_t current = mRenderContext->currentLocalTime().frame();
    const int64_t due = static_cast<int64_t>(std::floor(mMixer->getCurrentPosition() * mFrameRate));
    const double block = KyAudioPlayer::kBlockSize / KyAudioPlayer::kSampleRate;
    const int64_t slack = static_cast<int64_t>(std::ceil(block * mFrameRate));
    if (due <= current + slack) {
        return;
    }
    mSession->seek(TimeUnit(due, static_cast<double>(mFrameRate)));
    const int64_t now = mRenderContext->currentLocalTime().frame();
    if (now > current) {
        mSkippedFrames += now - current;
        // A camera's pictures are recorded by their own times, not by the preview's frames.
        auto recording = mCameraTemplate ? nullptr : this->recording();
        if (recording) {
            recording->passedOver(current, now);
        }
    }
}

void KyTemplatePlayer::recordSoundOfPicture(PlayerRecording& recording, int64_t frame) {
    if (!mAudioPlayer || !mAudioPlayer->followsPicture()) {
        return;
    }
    const int64_t lacking = recording.soundLacking();
    if (lacking < 0) {
        // The recording ended (it failed): the output takes the mix on its own clock again.
        mAudioPlayer->followPicture(false);
        return;
    }
    // The recording's sound starts at its first frame's time, wherever the output had got to.
    if (recording.frames() == 1 && mMixer && mFrameRate > 0) {
        mMixer->setPosition(static_cast<float>(static_cast<double>(frame) / mFrameRate));
    }
    if (lacking > 0) {
        mAudioPlayer->pullForPicture(lacking);
    }
}

void KyTemplatePlayer::noteCameraPicture(int64_t frame) {
    if (!mCameraTemplate) {
        return;
    }
    auto t = kyTemplate();
    std::shared_ptr<KyCamera> camera = t ? t->camera() : nullptr;
    double seconds = -1;
    if (camera && !EngineAccess::cameraPictureSeconds(*camera, seconds)) {
        seconds = -1;
    }
    // Frames wait here only while their read-back is in flight: a few at most.
    if (mCameraPictures.size() >= 16) {
        mCameraPictures.pop_front();
    }
    mCameraPictures.push_back({frame, seconds});
}

double KyTemplatePlayer::takeCameraPicture(int64_t frame) {
    // Pictures are presented in the order drawn: frames noted before this one were passed over.
    for (auto it = mCameraPictures.begin(); it != mCameraPictures.end(); ++it) {
        if (it->frame == frame) {
            const double seconds = it->seconds;
            mCameraPictures.erase(mCameraPictures.begin(), it + 1);
            return seconds;
        }
    }
    return -1;
}

void KyTemplatePlayer::startHeldSound() {
    // The sound waited for the first frame to be shown.
    if (mIsPlay && mSoundHeld && mAudioPlayer) {
        mAudioPlayer->start();
        mSoundHeld = false;
    }
}

void KyTemplatePlayer::clearContext() {
    mIsPlay = false;
    if (mDisplayLink) {
        mDisplayLink->invalidate();
        mDisplayLink.reset();
    }
    // The sound stops before the mixer and the render context go.
    std::unique_ptr<KyAudioPlayer> audio;
    {
        std::lock_guard<std::mutex> lock(mSnapshotMutex);
        audio = std::move(mAudioPlayer);
    }
    if (audio) {
        audio->stop();
        audio.reset();
    }
    mMixer = nullptr;  // goes with the render context
    mHasRenderContext = false;
    mRenderContext = nullptr;
    // The drawable, the template's binding, the render context, the file's frames and the GL
    // context, in that order.
    mSession.reset();
}
