#pragma once
// What kyhost compose and gif2mp4 share: opening the input and the output, and running the
// compositor's export with its progress, drawn as a bar on a terminal and as a line per tenth
// otherwise (nothing with -q).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "OutputFile.h"

class KyVideoCompositor;

namespace kyhost {

// The compositor of input writing to out's temporary file; null with the reason said on standard
// error (as "kyhost <verb>: ..."). Refused before the output is opened: an input damaged by the rule
// for damaged media or a GIF that does not decode whole, and an output that is the input or one of
// alsoRead (its music, its pictures).
std::unique_ptr<KyVideoCompositor> openCompositor(const std::string& verb, const std::string& input,
                                                  const std::string& output, const HostOptions& options,
                                                  OutputFile& out, const std::vector<std::string>& alsoRead = {});
// Exports, commits the output and prints its path; the exit status.
int runCompositor(const std::string& verb, KyVideoCompositor& compositor, int preset, const std::string& output,
                  const HostOptions& options, OutputFile& out);
// Shows the progress (percent()) as a bar on a terminal, or as a line "<word> <n>%" per tenth
// otherwise (nothing with -q), until finished() holds; idle() runs between two looks (it may wait,
// for example draining the SDK's main queue). Ends the bar at 100 % when succeeded. A percent below
// 0 shows nothing: the work has not reported a step yet, and a job that fails before it does says
// its failure as its first line.
void showProgressUntil(const std::string& word, const HostOptions& options, const std::function<int()>& percent,
                       const std::function<bool()>& finished, const std::function<void()>& idle,
                       const std::function<bool()>& succeeded);
// "kyhost <verb>: <why>" on standard error; 1.
int compositorFail(const std::string& verb, const std::string& why);

}  // namespace kyhost
