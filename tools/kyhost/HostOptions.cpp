#include "HostOptions.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "OutputFile.h"
#include "api/KyCommon.h"

namespace {

struct VerbUsage {
    const char* verb;
    const char* text;
};

const VerbUsage kUsages[] = {
    {"info", "kyhost info\n    SDK version, GL renderer on a headless EGL context, FFmpeg versions\n"},
    {"config",
     "kyhost config <templateDir>\n    what the SDK reads from a template folder: size, rate, length, type,\n"
     "    assets and the replaceable slots with their sizes\n"},
    {"analyse", "kyhost analyse <templateDir> [userFile...]\n    the template analyser's view as JSON\n"},
    {"play",
     "kyhost play <template> [userFile...] --frames N --snapshot-every K [--record out.mp4] <outDir>\n"
     "    headless preview: every K-th of N frames as <outDir>/frame_<index>.png, the sound as\n"
     "    <outDir>/sound.wav; with --record the preview and its sound recorded as an MP4 file\n"
     "kyhost play --camera <device|pattern|videoFile> <cameraTemplateDir> [--frames N] [--snapshot-every K]\n"
     "            [--record out.mp4] [outDir]\n"
     "    previews a camera template over a V4L2 camera, the test pattern or a looped video; every\n"
     "    K-th of N frames as <outDir>/camera_<index>.png\n"},
    {"export",
     "kyhost export [-y] [--fit MODE] [--text KEY=TEXT]... <template> <out.mp4> [userFile...]\n"
     "    exports a template folder (or a video file) to MP4, its media slots filled with the\n"
     "    user's photos and videos in order, its text slots with --text; Ctrl-C cancels (exit 130)\n"},
    {"render",
     "kyhost render [-y] [--fit MODE] [--text KEY=TEXT]... <templateDir> <frame> <out.png> [userFile...]\n"
     "    one frame of the template, its slots filled as by export, as a PNG\n"},
    {"text",
     "kyhost text [-y] <text> <out.png> [--font F] [--size N] [--width W] [--height H]\n"
     "    the text drawn white on transparent, centred and word-wrapped on a W x H picture (default\n"
     "    1080 x 200), its font (a font file or a registered font's name; default the system's) shrunk\n"
     "    from N points (default 96) until the text fits\n"},
    {"compose",
     "kyhost compose [-y] <in> <out.mp4> [--watermark PNG@X,Y[,START,DURATION]]... [--music FILE [--loop]]\n"
     "    [--range START,DURATION] [--fps N] [--meta TEXT] [--preset 0-3] [--volume V] [--source-volume V]\n"
     "    a video or GIF written again as MP4: watermark pictures at X,Y (pixels, top left) over a range of\n"
     "    the output (seconds; the whole output by default), music placed at the start or looped under it,\n"
     "    the input cut to a range, a lower frame rate, a description tag; preset 0 low, 1 medium, 2 high,\n"
     "    3 a copy of the input's streams\n"},
    {"gif2mp4",
     "kyhost gif2mp4 [-y] <in.gif> <out.mp4>\n    an animated GIF as an MP4 video, each frame shown for its delay\n"},
    {"edit",
     "kyhost edit [-y] <project.json> <frame> <out.png>\n    one frame of an edit project as PNG; relative media paths "
     "are"
     " taken from the project's folder\n"
     "kyhost edit [-y] <project.json> <out.mp4>\n    exports the edit project; a progress bar on a terminal, Ctrl-C "
     "cancels\n"},
    {"reverse",
     "kyhost reverse [-y] <in> <out.mp4>\n    the video played backwards, picture and sound, every frame a key frame; "
     "Ctrl-C cancels\n"},
};

const char* kOptions =
    "options (any verb, anywhere on the line):\n"
    "  -h, --help        this text (or the verb's), on standard output\n"
    "  --version         the SDK's version\n"
    "  -q                only errors on standard error\n"
    "  -v                debug lines too, and FFmpeg's and the encoder's own lines\n"
    "  -y                replace an existing output file\n"
    "  --fit MODE        how a user's photo or video fills its slot: cover (default: fills it, the\n"
    "                    overflow cut), contain (all of it seen), stretch, none (its own pixel size)\n"
    "  --text KEY=TEXT   the text of the text slot whose ui_key (or key) is KEY\n"
    "Engine log lines and progress go to standard error; standard output carries only results.\n";

bool takesValue(const std::string& option) { return option == "--fit" || option == "--text"; }

int fitMode(const std::string& name) {
    if (name == "none") return 0;
    if (name == "cover") return 1;
    if (name == "contain") return 2;
    if (name == "stretch") return 3;
    return -1;
}

std::FILE* gResults = stdout;
std::atomic<int> gSignal{0};

void onInterrupt(int signal) {
    int none = 0;
    if (gSignal.compare_exchange_strong(none, signal)) return;
    OutputFile::removeOnSignal();
    _exit(128 + signal);
}

}  // namespace

