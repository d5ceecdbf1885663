/*
 * Runs a video compositor for the command line verbs and turns its outcome into messages and an
 * exit status. A verb first opens the compositor, which checks the input and prepares a temporary
 * output, then configures it and hands it over to be run. The run's callbacks store progress and
 * result in atomics, which a polling loop reads to draw progress and to notice an interrupt. The
 * output is committed only after a successful run; a failed or interrupted one discards it.
 */
#include "CompositorRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Environment.h"
#include "HostInput.h"
#include "api/KyVideoCompositor.h"

namespace kyhost {

// Returns 1 so that a caller can report and leave in one statement.
int compositorFail(const std::string& verb, const std::string& why) {
    std::fprintf(stderr, "kyhost %s: %s\n", verb.c_str(), why.c_str());
    return 1;
}

// Returns null after the reason has been printed, so callers add no message of their own. The
// caller owns out and must keep it until the run has ended, as the compositor writes to its
// temporary path.
std::unique_ptr<KyVideoCompositor> openCompositor(const std::string& verb, const std::string& input,
                                                  const std::string& output, const HostOptions& options,
                                                  OutputFile& out, const std::vector<std::string>& alsoRead) {
    // An input that is no media the verb takes is refused naming it, before the engine would
    // warn of a file type it does not open.
    std::string why = unreadableFile(input);
    if (why.empty()) why = mediaRefusal(input, verb == "gif2mp4" ? MediaWanted::Gif : MediaWanted::VideoOrGif);
    // Each check runs only while no reason has been found, so the first one is reported. The input
    // joins a copy of the caller's list, as it must not be overwritten either.
    if (std::vector<std::string> read = alsoRead; why.empty()) {
        read.insert(read.begin(), input);
        why = outputIsInput(output, read);
    }
    if (!why.empty()) {
        compositorFail(verb, why);
        return nullptr;
    }
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) {
        compositorFail(verb, why);
        return nullptr;
    }
    std::unique_ptr<KyVideoCompositor> compositor = KyVideoCompositor::create(input, out.temporaryPath());
    if (!compositor) compositorFail(verb, input + " is neither a video nor a GIF that can be read");
    return compositor;
}

void showProgressUntil(const std::string& word, const HostOptions& options, const std::function<int()>& percent,
                       const std::function<bool()>& finished, const std::function<void()>& idle,
                       const std::function<bool()>& succeeded) {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const bool quiet = options.verbosity < 0;
    int shown = -1;
    const auto show = [&](int value) {
        // A negative value means that no step has been reported yet, and a repeated value would
        // only redraw the same line.
        if (quiet || value < 0 || value == shown) return;
        if (terminal) {
            const int width = 30;
            // On a terminal one line is redrawn in place: 45 percent gives 45 * 30 / 100 = 13
            // marks and 17 dots.
            const int filled = value * width / 100;
            std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), value);
            std::fflush(stderr);
        } else if (value / 10 != shown / 10 || shown < 0) {
            // Elsewhere a line is printed only on entering a new ten: 12 to 19 is silent, 19 to 20
            // prints. The test for a negative shown lets the first value out, since -1 / 10 and 5
            // / 10 are both 0.
            std::fprintf(stderr, "%s %d%%\n", word.c_str(), value);
        }
        shown = value;
    };
    while (!finished()) {
        show(percent());
        idle();
    }
    // Polling can miss the last step, so success shows 100 itself; after a failure the last value
    // stays.
    if (succeeded()) show(100);
    if (terminal && !quiet) std::fprintf(stderr, "\n");
}

int runCompositor(const std::string& verb, KyVideoCompositor& compositor, int preset, const std::string& output,
                  const HostOptions& options, OutputFile& out) {
    std::atomic<int> percent{-1};  // none until the first step
    std::atomic<int> state{0};     // 0 running, 1 written, 2 failed
    compositor.setProgressHandler(
        [&](double fraction) { percent = std::clamp(static_cast<int>(std::floor(fraction * 100.0)), 0, 100); });
    if (!compositor.finish(preset, [&](bool ok) { state = ok ? 1 : 2; })) return compositorFail(verb, "busy");
    // An interrupt stops the export before its next frame; the line says so at once, as the frame
    // being drawn is finished first.
    bool stopping = false;
    showProgressUntil(
        verb == "gif2mp4" ? "converted" : "composed", options, [&] { return percent.load(); },
        [&] {
            // The flag keeps the message and the cancel to one time, as this test runs on every
            // turn. The loop goes on until the compositor reports its end.
            if (!stopping && state.load() == 0 && interruptSignal() != 0) {
                stopping = true;
                std::fprintf(stderr, "%skyhost %s: stopping after the current step\n",
                             isatty(STDERR_FILENO) != 0 && options.verbosity >= 0 ? "\n" : "", verb.c_str());
                compositor.cancel();
            }
            return state.load() != 0;
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, [&] { return state.load() == 1; });
    // The callbacks refer to locals of this function, so the compositor must be done before any
    // return below.
    compositor.wait();
    // An interrupt is looked at before the result, so even a finished output is discarded. The
    // status follows the shell's custom: SIGINT, 2, gives 130.
    if (const int signal = interruptSignal(); signal != 0) {
        out.discard();
        return 128 + signal;
    }
    if (state.load() != 1) {
        out.discard();
        // A cause in the environment (a full disk) is said as such; otherwise the input is taken
        // to be what could not be read through.
        if (const std::string cause = environmentProblem(output); !cause.empty()) return environmentFail(verb, cause);
        const std::string why = compositor.failure();
        return compositorFail(verb, why.empty() ? withEngineReason("the export failed") : why);
    }
    return commitOutput(verb, out, output);
}

}  // namespace kyhost
