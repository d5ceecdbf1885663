#include "api/template/KyTemplateRender.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/KyCommon.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "foundation/TimeUnit.h"
#include "platform/FileMover.h"
#include "platform/GLFrameReader.h"
#include "platform/MainDispatcher.h"
#include "platform/Mp4Writer.h"
#include "platform/RunLoopThread.h"
#include "platform/TemplateRenderSession.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using Orrin::Core::GLFrameReader;
using Orrin::Core::TemplateRenderSession;

// What the host's thread, the render thread, the writer's thread and the main queue share.
struct KyTemplateRender::Shared {
    std::atomic<bool> isRender{false};
    mutable std::mutex mutex;
    std::weak_ptr<KyTemplateRenderDelegate> delegate;
    std::string outputPath;

    std::shared_ptr<KyTemplateRenderDelegate> lockDelegate() const {
        std::lock_guard<std::mutex> lock(mutex);
        return delegate.lock();
    }
    // Posts a report to the main queue; with whileRendering it is dropped when the export was
    // cancelled or failed before the main queue runs it.
    void post(bool whileRendering, std::function<void(KyTemplateRenderDelegate&)> report) {
        Orrin::Core::MainDispatcher::shared().post(
            [self = shared_from_this_(), whileRendering, report = std::move(report)] {
                if (whileRendering && !self->isRender.load()) return;
                if (auto d = self->lockDelegate()) report(*d);
            });
    }
    std::weak_ptr<Shared> weakSelf;
    std::shared_ptr<Shared> shared_from_this_() { return weakSelf.lock(); }
};

// The objects that live on the render thread.
struct KyTemplateRender::Job {
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    // The GL context, the frame reader, the writer, the render context bound to the template and
    // its mixer.
    std::unique_ptr<TemplateRenderSession> session;
};

namespace {
// Frames between drawing and encoding: read back, waiting for the encoder, or being converted.
constexpr int kFramesInFlight = 6;

std::string uniqueTempPath() {
    static std::atomic<unsigned> counter{0};
    return KyCommon::getTempPath() + "/temp_video_" + std::to_string(counter.fetch_add(1)) + ".mp4";
}
}  // namespace

std::shared_ptr<KyTemplateRender> KyTemplateRender::create(std::shared_ptr<KyTemplate> kyTemplate,
                                                           const std::string& loopAudioPath) {
    if (!kyTemplate || kyTemplate->type() != KyTemplate::TypeExport) {
        KyCommon::printLog("KyTemplateRender: init with error template type", 5);
        return nullptr;
    }
    std::shared_ptr<KyTemplateRender> render(new KyTemplateRender(std::move(kyTemplate), loopAudioPath));
    render->m_template->setDelegate(render);
    return render;
}

KyTemplateRender::KyTemplateRender(std::shared_ptr<KyTemplate> kyTemplate, const std::string& loopAudioPath)
    : m_template(std::move(kyTemplate)),
      m_audioPath(loopAudioPath),
      m_tempPath(uniqueTempPath()),
      m_shared(std::make_shared<Shared>()),
      m_job(std::make_unique<Job>()) {
    m_shared->weakSelf = m_shared;
    setBpp(0.25f);
}

KyTemplateRender::~KyTemplateRender() {
    m_shared->isRender = false;
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        thread = m_job->thread;
    }
    // A running export sees the flag, releases and ends the thread; otherwise the release runs here.
    if (thread && !thread->isCancelled()) thread->performSync([this] { releaseObject(); });
    if (thread) thread->join();
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_job->thread.reset();
}

void KyTemplateRender::setDelegate(std::weak_ptr<KyTemplateRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->delegate = std::move(delegate);
}

std::weak_ptr<KyTemplateRenderDelegate> KyTemplateRender::delegate() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->delegate;
}

void KyTemplateRender::setOutputPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->outputPath = path;
}

std::string KyTemplateRender::outputPath() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->outputPath;
}

void KyTemplateRender::setBpp(float bpp) {
    m_bpp = bpp;
    m_bitRate = static_cast<int32_t>(double(m_template->getOutputWidth()) * double(m_template->getOutputHeight()) *
                                     double(m_template->frameRate()) * double(bpp));
}

void KyTemplateRender::setBitRate(int32_t bitRate) {
    const double pixelsPerSecond =
        double(m_template->getOutputWidth()) * double(m_template->getOutputHeight()) * double(m_template->frameRate());
    m_bpp = pixelsPerSecond > 0 ? float(bitRate / pixelsPerSecond) : 0.0f;
    m_bitRate = bitRate;
}

bool KyTemplateRender::isRender() const { return m_shared->isRender.load(); }

void KyTemplateRender::commit() {
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (!m_job->thread || m_job->thread->isCancelled()) {
            // The thread of an earlier export ended itself; it is joined here before a new one starts.
            m_job->thread.reset();
            m_job->thread = std::make_shared<Orrin::Core::RunLoopThread>("com.ky.render.task");
        }
        thread = m_job->thread;
    }
    if (!thread->performSync([this] {
            if (!setContext()) releaseObject();
        })) {
        KyCommon::printLog("render thread nil", 6);
    }
}

