#include "api/template/KyTemplatePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/KyCommon.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "audio/AudioTrackManager.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "platform/AudioSink.h"
#include "platform/DisplayLink.h"
#include "platform/MainDispatcher.h"
#include "platform/RunLoopThread.h"
#include "platform/TemplateRenderSession.h"
#include "render/RenderContext.h"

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
    player->m_kyTemplate->setDelegate(player->weak_from_this());
    player->m_playerView->setDelegate(player->weak_from_this());
    return player;
}

KyTemplatePlayer::KyTemplatePlayer(std::shared_ptr<KyTemplate> kyTemplate, std::string audioPath,
                                   SinkFactory sinkFactory)
    : m_kyTemplate(std::move(kyTemplate)),
      m_audioPath(std::move(audioPath)),
      m_sinkFactory(std::move(sinkFactory)),
      m_playerView(std::make_shared<KyPlayerView>(
          KyRect{0, 0, static_cast<double>(m_kyTemplate->getOutputWidth()),
                 static_cast<double>(m_kyTemplate->getOutputHeight())})) {}

KyTemplatePlayer::~KyTemplatePlayer() {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    m_isPlay = false;
    cancelThread();
}

std::shared_ptr<KyTemplate> KyTemplatePlayer::kyTemplate() const {
    std::lock_guard<std::mutex> lock(m_fieldMutex);
    return m_kyTemplate;
}

void KyTemplatePlayer::setKyTemplate(std::shared_ptr<KyTemplate> kyTemplate) {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    stop();
    {
        std::lock_guard<std::mutex> lock(m_fieldMutex);
        m_kyTemplate = std::move(kyTemplate);
    }
    if (auto t = this->kyTemplate()) {
        t->setDelegate(weak_from_this());
    }
    updateContentScale();
}

void KyTemplatePlayer::setDelegate(std::weak_ptr<KyTemplatePlayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(m_fieldMutex);
    m_delegate = std::move(delegate);
}

std::weak_ptr<KyTemplatePlayerDelegate> KyTemplatePlayer::delegate() const {
    std::lock_guard<std::mutex> lock(m_fieldMutex);
    return m_delegate;
}

void KyTemplatePlayer::replaceAudio(const std::string& path) {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    if (m_isPlay) {
        pauseLocked();
    }
    std::lock_guard<std::mutex> lock(m_fieldMutex);
    m_audioPath = path;
}

std::string KyTemplatePlayer::getLoopAudioPath() {
    std::lock_guard<std::mutex> lock(m_fieldMutex);
    return m_audioPath;
}

void KyTemplatePlayer::updateContentScale() {
    auto t = kyTemplate();
    if (!t || !m_playerView) {
        return;
    }
    const KyRect frame = m_playerView->frame();
    if (frame.width > 0 && frame.height > 0) {
        m_playerView->setContentsScale(std::max(static_cast<double>(t->getOutputWidth()) / frame.width,
                                                static_cast<double>(t->getOutputHeight()) / frame.height));
    }
}

// ---- host operations ----

bool KyTemplatePlayer::start() {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    auto t = kyTemplate();
    if (!t || !t->isVaild()) {
        return false;
    }
    m_isStop = false;
    if (!m_displayThread) {
        commitLocked();
    }
    m_displayThread->performSync([this] { setupDisplayLink(); });
    return true;
}

bool KyTemplatePlayer::pause() {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    return pauseLocked();
}

bool KyTemplatePlayer::pauseLocked() {
    m_isPlay = false;
    if (m_displayThread) {
        m_displayThread->performSync([this] { pauseOnThread(); });
    }
    return true;
}

bool KyTemplatePlayer::stop() {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    m_isStop = true;
    m_isPlay = false;
    cancelThread();
    return true;
}

bool KyTemplatePlayer::seek(float seconds) {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    if (!m_displayThread || !m_hasRenderContext) {
        return false;
    }
    const bool wasPlaying = m_isPlay.load();
    pauseLocked();
    bool moved = false;
    m_displayThread->performSync([this, seconds, &moved] {
        if (!m_session) {
            return;
        }
        moved = m_session->seek(TimeUnit(static_cast<double>(seconds), m_frameRate));
        if (m_mixer) {
            m_mixer->setPosition(seconds);
        }
    });
    if (moved) {
        if (wasPlaying) {
            start();
        } else {
            m_displayThread->post([this] { playFrame(); });
        }
    }
    return moved;
}

