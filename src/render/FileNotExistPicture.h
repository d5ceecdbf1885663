#pragma once
// The picture drawn in place of a media file that cannot be found: a 102 x 76 baseline JPEG of
// colour bars, kept as standard Base64 text so the library needs no file of its own.
//
// Threading: constant data; any thread.

#include <cstddef>

namespace Orrin::Core {

// Nul-terminated Base64 text of the JPEG.
extern const char kFileNotExistPictureBase64[];
// Its length in characters, without the terminating zero.
extern const size_t kFileNotExistPictureBase64Length;
constexpr int kFileNotExistPictureWidth = 102;
constexpr int kFileNotExistPictureHeight = 76;

}  // namespace Orrin::Core
