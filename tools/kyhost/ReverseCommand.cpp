// kyhost reverse: the media tool "reverse a video" on the public reverser, with the compositor
// verbs' progress bar; Ctrl-C cancels it and leaves no file.

#include <algorithm>
#include <atomic>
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
    std::string why = kyhost::unreadableFile(input);
    if (!why.empty()) return kyhost::compositorFail("reverse", why);
    OutputFile out;
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) {
        return kyhost::compositorFail("reverse", why);
    }
    std::unique_ptr<KyReverseVideo> reverser = KyReverseVideo::create(input, out.temporaryPath());
    if (!reverser) return kyhost::compositorFail("reverse", "nothing to reverse");
    std::atomic<int> percent{0};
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
        return kyhost::compositorFail(
            "reverse", "the reverse failed: " + error.message() + " (" + std::to_string(error.code) + ")");
    }
    if (!out.commit(why)) return kyhost::compositorFail("reverse", why);
    return 0;
}
