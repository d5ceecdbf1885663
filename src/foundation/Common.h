#pragma once
// The engine's version text and a local-time label.
//
// Threading: any thread.

#include <string>

namespace Orrin::Core {

// "2.4.2.release"
std::string KyVersion();
// Local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string GetTimeLabel();

}  // namespace Orrin::Core
