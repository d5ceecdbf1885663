// The export half of KyEditManager: every frame of the edit drawn on its thread through the render
// session, which reads them back into its writer with one frame of the edit's sound; the file is
// completed and only then moved to the output path.
#include <cstdio>
#include <filesystem>

#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/internal/EditRuntime.h"
#include "foundation/TempFolder.h"
#include "platform/FileMover.h"

using Orrin::Core::GLFrameReader;
using Orrin::Core::Mp4Writer;
using Orrin::Core::Mp4WriterFailure;
using Orrin::Core::Mp4WriterProfile;
using Orrin::Core::Mp4WriterStep;
using Orrin::Core::TemplateRenderSession;

namespace {
// The host's path is used when its folder exists and it names a file with an extension.
bool usableOutput(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path p(path);
    if (!p.has_extension() || p.extension() == ".") return false;
    std::error_code ec;
    const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    return std::filesystem::is_directory(folder, ec);
}
}  // namespace

void KyEditManager::setOutputPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mRuntime->fieldMutex);
    mRuntime->outputPath = path;
}

std::string KyEditManager::outputPath() const {
    std::lock_guard<std::mutex> lock(mRuntime->fieldMutex);
    return mRuntime->outputPath;
}

std::string KyEditManager::tempPath() const {
    std::lock_guard<std::mutex> lock(mRuntime->fieldMutex);
    return mRuntime->tempPath;
}

float KyEditManager::renderDuration() {
    if (!mIsRender.load()) return 0.0f;
    return static_cast<float>(static_cast<double>(mRenderIndex.load()) / fps());
}

bool KyEditManager::startRender() {
    std::lock_guard<std::recursive_mutex> host(mRuntime->hostMutex);
    if (mIsRender.load()) return false;
    const std::shared_ptr<Orrin::Core::RunLoopThread> thread = mRuntime->thread;
    if (!thread) return false;
    mStopRequested = false;
    if (auto delegate = mRuntime->lockDelegate()) delegate->renderStarted();
    // The thread's tasks may use `this`: tear-down ends the export and joins the thread, and a
    // cancelled loop drops whatever is still queued.
    thread->post([this] { renderInDisplayThread(); });
    return true;
}

void KyEditManager::cancelRender() {
    if (!mIsRender.exchange(false)) return;
    ++mRenderEnds;
    post(false, [](KyEditManagerDelegate& d) { d.renderCancelled(); });
}

void KyEditManager::stopRender() {
    if (mIsRender.load()) mStopRequested = true;
}

void KyEditManager::callDelegateFailed(const KyError& error) {
    if (!mIsRender.exchange(false)) return;
    ++mRenderEnds;
    post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
}

void KyEditManager::renderInDisplayThread() {
    if (!mRuntime->edit) return;
    mRenderIndex = 0;
    if (!setRender()) return;
    mIsRender = true;
    pauseOnThread();
    render();
}

bool KyEditManager::setRender() {
    Runtime& rt = *mRuntime;
    rt.session->makeCurrent();
    const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(Orrin::Core::Mp4Exporter::EditExport);
    // A name of its own, chosen anew for every export: two exports never share a file. Written
    // straight beside the host's file (hidden), so that the move at the end is a rename on its disk
    // and the file is never written twice; in the SDK's temporary folder when there is no usable
    // output or its folder takes no new file.
    const std::string output = outputPath();
    rt.renderTemp = usableOutput(output) ? Orrin::Core::TempFolder::createFileBeside(output) : std::string();
    if (rt.renderTemp.empty()) rt.renderTemp = Orrin::Core::TempFolder::createFile(".mp4");
    {
        std::lock_guard<std::mutex> lock(rt.fieldMutex);
        rt.tempPath = rt.renderTemp;
    }
    if (rt.renderTemp.empty()) {
        KyCommon::printLog("KyEditManager: no temporary file for the export", 5);
        const KyError error =
            WYError::withMessage(profile.step(Mp4WriterStep::AddInput).code, profile.message(Mp4WriterStep::AddInput));
        post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
        return false;
    }
    Orrin::Core::Mp4WriterSettings settings;
    settings.exporter = Orrin::Core::Mp4Exporter::EditExport;
    settings.path = rt.renderTemp;
    settings.width = rt.session->width();
    settings.height = rt.session->height();
    settings.frameRate = std::max(rt.edit->fps(), 1);
    // Without an audio manager the file has no sound track.
    settings.audioChannels = rt.edit->audioManager() != nullptr ? 2 : 0;
    TemplateRenderSession::Failure failure;
    if (!rt.session->startWriter(settings, &failure)) {
        std::remove(rt.renderTemp.c_str());
        const KyError error = WYError::withMessage(failure.step.code, failure.step.message);
        post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
        return false;
    }
    return true;
}

