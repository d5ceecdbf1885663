// The export half of KyEditManager: every frame of the edit drawn on its thread through the render
// session, which reads them back into its writer with one frame of the edit's sound; the file is
// completed and only then moved to the output path.
//
// One export runs from startRender until its end is reported: isRender() holds all that time, a
// second start is refused, and a cancel or stop is taken up by the session's thread before the
// set-up, before every frame and once the file is completed. The end (finished, failed or
// cancelled) is reported only after the writer, its reader and its file are done with, so an export
// started on that report never meets what is left of the one before.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/internal/EditRuntime.h"
#include "api/edit/internal/EditSessionContent.h"
#include "api/edit/internal/EditSessionLink.h"
#include "foundation/DrawFailure.h"
#include "foundation/TempFolder.h"
#include "platform/FileMover.h"
#include "platform/Mp4Writer.h"

using Orrin::Core::DrawFailure;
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
    const std::shared_ptr<Orrin::Core::RunLoopThread> thread = mRuntime->thread;
    // The session was made (or not) by commit's synchronous call; it goes only with the thread.
    if (!thread || !mRuntime->edit) return false;
    if (const std::string problem = exportSizeProblem(); !problem.empty()) {
        KyCommon::printLog("KyEditManager: the export is refused: " + problem, 5);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mRuntime->renderMutex);
        if (mIsRender.load()) return false;
        mCancelRequested = false;
        mStopRequested = false;
        mRenderIndex = 0;
        mIsRender = true;
    }
    if (auto delegate = mRuntime->lockDelegate()) delegate->renderStarted();
    // The thread's tasks may use `this`: tear-down ends the export and joins the thread, and a
    // cancelled loop drops whatever is still queued.
    thread->post([this] { renderInDisplayThread(); });
    return true;
}

std::string KyEditManager::exportSizeProblem() {
    int width = 0;
    int height = 0;
    {
        EditCall call(mLink.get());
        if (call.session() == nullptr) return std::string();
        EditSessionContent::scaledSize(*call.session(), width, height);
    }
    return Orrin::Core::oddSizeProblem(width, height);
}

void KyEditManager::cancelRender() {
    // Taken up by the session's thread wherever the export is: setting up, drawing or completing.
    std::lock_guard<std::mutex> lock(mRuntime->renderMutex);
    if (mIsRender.load()) mCancelRequested = true;
}

void KyEditManager::stopRender() {
    std::lock_guard<std::mutex> lock(mRuntime->renderMutex);
    if (mIsRender.load()) mStopRequested = true;
}

void KyEditManager::endRender(RenderEnd end, const KyError& error, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mRuntime->renderMutex);
        // A stop or tear-down ended it already, or its end is on its way: nothing more is reported.
        // The export counts as running until the end reaches the host's thread, so that a host
        // asking there in between never sees it over with its report still to come.
        if (!mIsRender.load() || mEndPosted.exchange(true)) return;
        // Progress still queued for an export that did not finish is dropped.
        if (end != RenderEnd::Finished) ++mRenderEnds;
    }
    switch (end) {
        case RenderEnd::Finished:
            post(
                false, [path](KyEditManagerDelegate& d) { d.renderFinished(path); }, true);
            break;
        case RenderEnd::Failed:
            KyCommon::printLog("KyEditManager: the export failed: " + error.message(), 5);
            post(
                false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); }, true);
            break;
        case RenderEnd::Cancelled:
            post(
                false, [](KyEditManagerDelegate& d) { d.renderCancelled(); }, true);
            break;
    }
}

void KyEditManager::renderInDisplayThread() {
    if (mCancelRequested.load()) {
        endRender(RenderEnd::Cancelled);
        return;
    }
    pauseOnThread();
    KyError error;
    if (!setRender(error)) {
        endRender(RenderEnd::Failed, error);
        return;
    }
    render();
}

bool KyEditManager::setRender(KyError& error) {
    Runtime& rt = *mRuntime;
    rt.session->makeCurrent();
    const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(Orrin::Core::Mp4Exporter::EditExport);
    // The clips do not make the length: a session whose length was never set has none (its root's
    // one frame is a placeholder), and an export of it would be that frame taken for the whole.
    if (!rt.edit->lengthSet() || rt.edit->frames() <= 0) {
        error = WYError::withMessage(
            profile.step(Mp4WriterStep::AddInput).code,
            profile.message(Mp4WriterStep::AddInput) +
                ": the edit has no length (setDuration or setDurationInFrame sets it, or the project's \"dur_f\")");
        return false;
    }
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
        error = WYError::withMessage(profile.step(Mp4WriterStep::AddInput).code,
                                     profile.message(Mp4WriterStep::AddInput) + ": no temporary file for the export");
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
        error = failure.step.code != 0
                    ? WYError::withMessage(failure.step.code, failure.step.message)
                    : WYError::withMessage(profile.step(Mp4WriterStep::AddInput).code,
                                           profile.message(Mp4WriterStep::AddInput) + ": the writer could not start");
        return false;
    }
    return true;
}

