#include "api/template/KyTemplateRender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/KyCommon.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "foundation/DecodeStop.h"
#include "foundation/DrawFailure.h"
#include "foundation/TempFolder.h"
#include "foundation/TimeUnit.h"
#include "platform/FileMover.h"
#include "platform/GLFrameReader.h"
#include "platform/MainDispatcher.h"
#include "platform/Mp4Writer.h"
#include "platform/RunLoopThread.h"
#include "platform/TemplateRenderSession.h"
#include "platform/UserMediaCheck.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using Orrin::Core::GLFrameReader;
using Orrin::Core::TemplateRenderSession;

// What the host's thread, the render thread, the writer's thread and the main queue share.
struct KyTemplateRender::Shared {
    std::atomic<bool> isRender{false};
    // Raised by a cancel: a decode the render thread runs for the frame (a user's photo of many
    // megapixels) gives up at its next step rather than finish for a frame that goes nowhere.
    std::atomic<bool> stopDecoding{false};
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
            [self = mSharedFromThis(), whileRendering, report = std::move(report)] {
                if (whileRendering && !self->isRender.load()) return;
                if (auto d = self->lockDelegate()) report(*d);
            });
    }
    std::weak_ptr<Shared> weakSelf;
    std::shared_ptr<Shared> mSharedFromThis() { return weakSelf.lock(); }
};

// The objects that live on the render thread.
struct KyTemplateRender::Job {
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    // The GL context, the frame reader, the writer, the render context bound to the template and
    // its mixer.
    std::unique_ptr<TemplateRenderSession> session;
};

std::shared_ptr<KyTemplateRender> KyTemplateRender::create(std::shared_ptr<KyTemplate> kyTemplate,
                                                           const std::string& loopAudioPath) {
    if (!kyTemplate || kyTemplate->type() != KyTemplate::TypeExport) {
        KyCommon::printLog("KyTemplateRender: init with error template type", 5);
        return nullptr;
    }
    std::shared_ptr<KyTemplateRender> render(new KyTemplateRender(std::move(kyTemplate), loopAudioPath));
    render->mTemplate->setDelegate(render);
    return render;
}

KyTemplateRender::KyTemplateRender(std::shared_ptr<KyTemplate> kyTemplate, const std::string& loopAudioPath)
    : mTemplate(std::move(kyTemplate)),
      mAudioPath(loopAudioPath),
      // A name of its own in the SDK's private folder, for every export of this renderer.
      mTempPath(Orrin::Core::TempFolder::createFile(".mp4")),
      mShared(std::make_shared<Shared>()),
      mJob(std::make_unique<Job>()) {
    mShared->weakSelf = mShared;
    setBpp(0.25f);
}

KyTemplateRender::~KyTemplateRender() {
    mShared->isRender = false;
    mShared->stopDecoding = true;
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        thread = mJob->thread;
    }
    // A running export sees the flag, releases and ends the thread; otherwise the release runs here.
    if (thread && !thread->isCancelled()) thread->performSync([this] { releaseObject(); });
    if (thread) thread->join();
    std::lock_guard<std::mutex> lock(mThreadMutex);
    mJob->thread.reset();
    // The file made for the exports stays only when an export delivered it (and so filled it).
    std::error_code ec;
    if (!mTempPath.empty() && std::filesystem::file_size(mTempPath, ec) == 0 && !ec) {
        std::filesystem::remove(mTempPath, ec);
    }
}

void KyTemplateRender::setDelegate(std::weak_ptr<KyTemplateRenderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    mShared->delegate = std::move(delegate);
}

std::weak_ptr<KyTemplateRenderDelegate> KyTemplateRender::delegate() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->delegate;
}

void KyTemplateRender::setOutputPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    mShared->outputPath = path;
}

std::string KyTemplateRender::outputPath() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->outputPath;
}

void KyTemplateRender::setBpp(float bpp) {
    mBpp = bpp;
    mBitRate = static_cast<int32_t>(double(mTemplate->getOutputWidth()) * double(mTemplate->getOutputHeight()) *
                                    double(mTemplate->frameRate()) * double(bpp));
}

void KyTemplateRender::setBitRate(int32_t bitRate) {
    const double pixelsPerSecond =
        double(mTemplate->getOutputWidth()) * double(mTemplate->getOutputHeight()) * double(mTemplate->frameRate());
    mBpp = pixelsPerSecond > 0 ? float(bitRate / pixelsPerSecond) : 0.0f;
    mBitRate = bitRate;
}

