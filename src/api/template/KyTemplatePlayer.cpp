#include "api/template/KyTemplatePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/KyCommon.h"
#include "api/template/internal/TemplateVideoLayer.h"
#include "audio/AudioTrackManager.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/TimeUnit.h"
#include "foundation/Unique.h"
#include "gl/Driver.h"
#include "platform/AudioSink.h"
#include "platform/DisplayLink.h"
#include "platform/GLContextPool.h"
#include "platform/MainDispatcher.h"
#include "platform/RunLoopThread.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using Orrin::Core::RunLoopThread;
using Orrin::Core::TimeUnit;

namespace {
const char* const kDisplayThreadName = "com.ky.display.task";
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
        if (!m_renderContext) {
            return;
        }
        m_renderContext->drawLock()->wait();
        moved = m_renderContext->setCurrentCompTime(TimeUnit(static_cast<double>(seconds), m_frameRate));
        m_renderContext->drawLock()->signal();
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

void KyTemplatePlayer::preplay() {
    setupContext();
    setupTargets();
}

void KyTemplatePlayer::setupContext() {
    auto t = kyTemplate();
    if (!t) {
        return;
    }
    m_context = Orrin::Core::GLContextGet(t->mainCompWidth(), t->mainCompHeight(), nullptr);
    Orrin::Core::GLContextMakeCurrent(m_context);
    Orrin::Core::Driver::GL()->glGenFramebuffers(1, &m_framebuffer);
    m_outputWidth = static_cast<int>(t->getOutputWidth());
    m_outputHeight = static_cast<int>(t->getOutputHeight());
    m_frameRate = t->frameRate();
    // A size the drawable (a renderbuffer) or the compositions' textures cannot have is refused
    // here: nothing is drawn, and no frame buffer of that size is ever allocated.
    GLint maxRenderbuffer = 0;
    GLint maxTexture = 0;
    Orrin::Core::Driver::GL()->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    Orrin::Core::Driver::GL()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    const int64_t largest = std::min(maxRenderbuffer, maxTexture);
    if (std::max<int64_t>(t->getOutputWidth(), t->getOutputHeight()) > largest ||
        std::max(t->mainCompWidth(), t->mainCompHeight()) > largest) {
        KyCommon::printLog("KyTemplatePlayer: the template's size " + std::to_string(t->getOutputWidth()) + "x" +
                               std::to_string(t->getOutputHeight()) + " is larger than a render target can be (" +
                               std::to_string(largest) + " pixels a side)",
                           5);
        m_outputWidth = 0;
        m_outputHeight = 0;
        m_hasRenderContext = false;
        return;
    }

    Orrin::Core::RenderContext* context = nullptr;
    switch (t->source()) {
        case KyTemplate::SourceFolder:
            context = new Orrin::Core::RenderContext(t->getConfigObject(), m_context, false, 0u,
                                                     static_cast<int>(m_framebuffer));
            break;
        case KyTemplate::SourceVideo: {
            context = new Orrin::Core::RenderContext(t->getConfigObject(), m_context, false, 0u,
                                                     static_cast<int>(m_framebuffer));
            m_video = TemplateVideoLayer::addTo(*context, *t, m_context);
            break;
        }
        default:
            // Camera templates need a camera provider, which this platform does not have.
            KyCommon::printLog("KyTemplatePlayer: template source " + std::to_string(t->source()) +
                                   " has no preview here",
                               5);
            break;
    }
    m_renderContext = context;
    if (context) {
        context->setGLContext(m_context);
        // Binding builds the template's mix (its music, the loop audio, the sound it keeps and
        // the host's items) in the context's own mixer, which the sound output pulls.
        t->setRenderContext(context);
        m_mixer = context->audioManager();
        if (m_mixer) {
            auto player = std::make_unique<KyAudioPlayer>(m_mixer, m_sinkFactory ? m_sinkFactory() : nullptr);
            std::lock_guard<std::mutex> lock(m_snapshotMutex);
            m_audioPlayer = std::move(player);
        }
    }
    m_hasRenderContext = context != nullptr;
}

void KyTemplatePlayer::setupTargets() {
    // The drawable: a colour renderbuffer of the template's output size behind the framebuffer
    // the render context's output pass draws into.
    Orrin::Core::Driver::GL()->glGenRenderbuffers(1, &m_colorRenderBuffer);
    Orrin::Core::Driver::GL()->glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderBuffer);
    Orrin::Core::Driver::GL()->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(1, m_outputWidth), std::max(1, m_outputHeight));
    Orrin::Core::Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    Orrin::Core::Driver::GL()->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorRenderBuffer);
    Orrin::Core::Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void KyTemplatePlayer::setupDisplayLink() {
    if (m_isPlay || !m_renderContext) {
        return;
    }
    if (m_renderContext->isComeToEnd()) {
        m_renderContext->drawLock()->wait();
        m_renderContext->setCurrentCompTime(TimeUnit());
        m_renderContext->drawLock()->signal();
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
    m_renderContext->draw(Orrin::Core::GLTexture());
    m_renderContext->beginReadContent();
    // Present: the drawable's pixels go to the view. The output pass leaves the picture's top row
    // at row 0 of the framebuffer, so the rows read back are already top first.
    const int w = m_outputWidth;
    const int h = m_outputHeight;
    const size_t row = static_cast<size_t>(w) * 4;
    try {
        m_readBack.resize(row * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        KyCommon::printLog("KyTemplatePlayer: no memory for a " + std::to_string(w) + "x" + std::to_string(h) + " frame", 5);
        m_renderContext->endReadContent();
        return;
    }
    Orrin::Core::Driver::GL()->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Orrin::Core::Driver::GL()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_readBack.data());
    const int64_t frame = m_renderContext->currentLocalTime().frame();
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
    m_renderContext->endReadContent();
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
    if (m_colorRenderBuffer != 0) {
        Orrin::Core::Driver::GL()->glDeleteRenderbuffers(1, &m_colorRenderBuffer);
        m_colorRenderBuffer = 0;
    }
    if (m_framebuffer != 0) {
        Orrin::Core::Driver::GL()->glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    m_hasRenderContext = false;
    if (auto t = kyTemplate()) {
        t->clearRenderContext();
    }
    delete m_renderContext;
    m_renderContext = nullptr;
    delete m_video;
    m_video = nullptr;
    if (m_context) {
        Orrin::Core::Driver::GL()->glFinish();
        Orrin::Core::GLContextDoneUse(m_context);
        m_context = nullptr;
    }
}