namespace {
// Why a frame could not be handed on: the writer's own failure when it has one, else the step
// that failed here (the frame's read-back or its sound), never an error without code or text.
KyError frameFailure(const Mp4Writer& writer, bool frameRead) {
    if (writer.failed()) {
        const Mp4WriterFailure failure = writer.failure();
        if (failure.code != 0) return WYError::withMessage(failure.code, failure.message);
    }
    const Mp4WriterStep step = frameRead ? Mp4WriterStep::SoundAppend : Mp4WriterStep::FrameAppend;
    return WYError::withMessage(writer.profile().step(step).code,
                                writer.profile().message(step) + (frameRead ? ": the sound could not be written"
                                                                            : ": the frame could not be read back"));
}
}  // namespace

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
    std::optional<KyError> failed;
    int64_t written = 0;
    // Stepping the time decodes ahead too: a file that fails then fails the export as in a draw.
    const DrawFailure::Scope collecting(session.drawFailures());
    // A cancel is taken up before every frame, the first included.
    while (!mCancelRequested.load()) {
        const int64_t frame = edit.currentFrame();
        session.drawFrame();
        // A frame without one of its files is not the project's frame: nothing is delivered.
        if (const std::string undecoded = session.drawFailure(); !undecoded.empty()) {
            failed = WYError::aboutFile(writer.profile().step(Mp4WriterStep::AddInput).code,
                                        session.drawFailures()->file(), undecoded);
            break;
        }
        const bool read = session.readFrame(written, intoWriter);
        mRenderIndex = ++written;
        if (!read || writer.failed() || !session.writeSound(frame)) {
            failed = frameFailure(writer, read);
            break;
        }
        const float progress = static_cast<float>(static_cast<double>(frame + 1) / total);
        post(true, [progress](KyEditManagerDelegate& d) { d.renderProgress(progress); });
        if (mStopRequested.load() || !edit.stepForward()) break;
    }
    if (!failed && !mCancelRequested.load() && (!session.flush(intoWriter) || writer.failed())) {
        failed = frameFailure(writer, false);
    }
    if (failed || mCancelRequested.load()) {
        // The writer is cancelled: its partial file goes.
        releaseObject(true);
        if (failed) {
            endRender(RenderEnd::Failed, *failed);
        } else {
            endRender(RenderEnd::Cancelled);
        }
        return;
    }
    finishRender();
}

void KyEditManager::finishRender() {
    Runtime& rt = *mRuntime;
    if (!rt.lockDelegate()) {
        // Nobody to deliver to: the file is dropped.
        releaseObject(true);
        endRender(RenderEnd::Cancelled);
        return;
    }
    const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(Orrin::Core::Mp4Exporter::EditExport);
    // The writer's verdict, given on its thread; read here once the writer is gone (endWriter
    // waits for it), so that nothing of this export is left when its end is reported.
    bool completed = false;
    Mp4WriterFailure failure{Mp4WriterStep::Finish, profile.step(Mp4WriterStep::Finish).code,
                             profile.message(Mp4WriterStep::Finish)};
    rt.session->finishWriter([&completed, &failure](bool ok, const Mp4WriterFailure& verdict) {
        completed = ok;
        if (!ok && verdict.code != 0) failure = verdict;
    });
    rt.session->endWriter();
    const std::string output = outputPath();
    const std::string temp = rt.renderTemp;
    RenderEnd end = RenderEnd::Finished;
    KyError error;
    std::string delivered;
    if (mCancelRequested.load()) {
        // Cancelled while the file was completed: it is not delivered.
        std::remove(temp.c_str());
        end = RenderEnd::Cancelled;
    } else if (!completed) {
        end = RenderEnd::Failed;
        error = WYError::withMessage(failure.code, failure.message);
    } else if (!usableOutput(output)) {
        delivered = temp;
    } else {
        std::string why;
        if (Orrin::Core::FileMover::moveFile(temp, output, &why)) {
            delivered = output;
        } else {
            std::remove(temp.c_str());
            end = RenderEnd::Failed;
            error = WYError::withMessage(1100, "KyEditManager: fail to move the file: " + why);
        }
    }
    releaseObject(true);
    endRender(end, error, delivered);
}

void KyEditManager::releaseObject(bool showFirstFrame) {
    Runtime& rt = *mRuntime;
    if (!rt.session) return;
    rt.session->makeCurrent();
    // Cancels a writer that was not asked to complete its file.
    rt.session->endWriter();
    if (showFirstFrame && rt.edit) {
        // The preview rests on frame 0, paused.
        rt.edit->setCurrentTime(0.0);
        if (KyEdit::KyWYAudioManager* audio = rt.edit->audioManager()) audio->seek(0.0);
        playFrame();
    }
}
