#pragma once
// kyhost's commands and options as rows: each verb's usage, its own options and the function that
// runs it; each shared option with its value and text. The help, the man page, the shell
// completion and the command line's parsing all read these tables, so they cannot disagree.

#include <string>
#include <vector>

#include "HostOptions.h"

namespace kyhost {

// One way of calling a verb: its synopsis (after "kyhost") and what it does, each one paragraph.
struct VerbForm {
    const char* synopsis;
    const char* about;
};

struct VerbRow {
    const char* verb;
    std::vector<VerbForm> forms;
    // The verb's own options: those taking a value, and flags, space-separated.
    const char* valueOptions;
    const char* flags;
    int (*run)(const HostOptions& options);
};

// An option every verb takes.
struct OptionRow {
    const char* names;  // "-h, --help"
    const char* value;  // "MODE", or "" for a flag
    const char* about;
};

// An exit status and what it means.
struct ExitRow {
    int status;
    const char* about;
};

const std::vector<VerbRow>& verbRows();
const std::vector<OptionRow>& optionRows();
const std::vector<ExitRow>& exitRows();
// The row of a verb, or null.
const VerbRow* findVerb(const std::string& verb);

// The man page (roff) and the bash completion script, from the tables above.
void printManPage(std::FILE* stream, const char* version);
void printBashCompletion(std::FILE* stream);

}  // namespace kyhost