bool knownVerb(const std::string& verb) {
    for (const VerbUsage& usage : kUsages) {
        if (verb == usage.verb) return true;
    }
    return false;
}

HostOptions parseHostOptions(int argc, char** argv) {
    HostOptions options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-", a negative number and everything after "--" are values.
        const bool option = !optionsEnd && arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
        if (!option) {
            if (options.verb.empty()) {
                options.verb = arg;
            } else {
                options.args.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        if (takesValue(arg) && !hasValue) {
            if (i + 1 >= argc) {
                options.error = arg + " needs a value";
                return options;
            }
            value = argv[++i];
            hasValue = true;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-q") {
            options.verbosity = -1;
        } else if (arg == "-v") {
            options.verbosity = 1;
        } else if (arg == "-y") {
            options.overwrite = true;
        } else if (arg == "--fit") {
            options.fit = fitMode(value);
            if (options.fit < 0) {
                options.error = "--fit takes cover, contain, stretch or none, not \"" + value + "\"";
                return options;
            }
        } else if (arg == "--text") {
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                options.error = "--text takes KEY=TEXT, not \"" + value + "\"";
                return options;
            }
            options.texts.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg == "--loop") {
            options.args.push_back(arg);  // compose's own flag
        } else if (arg == "--frames" || arg == "--snapshot-every" || arg == "--camera" || arg == "--font" ||
                   arg == "--size" || arg == "--width" || arg == "--height" || arg == "--watermark" ||
                   arg == "--music" || arg == "--range" || arg == "--fps" || arg == "--meta" || arg == "--preset" ||
                   arg == "--volume" || arg == "--source-volume" || arg == "--record") {
            // play's, text's and compose's own options: left to them, with their value.
            options.args.push_back(arg);
            if (hasValue) {
                options.args.push_back(value);
            } else if (i + 1 < argc) {
                options.args.push_back(argv[++i]);
            }
        } else {
            options.error = "unknown option " + arg;
            return options;
        }
    }
    return options;
}

void printUsage(std::FILE* stream, const std::string& verb) {
    for (const VerbUsage& usage : kUsages) {
        if (knownVerb(verb) && verb != usage.verb) continue;
        std::fprintf(stream, "%s %s", usage.verb == kUsages[0].verb || knownVerb(verb) ? "usage:" : "      ",
                     usage.text);
    }
    std::fprintf(stream, "%s", kOptions);
}

int usageError(const std::string& verb) {
    printUsage(stderr, verb);
    return 2;
}

void keepStandardOutputForResults() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0) return;
    std::FILE* results = fdopen(saved, "w");
    if (results == nullptr) {
        close(saved);
        return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    gResults = results;
}

std::FILE* resultStream() { return gResults; }

void applyVerbosity(int verbosity) {
    // Levels of the engine's log: 1 trace, 2 debug, 3 info, 5 error.
    KyCommon::setLogLevel(verbosity < 0 ? 5 : verbosity > 0 ? 2 : 3);
    // x264's statistics and FFmpeg's notes are info lines of FFmpeg's own log.
    av_log_set_level(verbosity > 0 ? AV_LOG_INFO : AV_LOG_ERROR);
}

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return gSignal.load(); }