KyColor KyTemplatePlayer::getPositionColor(double x, double y) {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    if (!m_displayThread) {
        return KyColor{0, 0, 0, 1};
    }
    m_tapX = x;
    m_tapY = y;
    if (!m_needGetPositionColor.exchange(true)) {
        m_displayThread->performSync([this] { playFrame(); });
    }
    const uint32_t c = m_pointColor.load();
    return KyColor{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
}

bool KyTemplatePlayer::snapshot(std::vector<uint8_t>& rgba, int& width, int& height) const {
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    if (m_snapshot.empty()) {
        return false;
    }
    rgba = m_snapshot;
    width = m_snapshotWidth;
    height = m_snapshotHeight;
    return true;
}

Orrin::Core::AudioSink* KyTemplatePlayer::audioSink() const {
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_audioPlayer ? m_audioPlayer->sink() : nullptr;
}

void KyTemplatePlayer::commit() {
    std::lock_guard<std::recursive_mutex> host(m_hostMutex);
    commitLocked();
}

void KyTemplatePlayer::commitLocked() {
    if (m_displayThread) {
        cancelThread();
    }
    // The rebuilt player is paused: the display link went with the old thread, so the flag must
    // go too, or the next start would take the player for playing and do nothing.
    m_isPlay = false;
    m_displayThread = std::make_unique<RunLoopThread>(kDisplayThreadName);
    m_displayThread->performSync([this] { preplay(); });
}

void KyTemplatePlayer::cancelThread() {
    if (!m_displayThread) {
        return;
    }
    m_displayThread->performSync([this] { clearContext(); });
    m_displayThread->cancel();
    m_displayThread->join();
    m_displayThread.reset();
}

// ---- display thread ----

void KyTemplatePlayer::preplay() { setupContext(); }

void KyTemplatePlayer::setupContext() {
    auto t = kyTemplate();
    if (!t) {
        return;
    }
    m_frameRate = t->frameRate();
    if (t->source() != KyTemplate::SourceFolder && t->source() != KyTemplate::SourceVideo) {
        // Camera templates need a camera provider, which this platform does not have.
        KyCommon::printLog("KyTemplatePlayer: template source " + std::to_string(t->source()) + " has no preview here",
                           5);
        return;
    }
    Orrin::Core::TemplateRenderSession::Options options;
    options.width = static_cast<int>(t->getOutputWidth());
    options.height = static_cast<int>(t->getOutputHeight());
    options.output = Orrin::Core::TemplateRenderSession::Output::Drawable;
    // Binding builds the template's mix in the render context's own mixer, which the sound
    // output pulls.
    m_session = Orrin::Core::TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(t), options);
    if (!m_session) {
        KyCommon::printLog("KyTemplatePlayer: no GL context for the preview", 5);
        return;
    }
    m_renderContext = m_session->renderContext();
    m_mixer = m_session->mixer();
    if (m_mixer) {
        std::unique_ptr<KyAudioPlayer> player(new KyAudioPlayer(m_mixer, m_sinkFactory ? m_sinkFactory() : nullptr));
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_audioPlayer = std::move(player);
    }
    m_hasRenderContext = m_renderContext != nullptr;
}

void KyTemplatePlayer::setupDisplayLink() {
    if (m_isPlay || !m_renderContext) {
        return;
    }
    if (m_renderContext->isComeToEnd()) {
        m_session->seek(TimeUnit());
        if (m_mixer) {
            m_mixer->setPosition(0.0f);
        }
    }
    // The sound waits for the first frame: holdSoundToPicture starts it once that frame is shown.
    // Started here, it would run ahead by as long as the first frame takes (programs compiled,
    // decoder opened), which on a slow machine is a second or more.
    m_soundHeld = m_audioPlayer && m_mixer && m_frameRate > 0;
    if (m_audioPlayer && !m_soundHeld) {
        m_audioPlayer->start();
    }
    if (!m_displayLink) {
        m_displayLink = std::make_unique<Orrin::Core::DisplayLink>(
            *m_displayThread, std::trunc(m_frameRate), [this] { playFrame(); });
    }
    m_displayLink->resume();
    m_isPlay = true;
    // The link's first tick comes one period from now, while the sound starts at once; the
    // current frame is shown now so that picture and sound start together.
    m_displayThread->post([this] {
        if (m_isPlay) {
            playFrame();
        }
    });
}

