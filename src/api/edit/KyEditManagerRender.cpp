// The export half of KyEditManager: every frame of the session drawn on its thread, read back
// through the frame reader's ring into an Mp4Writer with one frame of the mixed sound, the file
// completed and only then moved to the output path.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/internal/EditRuntime.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/WyEditRender.h"
#include "foundation/SemaphoreGuard.h"
#include "platform/AudioSink.h"
#include "platform/FileMover.h"
#include "platform/GLContextPool.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "template/RenderSettings.h"

using Orrin::Core::GLFrameReader;
using Orrin::Core::Mp4Writer;
using Orrin::Core::Mp4WriterFailure;
using Orrin::Core::Mp4WriterProfile;
using Orrin::Core::Mp4WriterStep;

namespace {
// Frames between drawing and encoding: read back, waiting for the encoder, or being converted.
// Four keep the encoder fed (it converts a frame as soon as it is lent) at 3.5 MiB each at 720p.
constexpr int kFramesInFlight = 4;
// x264's own choice (1.5 threads per core, each holding frames) costs about twice the memory for
// a few percent of speed; every thread holds frames of its own, and two encode 720p well ahead
// of the drawing (which is the slowest stage) with about 18 MiB less than four.
constexpr int kEncoderThreads = 2;
// Pictures each video clip decodes ahead of the drawing on a thread of its own, so that decoding
// overlaps drawing and the drawing thread only converts and uploads; they are held besides the
// decoder's own frames (a 1080p picture is about 3 MiB).
constexpr int kDecodeAheadFrames = 2;

// The host's path is used when its folder exists and it names a file with an extension.
bool usableOutput(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path p(path);
    if (!p.has_extension() || p.extension() == ".") return false;
    std::error_code ec;
    const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    return std::filesystem::is_directory(folder, ec);
}

// A new file of its own in the SDK's private temporary folder, made exclusively; "" when none can be.
std::string makeTempFile() {
    std::string pattern = KyCommon::getTempPath() + "/edit_export_XXXXXX.mp4";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return std::string();
    close(fd);
    return pattern;
}

// Turns the clips' decoding ahead on or off (drawing thread). Off, the readers that are not drawn
// again stop their workers at once.
void setDecodeAhead(KyEdit::KyWYEditManager& session, int frames) {
    KyEdit::KyEditManagerInternal* internal = session.internal();
    KyEdit::WyEditRender* render = internal != nullptr ? internal->render() : nullptr;
    if (render == nullptr) return;
    render->getRenderSettings()->setDecodeAheadFrames(frames);
    if (frames > 0) return;
    // Sources are read as a frame draw reads them: under the draw lock.
    Orrin::Core::SemaphoreGuard drawing(render->drawLock());
    for (const auto& [key, source] : render->allSources()) {
        if (source != nullptr && source->provider() != nullptr) source->provider()->setDecodeAhead(0);
    }
}

KyEdit::KyAudioManagerImpl* exportMixer(KyEdit::KyWYEditManager& session) {
    return session.internal() != nullptr ? session.internal()->existingAudioManager() : nullptr;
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
    if (!mRuntime->session) return;
    mRenderIndex = 0;
    if (!setRender()) return;
    mIsRender = true;
    pauseOnThread();
    render();
}

bool KyEditManager::setRender() {
    Runtime& rt = *mRuntime;
    Orrin::Core::GLContextMakeCurrent(rt.glContext);
    const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(Orrin::Core::Mp4Exporter::EditExport);
    auto refuse = [this, &rt](const KyError& error) {
        if (!rt.renderTemp.empty()) std::remove(rt.renderTemp.c_str());
        rt.writer.reset();
        if (rt.reader) rt.reader->release();
        rt.reader.reset();
        post(false, [error](KyEditManagerDelegate& d) { d.renderFailed(error); });
        return false;
    };
    // A name of its own, chosen anew for every export: two exports never share a file.
    rt.renderTemp = makeTempFile();
    {
        std::lock_guard<std::mutex> lock(rt.fieldMutex);
        rt.tempPath = rt.renderTemp;
    }
    if (rt.renderTemp.empty()) {
        KyCommon::printLog("KyEditManager: no temporary file for the export", 5);
        return refuse(
            WYError::withMessage(profile.step(Mp4WriterStep::AddInput).code, profile.message(Mp4WriterStep::AddInput)));
    }
    Orrin::Core::Mp4WriterSettings settings;
    settings.exporter = Orrin::Core::Mp4Exporter::EditExport;
    settings.path = rt.renderTemp;
    settings.width = rt.drawableWidth;
    settings.height = rt.drawableHeight;
    settings.frameRate = std::max(rt.session->fps(), 1);
    settings.threads = kEncoderThreads;
    // Without an audio manager the file has no sound track.
    settings.audioChannels = rt.session->audioManager() != nullptr ? 2 : 0;
    rt.writer = std::make_unique<Mp4Writer>(settings);
    rt.writerClosed = false;
    if (!rt.writer->setUp()) {
        const Mp4WriterFailure failure = rt.writer->failure();
        return refuse(WYError::withMessage(failure.code, failure.message));
    }
    rt.reader = std::make_unique<GLFrameReader>(rt.drawableWidth, rt.drawableHeight, kFramesInFlight);
    Mp4WriterStep step = Mp4WriterStep::TextureCache;
    int status = 0;
    if (!rt.reader->prepare(&step, &status)) {
        return refuse(WYError::withMessage(profile.step(step).code, profile.message(step, status)));
    }
    setDecodeAhead(*rt.session, kDecodeAheadFrames);
    return true;
}

void KyEditManager::render() {
    Runtime& rt = *mRuntime;
    KyEdit::KyWYEditManager& session = *rt.session;
    Mp4Writer& writer = *rt.writer;
    KyEdit::KyWYAudioManager* audio = session.audioManager();
    session.setCurrentTime(0.0);
    if (audio) {
        audio->seek(0.0);
        // The export waits for the tracks' read-ahead instead of writing silence on an underrun.
        if (KyEdit::KyAudioManagerImpl* mixer = exportMixer(session)) mixer->setWaitBufferReady(true);
        audio->start(std::max(writer.samplesPerFrame(), 1));
    }
    const double total = static_cast<double>(std::max<int64_t>(session.frames(), 1));
    // The frames go to the writer's thread on loan from the reader's ring; the framebuffer holds
    // its top row first.
    const GLFrameReader::Lender intoWriter = GLFrameReader::intoWriter(writer, false);
    auto writerFailed = [this, &writer] {
        const Mp4WriterFailure failure = writer.failure();
        callDelegateFailed(WYError::withMessage(failure.code, failure.message));
    };
    int64_t written = 0;
    do {
        const int64_t frame = session.currentFrame();
        session.draw();
        const bool read = rt.reader->readFrame(written, intoWriter, rt.framebuffer);
        mRenderIndex = ++written;
        if (!read || writer.failed()) {
            writerFailed();
            break;
        }
        if (audio && !writeSound(frame)) {
            writerFailed();
            break;
        }
        const float progress = static_cast<float>(static_cast<double>(frame + 1) / total);
        post(true, [progress](KyEditManagerDelegate& d) { d.renderProgress(progress); });
    } while (mIsRender.load() && !mStopRequested.load() && session.stepForward());

    if (!mIsRender.load()) {
        releaseObject(true);
        return;
    }
    if (!rt.reader->flush(intoWriter) || writer.failed()) {
        writerFailed();
        releaseObject(true);
        return;
    }
    finishRender();
}

bool KyEditManager::writeSound(int64_t frame) {
    Runtime& rt = *mRuntime;
    KyEdit::KyWYAudioManager* audio = rt.session->audioManager();
    const int samples = rt.writer->samplesPerFrame();
    if (samples <= 0 || audio == nullptr) return true;
    rt.interleaved.assign(size_t(samples) * 2, 0.0f);
    int64_t position = frame * samples;
    if (!audio->isStreamFinished()) {
        position = audio->currentSamplePosition();
        std::vector<float*> blocks = audio->getNextBlock(static_cast<unsigned>(samples));
        if (!blocks.empty() && blocks[0] != nullptr) {
            const float* right = blocks.size() > 1 && blocks[1] != nullptr ? blocks[1] : blocks[0];
            Orrin::Core::InterleaveFloatChannel2(blocks[0], right, rt.interleaved.data(), uint32_t(samples) * 2);
        }
        for (float* block : blocks) std::free(block);
    }
    // Once the mix has ended the sound goes on as silence: sound and picture end together, at the
    // session's length.
    return rt.writer->appendAudio(rt.interleaved.data(), samples, position);
}

void KyEditManager::finishRender() {
    Runtime& rt = *mRuntime;
    mIsRender = false;
    if (!rt.lockDelegate()) {
        // Nobody to deliver to: the file is dropped.
        releaseObject(true);
        return;
    }
    rt.writerClosed = true;
    const std::string output = outputPath();
    const std::string temp = rt.renderTemp;
    std::shared_ptr<Orrin::Core::RunLoopThread> thread = rt.thread;
    // Runs on the writer's thread, which the release on the session's thread waits for: it only
    // posts. The writer's own verdict decides between finished and failed.
    rt.writer->finishAsync([this, thread, output, temp](bool ok, const Mp4WriterFailure& failure) {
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
    if (rt.writer && !rt.writerClosed) rt.writer->cancel();
    // Waits for a writer that is completing its file.
    rt.writer.reset();
    rt.writerClosed = false;
    if (rt.reader) {
        if (rt.glContext) Orrin::Core::GLContextMakeCurrent(rt.glContext);
        rt.reader->release();
        rt.reader.reset();
    }
    if (!rt.session) return;
    setDecodeAhead(*rt.session, 0);
    if (KyEdit::KyAudioManagerImpl* mixer = exportMixer(*rt.session)) mixer->setWaitBufferReady(false);
    if (showFirstFrame) {
        // The preview rests on frame 0, paused.
        rt.session->setCurrentTime(0.0);
        if (KyEdit::KyWYAudioManager* audio = rt.session->audioManager()) audio->seek(0.0);
        playFrame();
    }
}
