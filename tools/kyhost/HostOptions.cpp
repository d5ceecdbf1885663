#include "HostOptions.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>

#include "OutputFile.h"
#include "Verbs.h"
#include "api/KyCommon.h"

namespace {

bool takesValue(const std::string& option) { return option == "--fit" || option == "--text"; }

// Whether some verb takes the option (with a value, or as a flag).
bool verbOption(const std::string& option, bool withValue) {
    for (const kyhost::VerbRow& row : kyhost::verbRows()) {
        std::istringstream names(withValue ? row.valueOptions : row.flags);
        for (std::string name; names >> name;) {
            if (name == option) return true;
        }
    }
    return false;
}

int fitMode(const std::string& name) {
    if (name == "none") return 0;
    if (name == "cover") return 1;
    if (name == "contain") return 2;
    if (name == "stretch") return 3;
    return -1;
}

std::FILE* gResults = stdout;
std::mutex gEngineErrorsMutex;
std::vector<std::string> gEngineErrors;
// Error lines of the engine and its libraries held back until the command has said its own.
std::vector<std::string> gHeldLines;
std::atomic<int> gSignal{0};

void onInterrupt(int signal) {
    int none = 0;
    if (gSignal.compare_exchange_strong(none, signal)) return;
    OutputFile::removeOnSignal();
    _exit(128 + signal);
}

}  // namespace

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
        } else if (arg == "--man") {
            options.man = true;
        } else if (arg == "--completion") {
            options.completion = true;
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
        } else if (verbOption(arg, false)) {
            options.args.push_back(arg);  // a verb's own flag
        } else if (verbOption(arg, true)) {
            // A verb's own option: left to it, with its value.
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

std::string wrapText(const std::string& text, size_t indent, size_t width) {
    // The first line starts at the indent column too (after a label padded to it).
    std::string out;
    size_t column = indent;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (column > indent && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!out.empty()) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

void printUsage(std::FILE* stream, const std::string& verb) {
    // Synopses wrap under their first argument, texts and options start in one column.
    constexpr size_t kWidth = 100;
    constexpr size_t kTextColumn = 6;
    const kyhost::VerbRow* only = kyhost::findVerb(verb);
    if (only == nullptr) std::fprintf(stream, "usage: kyhost <command> [options] [arguments]\ncommands:\n");
    for (const kyhost::VerbRow& row : kyhost::verbRows()) {
        if (only != nullptr && only != &row) continue;
        for (const kyhost::VerbForm& form : row.forms) {
            const std::string lead = only != nullptr ? "usage: kyhost " : "  kyhost ";
            const size_t hang = lead.size() + std::string(row.verb).size() + 1;
            std::fprintf(stream, "%s%s\n%s%s\n", lead.c_str(), wrapText(form.synopsis, hang, kWidth).c_str(),
                         std::string(kTextColumn, ' ').c_str(), wrapText(form.about, kTextColumn, kWidth).c_str());
        }
    }
    std::fprintf(stream, "options (any verb, anywhere on the line):\n");
    constexpr size_t kOptionColumn = 22;
    for (const kyhost::OptionRow& option : kyhost::optionRows()) {
        std::string names = std::string("  ") + option.names + (*option.value ? " " : "") + option.value;
        names.resize(std::max(names.size() + 1, kOptionColumn), ' ');
        std::fprintf(stream, "%s%s\n", names.c_str(), wrapText(option.about, kOptionColumn, kWidth).c_str());
    }
    if (only != nullptr) return;
    std::fprintf(stream, "exit status:\n");
    for (const kyhost::ExitRow& exit : kyhost::exitRows()) {
        std::string status = "  " + std::to_string(exit.status);
        status.resize(kTextColumn, ' ');
        std::fprintf(stream, "%s%s\n", status.c_str(), wrapText(exit.about, kTextColumn, kWidth).c_str());
    }
    std::fprintf(stream, "Warnings, errors and progress go to standard error; standard output carries only results.\n");
}

int usageError(const std::string& verb) {
    if (kyhost::findVerb(verb) != nullptr) {
        printUsage(stderr, verb);
    } else {
        std::fprintf(stderr,
                     "usage: kyhost <command> [options] [arguments]\nkyhost --help lists the commands and "
                     "options\n");
    }
    return kExitUsage;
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

namespace {

// A line FFmpeg wrote for one of its contexts: "[<name> @ 0x<address>] ...".
bool isFfmpegLine(const std::string& line) {
    const size_t close = line.find("] ");
    const size_t at = line.find(" @ 0x");
    return line.starts_with('[') && at != std::string::npos && close != std::string::npos && at < close;
}

}  // namespace

void applyVerbosity(int verbosity) {
    // Levels of the engine's log: 1 trace, 2 debug, 3 info, 4 warning, 5 error.
    const int threshold = verbosity < 0 ? 5 : verbosity > 0 ? 2 : 4;
    KyCommon::setLogLevel(threshold);
    // The engine's lines (and FFmpeg's) come here: printed as kyhost's, one write a line, and its
    // errors kept, since they name what the environment refused (a write's system error).
    KyCommon::setLogCallback([threshold](int level, const std::string& said) {
        const std::string message = OutputFile::inUserWords(said);
        if (level >= 5) {
            std::lock_guard<std::mutex> lock(gEngineErrorsMutex);
            if (gEngineErrors.size() < 64) gEngineErrors.push_back(message);
        }
        if (level < threshold) return;
        static const char* const kWords[] = {"", "trace", "debug", "info", "warning", "error", "fatal"};
        const std::string line = std::string("kyhost: ") + kWords[std::clamp(level, 1, 6)] + ": " + message + "\n";
        // A refusal is one line, the command's own, naming the file and why; the engine's and
        // FFmpeg's words about it are the log's, shown with -v (at once). A command that succeeds
        // shows them after its own lines.
        if (level >= 5 && threshold >= 4) {
            // FFmpeg's own lines (its context's "[name @ 0x...]" first) are about the files it
            // reads: a picture kind its probe names and the whitelist refuses before the loader
            // reads the file, a damaged frame decoded past. They are the log's, shown with -v,
            // never kyhost's errors after a command that succeeded.
            if (isFfmpegLine(said)) return;
            std::lock_guard<std::mutex> lock(gEngineErrorsMutex);
            if (gHeldLines.size() < 64) gHeldLines.push_back(line);
            return;
        }
        std::fwrite(line.data(), 1, line.size(), stderr);
    });
    // x264's statistics and FFmpeg's notes are info lines of FFmpeg's own log.
    av_log_set_level(verbosity > 0 ? AV_LOG_INFO : AV_LOG_ERROR);
}

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past a file size limit (ulimit -f) a write fails with EFBIG, said as any write error, instead
    // of the process being killed.
    signal(SIGXFSZ, SIG_IGN);
    // A reader of the results that has gone (kyhost export ... | true) takes nothing from the file
    // already written: the path is printed for whoever reads, not a reason to die by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

int interruptSignal() { return gSignal.load(); }

void endEngineErrors(int status) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gEngineErrorsMutex);
        lines.swap(gHeldLines);
    }
    if (status != kExitDone) return;
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), stderr);
}

std::vector<std::string> engineErrors() {
    std::lock_guard<std::mutex> lock(gEngineErrorsMutex);
    return gEngineErrors;
}

std::string withEngineReason(const std::string& said) {
    const std::vector<std::string> errors = engineErrors();
    if (errors.empty() || said.find(errors.back()) != std::string::npos) return said;
    return said + ": " + errors.back();
}
