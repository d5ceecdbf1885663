#pragma once
// Failures that are not the user's: no GL display, a full disk or another write error. kyhost
// names their cause in one line and exits with its own status for them (kExitEnvironment), so that
// a script can tell them from a mistake in the command.

#include <string>

class OutputFile;

namespace kyhost {

// Makes a headless EGL display and an OpenGL ES 3 context. True with the renderer and version in
// text, or false with the cause ("no GL display: Mesa's EGL surfaceless platform not found").
bool probeGL(std::string& text);

// After the engine failed while writing output (through its hidden file partial), the cause in
// the environment when one is seen: the output's folder gone, the output's or the temporary
// folder's disk full (the temporary folder named with TMPDIR when it is the full one), the file
// size limit reached, or the GL display gone. Empty when none is seen.
std::string environmentProblem(const std::string& output);

// Why the SDK's temporary folder cannot be made under the system temporary directory, naming it
// and TMPDIR ("no temporary folder can be made in /x (TMPDIR): Permission denied"); empty when it
// can. For a verb whose work waits there, asked before the work.
std::string temporaryFolderProblem();

// "kyhost <verb>: <why>" on standard error; kExitEnvironment.
int environmentFail(const std::string& verb, const std::string& why);

// After the engine reported a failure: the environment's cause when one is seen (exit 3), else
// "kyhost <verb>: <fallback>" with the engine's reason (withEngineReason; also exit 3: every input
// was accepted, so the failure is the engine's).
int engineFail(const std::string& verb, const std::string& output, const std::string& fallback);

// Commits out (OutputFile::commit): 0 once the file is in place, else its reason said as
// "kyhost <verb>: <why>" with the status of its cause: the environment's (3) for a full disk or
// device, a write error or the output's folder gone; the output path's (1) for the rest (a file
// that appeared meanwhile without -y, a replacement refused).
int commitOutput(const std::string& verb, OutputFile& out, const std::string& output);

}  // namespace kyhost
