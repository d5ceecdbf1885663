#pragma once
// Captures the engine's log lines (written to standard error) while a function runs.

#include <functional>
#include <string>

namespace kytest {

// Sets the log threshold to its lowest level, runs fn and returns what was written meanwhile.
std::string captureLog(const std::function<void()>& fn);

}  // namespace kytest
