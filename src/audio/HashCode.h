#pragma once
// The 64-bit key of a waveform thumbnail: h = h × 101 + c over the characters taken as signed
// bytes, wrapping; 0 for an empty string.
//
// Threading: a pure function.

#include <cstdint>
#include <string>

namespace Orrin::Audio {

int64_t HashCode(const std::string& text);

}  // namespace Orrin::Audio