bool KyTemplateRender::isRender() const { return mShared->isRender.load(); }

void KyTemplateRender::commit() {
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        if (!mJob->thread || mJob->thread->isCancelled()) {
            // The thread of an earlier export ended itself; it is joined here before a new one starts.
            mJob->thread.reset();
            mJob->thread = std::make_shared<Orrin::Core::RunLoopThread>("com.ky.render.task");
        }
        thread = mJob->thread;
    }
    if (!thread->performSync([this] {
            if (!setContext()) releaseObject();
        })) {
        KyCommon::printLog("render thread nil", 6);
    }
}

bool KyTemplateRender::setContext() {
    Job& job = *mJob;
    // A second commit builds everything anew.
    job.session.reset();
    const uint32_t source = mTemplate->source();
    if (source == KyTemplate::SourceCamera || source == KyTemplate::SourceSizedCamera) {
        KyCommon::printLog("camera can not render", 5);
    }
    TemplateRenderSession::Options options;
    options.width = static_cast<int>(mTemplate->getOutputWidth());
    options.height = static_cast<int>(mTemplate->getOutputHeight());
    options.output = TemplateRenderSession::Output::FrameReader;
    options.readerRing = TemplateRenderSession::kExportTuning.framesInFlight;
    // Written straight beside the host's file, so that the rename at the end stays on its disk; in
    // the SDK's temporary folder when there is none or its folder takes no file.
    if (std::string beside = Orrin::Core::TempFolder::createFileBeside(outputPath()); !beside.empty()) {
        std::error_code ec;
        if (beside != mTempPath && !mTempPath.empty()) std::filesystem::remove(mTempPath, ec);
        mTempPath = beside;
    }
    Orrin::Core::Mp4WriterSettings settings;
    settings.exporter = Orrin::Core::Mp4Exporter::TemplateRenderer;
    settings.path = mTempPath;
    settings.width = options.width;
    settings.height = options.height;
    // The rate as the template wrote it: frameRate() is a float, 29.9699993… for 29.97.
    const Orrin::Core::Config* config = mTemplate->getConfigObject();
    settings.frameRate = config != nullptr ? config->frameRate() : double(mTemplate->frameRate());
    settings.videoBitRate = mBitRate;
    options.writer = settings;
    // Binding builds the template's mix (its music, the loop audio, the sound it keeps and the
    // host's items) in the context's mixer, which the export pulls.
    TemplateRenderSession::Failure failure;
    job.session = TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(mTemplate), options, &failure);
    if (!job.session) {
        // Nothing was written: the file made for the export goes.
        std::remove(mTempPath.c_str());
        callDelegateFailed(WYError::withMessage(failure.step.code, failure.step.message));
        return false;
    }
    return true;
}

std::string KyTemplateRender::exportSizeProblem(KyTemplate& kyTemplate) {
    return Orrin::Core::oddSizeProblem(static_cast<int>(kyTemplate.getOutputWidth()),
                                       static_cast<int>(kyTemplate.getOutputHeight()));
}

bool KyTemplateRender::start() {
    if (!mTemplate->isVaild()) return false;
    mShared->stopDecoding = false;
    mShared->isRender = true;
    mShared->post(false, [](KyTemplateRenderDelegate& d) { d.templateRenderStarted(); });
    // A user's file the engine cannot draw would leave its slot empty (or play as frames of
    // nothing): the export fails at once, naming it, and writes nothing.
    if (const std::string why = exportSizeProblem(*mTemplate); !why.empty()) {
        KyCommon::printLog("KyTemplateRender: " + why, 5);
        callDelegateFailed(WYError::withMessage(1100, "KyTemplateRender: " + why));
        return true;
    }
    if (const Orrin::Core::Config* config = mTemplate->getConfigObject(); config != nullptr) {
        std::string file;
        if (const std::string why =
                Orrin::Core::UserMediaCheck::firstUnusableReplacement(*config, mTemplate->replaceFilePaths(), &file);
            !why.empty()) {
            KyCommon::printLog("KyTemplateRender: " + why, 5);
            // A file of the user's or the template's that cannot be used, named as one.
            callDelegateFailed(WYError::aboutFile(1100, file, "KyTemplateRender: " + why));
            return true;
        }
    }
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        thread = mJob->thread;
    }
    if (!thread || thread->isCancelled()) {
        commit();
        std::lock_guard<std::mutex> lock(mThreadMutex);
        thread = mJob->thread;
    }
    // The thread's tasks may use `this`: the destructor stops the export and joins the thread,
    // and a cancelled loop drops whatever is still queued.
    thread->post([this] {
        if (mJob->session && mJob->session->renderContext()) render();
    });
    return true;
}