void KyTemplatePlayer::pauseOnThread() {
    m_isPlay = false;
    if (m_displayLink) {
        m_displayLink->pause();
    }
    if (m_audioPlayer) {
        m_audioPlayer->pause();
    }
}

void KyTemplatePlayer::playFrame() {
    if (!m_renderContext) {
        return;
    }
    // Present: the drawable's pixels, upright, go to the view.
    m_session->drawFrame();
    const int64_t frame = m_renderContext->currentLocalTime().frame();
    if (!m_session->readPicture(frame, m_readBack)) {
        return;
    }
    const int w = m_session->width();
    const int h = m_session->height();
    const size_t row = static_cast<size_t>(w) * 4;
    if (m_playerView) {
        m_playerView->present(m_readBack.data(), w, h, frame);
    }
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_snapshot = m_readBack;
        m_snapshotWidth = w;
        m_snapshotHeight = h;
    }
    std::weak_ptr<KyTemplatePlayer> weak = weak_from_this();
    Orrin::Core::MainDispatcher::shared().post([weak, frame] {
        auto self = weak.lock();
        if (!self || !self->m_hasRenderContext) {
            return;
        }
        if (auto delegate = self->delegate().lock()) {
            delegate->playFrameIndex(frame);
        }
    });
    Orrin::Core::Driver::GL()->glFinish();
    if (m_needGetPositionColor) {
        const int px = static_cast<int>(m_tapX.load());
        const int py = static_cast<int>(m_tapY.load());  // rows counted from the top
        if (px >= 0 && px < w && py >= 0 && py < h) {
            const uint8_t* p = m_readBack.data() + static_cast<size_t>(py) * row + static_cast<size_t>(px) * 4;
            m_pointColor = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
    }
    if (!m_renderContext->stepForward()) {
        pauseOnThread();
        return;
    }
    holdSoundToPicture();
}

void KyTemplatePlayer::holdSoundToPicture() {
    // The picture advances one frame per tick and falls behind when a frame takes longer than a
    // tick; the sound runs on the output's clock. Once the sound leads the picture by half a block
    // it is held, and it resumes when the picture is half a block ahead, so the sound heard stays
    // within a block of the frames shown.
    if (!m_isPlay || !m_audioPlayer || !m_mixer || m_frameRate <= 0) {
        return;
    }
    const double picture = static_cast<double>(m_renderContext->currentLocalTime().frame()) / m_frameRate;
    const double lead = m_mixer->getCurrentPosition() - picture;
    const double block = KyAudioPlayer::kBlockSize / KyAudioPlayer::kSampleRate;
    if (!m_soundHeld && lead > 0.5 * block) {
        m_audioPlayer->pause();
        m_soundHeld = true;
    } else if (m_soundHeld && lead <= -0.5 * block) {
        m_audioPlayer->start();
        m_soundHeld = false;
    }
}

void KyTemplatePlayer::clearContext() {
    m_isPlay = false;
    if (m_displayLink) {
        m_displayLink->invalidate();
        m_displayLink.reset();
    }
    // The sound stops before the mixer and the render context go.
    std::unique_ptr<KyAudioPlayer> audio;
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        audio = std::move(m_audioPlayer);
    }
    if (audio) {
        audio->stop();
        audio.reset();
    }
    m_mixer = nullptr;  // goes with the render context
    m_hasRenderContext = false;
    m_renderContext = nullptr;
    // The drawable, the template's binding, the render context, the file's frames and the GL
    // context, in that order.
    m_session.reset();
}
