// kyhost edit <project.json> <out.mp4>: an edit project exported to MP4 at its own size and rate,
// with a progress bar on a terminal (plain lines otherwise); Ctrl-C cancels and leaves no file.
// Relative media paths of the project are taken from the project file's folder.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CompositorRun.h"
#include "Environment.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "platform/GLContextPool.h"

namespace {

class EditExportReporter : public KyEditManagerDelegate {
public:
    void renderStarted() override {}
    void renderProgress(float progress) override {
        percent = std::clamp(static_cast<int>(std::floor(progress * 100.0f)), 0, 100);
    }
    void renderFinished(const std::string&) override { state = 1; }
    void renderFailed(const KyError& error) override {
        // A file of the project's that cannot be decoded is said as any input refused.
        inputFailure = error.userInfo.count(KyError::kFileKey) != 0;
        message = error.message();
        state = 2;
    }
    void renderCancelled() override { state = 3; }

    std::atomic<int> percent{-1};  // none until the first frame is drawn
    std::atomic<int> state{0};     // 0 running, 1 finished, 2 failed, 3 cancelled
    std::string message;           // read once the state is 2
    bool inputFailure = false;     // as message
};

int fail(const std::string& why) { return kyhost::compositorFail("edit", why); }

}  // namespace

bool readEditProject(const std::filesystem::path& project, std::string& text, std::string& why);  // EditCommand.cpp
std::string editProjectProblem(const std::string& loadError, const std::vector<KyEditUnusableResource>& unusable);
std::string editInputProblem(const std::filesystem::path& project, const std::string& text, const std::string& output);

int exportEditProject(const HostOptions& options) {
    const std::filesystem::path project = std::filesystem::absolute(options.args[0]);
    const std::string& output = options.args[1];
    std::string text;
    std::string why;
    if (!readEditProject(options.args[0], text, why)) return fail(why);
    if (!(why = editInputProblem(project, text, output)).empty()) return fail(why);
    OutputFile out;
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) return fail(why);

    // Size and rate 0: the project's own; relative media paths from the project's folder.
    KyEditOptions editOptions;
    editOptions.fps = 0;
    editOptions.basePath = project.parent_path().string();
    auto manager = KyEditManager::create(editOptions, text);
    auto reporter = std::make_shared<EditExportReporter>();
    manager->setDelegate(reporter);
    manager->setOutputPath(out.temporaryPath());
    int status = 0;
    const KySize size = manager->getSize();
    if (const std::string problem = editProjectProblem(manager->loadError(), manager->unusableResources());
        !problem.empty()) {
        status = fail(problem);
    } else if (size.width < 1 || size.height < 1 || manager->frames() <= 0) {
        status = fail("the project has no frames to export");
    } else if (!manager->startRender()) {
        // Why is the engine's (its error lines are held back from standard error).
        status = fail(withEngineReason("the export could not be started"));
    } else {
        bool cancelling = false;
        kyhost::showProgressUntil(
            "exported", options, [&] { return reporter->percent.load(); }, [&] { return reporter->state.load() != 0; },
            [&] {
                KyCommon::drainMainQueueUntil([&] { return reporter->state.load() != 0 || interruptSignal() != 0; },
                                              std::chrono::milliseconds(100));
                if (interruptSignal() != 0 && !cancelling) {
                    cancelling = true;
                    manager->cancelRender();
                }
            },
            [&] { return reporter->state.load() == 1; });
    }
    manager->stop();
    manager.reset();
    KyCommon::drainMainQueue();
    // The session's GL context went back to the pool; nothing else will draw in this process.
    Orrin::Core::DrainGLContextPool();
    if (status != 0) return status;
    if (const int signal = interruptSignal(); signal != 0) {
        out.discard();
        return 128 + signal;
    }
    if (reporter->state.load() == 2 && reporter->inputFailure) {
        out.discard();
        return fail(reporter->message);
    }
    if (reporter->state.load() != 1) {
        out.discard();
        return kyhost::engineFail("edit", output, "the export failed: " + reporter->message);
    }
    return kyhost::commitOutput("edit", out, output);
}