bool KyTemplateRender::performWithRenderContext(const std::function<void()>& work) {
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        thread = mJob->thread;
    }
    // A running export is one task of the thread: work waits for its end.
    return thread && thread->performSync(work);
}

void KyTemplateRender::cancel() {
    mShared->isRender = false;
    mShared->stopDecoding = true;
    if (auto d = mShared->lockDelegate()) d->templateRenderCancelled();
}

void KyTemplateRender::render() {
    TemplateRenderSession& session = *mJob->session;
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
    bool failed = false;
    int64_t written = 0;
    // The frame a cancel stopped: the one being drawn, or the next one when it came between two.
    int64_t stoppedIn = -1;
    // Stepping the time decodes ahead too: a file that fails then fails the export as in a draw.
    const Orrin::Core::DrawFailure::Scope collecting(session.drawFailures());
    // A cancel stops the frame being drawn too: no pass of it starts after the cancel.
    rc.getRenderSettings()->setRunningFlag(&mShared->isRender);
    const Orrin::Core::DecodeStop::Scope decodeStop(&mShared->stopDecoding);
    do {
        const int64_t frame = rc.currentLocalTime().frame(false);
        stoppedIn = frame + 1;
        if (!ended) {
            session.drawFrame();
            // A frame stopped while it drew is not the template's frame: it goes nowhere.
            if (!mShared->isRender.load()) {
                stoppedIn = frame;
                break;
            }
            // A frame without one of its files is not the template's frame: nothing is delivered.
            if (const std::string why = session.drawFailure(); !why.empty()) {
                KyCommon::printLog("KyTemplateRender: " + why, 5);
                callDelegateFailed(WYError::aboutFile(1100, session.drawFailures()->file(), why));
                failed = true;
                break;
            }
            const bool read = session.readFrame(written, intoWriter);
            ++written;
            if (!read || writer.failed()) {
                const auto failure = writer.failure();
                callDelegateFailed(WYError::withMessage(failure.code, failure.message));
                failed = true;
                break;
            }
            ended = rc.isComeToEnd();
        }
        if (!session.writeSound(frame)) {
            const auto failure = writer.failure();
            callDelegateFailed(WYError::withMessage(failure.code, failure.message));
            failed = true;
            break;
        }
        const float progress = float(double(frame + 1) / total);
        mShared->post(true, [progress](KyTemplateRenderDelegate& d) { d.templateRenderProgress(progress); });
    } while (mShared->isRender.load() && rc.stepForward());
    rc.getRenderSettings()->setRunningFlag(nullptr);
    if (!failed && !mShared->isRender.load()) {
        // Cancelled: the encoder got the frames before the one stopped and nothing after (a host's
        // -v shows this line).
        KyCommon::printLog("KyTemplateRender: cancelled in frame " + std::to_string(stoppedIn) + "; " +
                               std::to_string(written) + " frames were handed to the encoder",
                           3);
    }

    if (!mShared->isRender.load()) {
        releaseObject();
        return;
    }
    if (!session.flush(intoWriter) || writer.failed()) {
        const auto failure = writer.failure();
        callDelegateFailed(WYError::withMessage(failure.code, failure.message));
        releaseObject();
        return;
    }
    std::shared_ptr<Orrin::Core::RunLoopThread> thread = mJob->thread;
    std::shared_ptr<Shared> shared = mShared;
    const std::string tempPath = mTempPath;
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
    if (mShared->isRender.exchange(false)) {
        mShared->post(false, [error](KyTemplateRenderDelegate& d) { d.templateRenderFailed(error); });
    }
}

void KyTemplateRender::releaseObject() {
    Job& job = *mJob;
    // The writer first, then the reader, the template's binding, the render context and the GL
    // context; only this thread pulls the mixer.
    job.session.reset();
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (job.thread) job.thread->cancel();
}
