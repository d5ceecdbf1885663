#pragma once
// kyhost's command line: the verb, the options every verb shares (anywhere on the line, as ffmpeg
// takes them), and the rest in order for the verb. Also the usage texts and the stream that
// carries a command's own output.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Exit statuses (kyhost --help lists them with 128 + a signal).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;       // the user's request cannot be done
constexpr int kExitUsage = 2;        // a malformed command line
constexpr int kExitEnvironment = 3;  // an internal or environment failure

struct HostOptions {
    std::string verb;
    std::vector<std::string> args;  // the verb's own arguments and options, in order
    int verbosity = 0;              // -1 with -q (errors only), 1 with -v (information and debug too)
    bool overwrite = false;         // -y: an existing output is replaced
    bool help = false;              // -h / --help
    bool version = false;           // --version
    bool man = false;               // --man: the man page
    bool completion = false;        // --completion: the bash completion script
    int fit = 1;                    // --fit, as the replace binder's adapt type (cover by default)
    std::vector<std::pair<std::string, std::string>> texts;  // --text key=text, in order
    std::string error;                                       // a malformed option, said in one line
};

// Reads argv. "--" ends the options; an argument like "-1" is a value, not an option.
HostOptions parseHostOptions(int argc, char** argv);

// The usage of one verb, or of every verb with the options and exit statuses when verb is empty or
// unknown.
void printUsage(std::FILE* stream, const std::string& verb);
// Prints the verb's usage (or a line pointing to --help) on standard error; the status of a
// malformed command line.
int usageError(const std::string& verb);
// Text wrapped to width columns, every line after the first indented by indent spaces (the first
// is taken to start at that column).
std::string wrapText(const std::string& text, size_t indent, size_t width);

// Engine log lines are written to standard output by some back ends; kyhost moves them to standard
// error once at start-up, so that its standard output carries only what a command prints there.
void keepStandardOutputForResults();
// The stream of a command's own output (the original standard output).
std::FILE* resultStream();

// The engine's log threshold, FFmpeg's and the progress lines follow the verbosity: warnings and
// errors by default.
void applyVerbosity(int verbosity);

// SIGINT and SIGTERM ask the running command to stop (it exits with 128 + the signal and leaves no
// output); a second one stops the process at once, removing the unfinished output file.
void installInterruptHandlers();
// The signal that asked to stop, or 0.
int interruptSignal();

// Without -v the engine's error lines are held back while a command runs: main hands over the
// command's exit status when it has ended, and they are printed after its own lines when it
// succeeded; a command that failed said why in its own line (-v shows them as they come).
void endEngineErrors(int status);

// The engine's error lines so far (after applyVerbosity), whether shown or not.
std::vector<std::string> engineErrors();
// A failing command's line, said without -v too: said, then ": " and the engine's last error line
// when there is one and said does not hold it already (the engine's lines are held back then).
std::string withEngineReason(const std::string& said);