void KyEditManager::render() {
    Runtime& rt = *mRuntime;
    TemplateRenderSession& session = *rt.session;
    KyEdit::KyWYEditManager& edit = *rt.edit;
    Mp4Writer& writer = *session.writer();
    edit.setCurrentTime(0.0);
    session.startWriterSound();
    const double total = static_cast<double>(std::max<int64_t>(edit.frames(), 1));
    // The frames go to the writer's thread on loan from the reader's ring.
    const GLFrameReader::Lender intoWriter = session.intoWriter();
    auto writerFailed = [this, &writer] {
        const Mp4WriterFailure failure = writer.failure();
        callDelegateFailed(WYError::withMessage(failure.code, failure.message));
    };
    int64_t written = 0;
    do {
        const int64_t frame = edit.currentFrame();
        session.drawFrame();
        const bool read = session.readFrame(written, intoWriter);
        mRenderIndex = ++written;
        if (!read || writer.failed() || !session.writeSound(frame)) {
            writerFailed();
            break;
        }
        const float progress = static_cast<float>(static_cast<double>(frame + 1) / total);
        post(true, [progress](KyEditManagerDelegate& d) { d.renderProgress(progress); });
    } while (mIsRender.load() && !mStopRequested.load() && edit.stepForward());

    if (!mIsRender.load()) {
        releaseObject(true);
        return;
    }
    if (!session.flush(intoWriter) || writer.failed()) {
        writerFailed();
        releaseObject(true);
        return;
    }
    finishRender();
}

void KyEditManager::finishRender() {
    Runtime& rt = *mRuntime;
    mIsRender = false;
    if (!rt.lockDelegate()) {
        // Nobody to deliver to: the file is dropped.
        releaseObject(true);
        return;
    }
    const std::string output = outputPath();
    const std::string temp = rt.renderTemp;
    std::shared_ptr<Orrin::Core::RunLoopThread> thread = rt.thread;
    // Runs on the writer's thread, which the release on the session's thread waits for: it only
    // posts. The writer's own verdict decides between finished and failed.
    rt.session->finishWriter([this, thread, output, temp](bool ok, const Mp4WriterFailure& failure) {
        if (!ok) {
            const KyError error = WYError::withMessage(failure.code, failure.message);
            post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
        } else if (!usableOutput(output)) {
            post(false, [temp](KyEditManagerDelegate& d) { d.renderFinished(temp); });
        } else {
            std::string why;
            if (Orrin::Core::FileMover::moveFile(temp, output, &why)) {
                post(false, [output](KyEditManagerDelegate& d) { d.renderFinished(output); });
            } else {
                std::remove(temp.c_str());
                const KyError error = WYError::withMessage(1100, "KyEditManager: fail to move the file: " + why);
                post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
            }
        }
        thread->post([this] { releaseObject(true); });
    });
}

void KyEditManager::releaseObject(bool showFirstFrame) {
    Runtime& rt = *mRuntime;
    if (!rt.session) return;
    rt.session->makeCurrent();
    // Waits for a writer that is completing its file.
    rt.session->endWriter();
    if (showFirstFrame && rt.edit) {
        // The preview rests on frame 0, paused.
        rt.edit->setCurrentTime(0.0);
        if (KyEdit::KyWYAudioManager* audio = rt.edit->audioManager()) audio->seek(0.0);
        playFrame();
    }
}
