// kyhost reverse: the media tool "reverse a video" on the public reverser, with the compositor
// verbs' progress bar; Ctrl-C cancels it and leaves no file.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "CompositorRun.h"
#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/KyCommon.h"
#include "api/KyReverseVideo.h"

int reverseVideo(const HostOptions& options) {
    if (options.args.size() != 2) return usageError("reverse");
    const std::string& input = options.args[0];
    const std::string& output = options.args[1];
    // The input is checked as export checks a video: one that cannot be read, is no video (an
    // empty file, a picture, a file cut before its index) or whose sample table claims more than
    // the file holds, is refused naming it before anything is written.
    std::string why = kyhost::unreadableFile(input);
    if (why.empty()) why = kyhost::mediaRefusal(input, kyhost::MediaWanted::Video);
    if (why.empty()) why = kyhost::outputIsInput(output, {input});
    if (!why.empty()) return kyhost::compositorFail("reverse", why);
    // The reversal waits in the temporary folder (the frames forwards, the sound).
    if (!(why = kyhost::temporaryFolderProblem()).empty()) return kyhost::environmentFail("reverse", why);
    OutputFile out;
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) {
        return kyhost::compositorFail("reverse", why);
    }
    std::unique_ptr<KyReverseVideo> reverser = KyReverseVideo::create(input, out.temporaryPath());
    if (!reverser) return kyhost::compositorFail("reverse", "nothing to reverse");
    std::atomic<int> percent{-1};  // none until the first step
    std::atomic<bool> ended{false};
    reverser->exportAsynchronously(
        [&] { ended = true; },
        [&](float fraction) { percent = std::clamp(static_cast<int>(std::floor(fraction * 100.0f)), 0, 100); });
    bool cancelled = false;
    kyhost::showProgressUntil(
        "reversed", options, [&] { return percent.load(); },
        [&] {
            if (!ended.load() && !cancelled && interruptSignal() != 0) {
                cancelled = true;
                reverser->cancelExport();
            }
            return ended.load();
        },
        [] { KyCommon::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(50)); },
        [&] { return reverser->status() == KyReverseVideo::StatusCompleted; });
    if (const int signal = interruptSignal(); signal != 0) {
        out.discard();
        return 128 + signal;
    }
    if (reverser->status() != KyReverseVideo::StatusCompleted) {
        out.discard();
        const KyError error = reverser->error();
        if (const std::string cause = kyhost::environmentProblem(output); !cause.empty()) {
            return kyhost::environmentFail("reverse", cause);
        }
        // Too little room in the temporary folder, found before any work: the environment's.
        if (error.domain == "NSPOSIXErrorDomain" && error.code == ENOSPC) {
            return kyhost::environmentFail("reverse", error.message());
        }
        return kyhost::compositorFail("reverse", "the reverse failed: " + error.message());
    }
    return kyhost::commitOutput("reverse", out, output);
}