bool KyTemplateRender::setContext() {
    Job& job = *m_job;
    // A second commit builds everything anew.
    job.session.reset();
    const uint32_t source = m_template->source();
    if (source == KyTemplate::SourceCamera || source == KyTemplate::SourceSizedCamera) {
        KyCommon::printLog("camera can not render", 5);
    }
    TemplateRenderSession::Options options;
    options.width = static_cast<int>(m_template->getOutputWidth());
    options.height = static_cast<int>(m_template->getOutputHeight());
    options.output = TemplateRenderSession::Output::FrameReader;
    options.readerRing = kFramesInFlight;
    Orrin::Core::Mp4WriterSettings settings;
    settings.exporter = Orrin::Core::Mp4Exporter::TemplateRenderer;
    settings.path = m_tempPath;
    settings.width = options.width;
    settings.height = options.height;
    // The rate as the template wrote it: frameRate() is a float, 29.9699993… for 29.97.
    const Orrin::Core::Config* config = m_template->getConfigObject();
    settings.frameRate = config != nullptr ? config->frameRate() : double(m_template->frameRate());
    settings.videoBitRate = m_bitRate;
    options.writer = settings;
    // Binding builds the template's mix (its music, the loop audio, the sound it keeps and the
    // host's items) in the context's mixer, which the export pulls.
    TemplateRenderSession::Failure failure;
    job.session = TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(m_template), options, &failure);
    if (!job.session) {
        callDelegateFailed(WYError::withMessage(failure.step.code, failure.step.message));
        return false;
    }
    return true;
}

bool KyTemplateRender::start() {
    if (!m_template->isVaild()) return false;
    m_shared->isRender = true;
    m_shared->post(false, [](KyTemplateRenderDelegate& d) { d.templateRenderStarted(); });
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        thread = m_job->thread;
    }
    if (!thread || thread->isCancelled()) {
        commit();
        std::lock_guard<std::mutex> lock(m_threadMutex);
        thread = m_job->thread;
    }
    // The thread's tasks may use `this`: the destructor stops the export and joins the thread,
    // and a cancelled loop drops whatever is still queued.
    thread->post([this] {
        if (m_job->session && m_job->session->renderContext()) render();
    });
    return true;
}

void KyTemplateRender::cancel() {
    m_shared->isRender = false;
    if (auto d = m_shared->lockDelegate()) d->templateRenderCancelled();
}

void KyTemplateRender::render() {
    TemplateRenderSession& session = *m_job->session;
    Orrin::Core::Mp4Writer& writer = *session.writer();
    Orrin::Core::RenderContext& rc = *session.renderContext();
    session.makeCurrent();
    session.startWriterSound();
    session.seek(Orrin::Core::TimeUnit(int64_t{0}, rc.frameRate()));
    const double total = std::max<long>(rc.durationFrame(), 1);
    // The frames go to the writer's thread on loan from the reader's ring: the GL thread draws the
    // next frame while earlier ones are read back, converted and encoded.
    const GLFrameReader::Lender intoWriter = session.intoWriter();
    bool ended = false;
    int64_t written = 0;
    do {
        const int64_t frame = rc.currentLocalTime().frame(false);
        if (!ended) {
            session.drawFrame();
            const bool read = session.readFrame(written, intoWriter);
            ++written;
            if (!read || writer.failed()) {
                const auto failure = writer.failure();
                callDelegateFailed(WYError::withMessage(failure.code, failure.message));
                break;
            }
            ended = rc.isComeToEnd();
        }
        if (!session.writeSound(frame)) {
            const auto failure = writer.failure();
            callDelegateFailed(WYError::withMessage(failure.code, failure.message));
            break;
        }
        const float progress = float(double(frame + 1) / total);
        m_shared->post(true, [progress](KyTemplateRenderDelegate& d) { d.templateRenderProgress(progress); });
    } while (m_shared->isRender.load() && rc.stepForward());

    if (!m_shared->isRender.load()) {
        releaseObject();
        return;
    }
    if (!session.flush(intoWriter) || writer.failed()) {
        const auto failure = writer.failure();
        callDelegateFailed(WYError::withMessage(failure.code, failure.message));
        releaseObject();
        return;
    }
    std::shared_ptr<Orrin::Core::RunLoopThread> thread = m_job->thread;
    std::shared_ptr<Shared> shared = m_shared;
    const std::string tempPath = m_tempPath;
    // Runs on the writer's thread: it must not wait for the render thread, whose release waits
    // for the writer.
    session.finishWriter([this, thread, shared, tempPath](bool ok, const Orrin::Core::Mp4WriterFailure& failure) {
        std::string delivered;
        KyError error;
        bool failed = false;
        if (!ok) {
            failed = true;
            error = WYError::withMessage(failure.code, failure.message);
        } else {
            std::string output;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                output = shared->outputPath;
            }
            if (output.empty()) {
                delivered = tempPath;
            } else {
                std::string moveError;
                if (Orrin::Core::FileMover::moveFile(tempPath, output, &moveError)) {
                    delivered = output;
                } else {
                    failed = true;
                    error = WYError::withMessage(1100, "KyTemplateRender: fail to move the file: " + moveError);
                }
            }
        }
        if (failed) {
            if (shared->isRender.exchange(false)) {
                shared->post(false, [error](KyTemplateRenderDelegate& d) { d.templateRenderFailed(error); });
            }
        } else {
            shared->post(true, [delivered](KyTemplateRenderDelegate& d) { d.templateRenderFinished(delivered); });
        }
        // Dropped when the renderer's destructor has already released and ended the thread.
        thread->post([this] { releaseObject(); });
    });
}

void KyTemplateRender::callDelegateFailed(const KyError& error) {
    if (m_shared->isRender.exchange(false)) {
        m_shared->post(false, [error](KyTemplateRenderDelegate& d) { d.templateRenderFailed(error); });
    }
}

void KyTemplateRender::releaseObject() {
    Job& job = *m_job;
    // The writer first, then the reader, the template's binding, the render context and the GL
    // context; only this thread pulls the mixer.
    job.session.reset();
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (job.thread) job.thread->cancel();
}
