// kyhost export <template> <out.mp4> [userFile...]: exports the template folder (or a video file as a
// video template), its media slots filled with the user files in order (fitted by --fit) and its
// text slots by --text, to an MP4 file; a progress bar on a terminal, plain lines otherwise; Ctrl-C
// cancels (exit 130) and SIGTERM too (exit 143), leaving no file.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplateRender.h"
#include "platform/GLContextPool.h"

namespace {

// Reports of one export, drawn as a bar on a terminal and as a line per tenth otherwise; nothing
// with -q. The time left is said once a few frames are measured, from the rate since the first
// frame (the start-up is not a frame's cost).
class ExportReporter : public KyTemplateRenderDelegate {
public:
    ExportReporter(int totalFrames, bool terminal, bool quiet)
        : mTotal(std::max(totalFrames, 1)), mTerminal(terminal), mQuiet(quiet) {}

    // Frames measured before the time left is estimated.
    static constexpr int kMeasuredFrames = 10;

    void templateRenderStarted() override {}
    void templateRenderProgress(float progress) override {
        const int done = std::clamp(static_cast<int>(std::lround(progress * mTotal)), 0, mTotal);
        const auto now = std::chrono::steady_clock::now();
        if (mFirstDone < 0) {
            mFirstDone = done;
            mFirst = now;
        }
        const double seconds = std::chrono::duration<double>(now - mFirst).count();
        const int measured = done - mFirstDone;
        const double fps = seconds > 0 && measured > 0 ? measured / seconds : 0.0;
        std::string rate = "estimating time left";
        if (measured >= kMeasuredFrames && fps > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f fps, %.0f s left", fps, (mTotal - done) / fps);
            rate = text;
        }
        if (mQuiet) return;
        if (mTerminal) {
            const int width = 30;
            const int filled = done * width / mTotal;
            std::fprintf(stderr, "\r[%s%s] %d/%d frames  %s   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), done, mTotal, rate.c_str());
            std::fflush(stderr);
        } else if (done * 10 / mTotal != mLastTenth || done == mTotal) {
            mLastTenth = done * 10 / mTotal;
            std::fprintf(stderr, "exported %d/%d frames, %s\n", done, mTotal, rate.c_str());
        }
    }
    void templateRenderFinished(const std::string& path) override {
        endLine();
        (void)path;
        mState = 1;
    }
    void templateRenderFailed(const KyError& error) override {
        endLine();
        // A file of the user's or the template's that cannot be decoded is said as any input refused.
        mInputFailure = error.userInfo.count(KyError::kFileKey) != 0;
        mFailure = mInputFailure ? error.message() : "the export failed: " + error.message();
        mState = 2;
    }
    void templateRenderCancelled() override {
        endLine();
        if (!mQuiet) std::fprintf(stderr, "export cancelled\n");
        mState = 3;
    }
    int state() const { return mState.load(); }
    // The engine's error, once the state is 2.
    const std::string& failure() const { return mFailure; }
    bool inputFailure() const { return mInputFailure; }

private:
    void endLine() {
        if (mTerminal && !mQuiet) std::fprintf(stderr, "\n");
    }
    const int mTotal;
    const bool mTerminal;
    const bool mQuiet;
    int mLastTenth = -1;
    int mFirstDone = -1;
    std::chrono::steady_clock::time_point mFirst;
    std::atomic<int> mState{0};  // 0 running, 1 finished, 2 failed, 3 cancelled
    std::string mFailure;
    bool mInputFailure = false;
};

int exportFail(const std::string& why) {
    std::fprintf(stderr, "kyhost export: %s\n", why.c_str());
    return 1;
}

}  // namespace

int exportTemplate(const HostOptions& options) {
    if (options.args.size() < 2) return usageError("export");
    const std::string& folder = options.args[0];
    const std::string& output = options.args[1];
    const std::vector<std::string> userFiles(options.args.begin() + 2, options.args.end());
    // Everything the user gave is checked before the template is drawn.
    std::string why;
    auto kyTemplate = kyhost::openTemplate(folder, KyTemplate::TypeExport, true, why);
    if (!kyTemplate) return exportFail(why);
    for (const std::string& file : userFiles) {
        if (!(why = kyhost::checkUserFile(file)).empty()) return exportFail(why);
    }
    if (!kyhost::fillSlots(*kyTemplate, userFiles, options, why)) return exportFail(why);
    if (!(why = kyhost::findUnreadableAsset(*kyTemplate, userFiles.size())).empty()) return exportFail(why);
    if (!(why = kyhost::checkFileCount(*kyTemplate, userFiles.size(), folder)).empty()) return exportFail(why);
    // An odd side is refused as an edit project's is, rather than cut: the template is a layout
    // drawn to the pixel, and its author, not the export, chooses where it would lose a line.
    if (!(why = KyTemplateRender::exportSizeProblem(*kyTemplate)).empty()) return exportFail(folder + ": " + why);
    if (!(why = kyhost::outputIsInput(output, kyhost::templateFiles(*kyTemplate, userFiles))).empty()) {
        return exportFail(why);
    }
    // What the template draws itself in the slots no file fills is said once the export is written:
    // a failure (one of those pictures that cannot be decoded) is the first line said.
    const std::string unfilled = kyhost::unfilledSlots(*kyTemplate, userFiles.size());
    OutputFile out;
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) return exportFail(why);

    // The sound of the user's clips goes into the export with the template's music.
    kyTemplate->setIsKeepAssetVoice(true);
    auto render = KyTemplateRender::create(kyTemplate);
    if (!render) return kyhost::engineFail("export", output, "the template cannot be exported");
    auto reporter = std::make_shared<ExportReporter>(kyTemplate->videoDuration(), isatty(STDERR_FILENO) != 0,
                                                     options.verbosity < 0);
    render->setDelegate(reporter);
    render->setOutputPath(out.temporaryPath());
    if (!render->start()) return kyhost::engineFail("export", output, "the template could not be started");
    bool cancelling = false;
    while (reporter->state() == 0) {
        KyCommon::drainMainQueueUntil([&] { return reporter->state() != 0 || interruptSignal() != 0; },
                                      std::chrono::milliseconds(200));
        if (interruptSignal() != 0 && !cancelling) {
            cancelling = true;
            render->cancel();
        }
    }
    render.reset();
    KyCommon::drainMainQueue();
    // The renderer's GL context went back to the pool; nothing else will draw in this process.
    Orrin::Core::DrainGLContextPool();
    if (const int signal = interruptSignal(); signal != 0) {
        out.discard();
        return 128 + signal;
    }
    if (reporter->state() == 2 && reporter->inputFailure()) return exportFail(reporter->failure());
    if (reporter->state() != 1) return kyhost::engineFail("export", output, reporter->failure());
    const int status = kyhost::commitOutput("export", out, output);
    if (status == 0 && options.verbosity >= 0 && !unfilled.empty()) {
        std::fprintf(stderr, "kyhost export: %s\n", unfilled.c_str());
    }
    return status;
}
