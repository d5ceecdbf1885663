#pragma once
// Pictures decoded with ImageLoader and uploaded into a texture (gl/CommonGl.h does the upload).
//
// Threading: only on the thread whose GL context is current.

#include <string>

#include "gl/GLTexture.h"

namespace Orrin::Core {

// Decodes a picture file or an encoded picture in memory and uploads it; width and height (the
// size uploaded) are written when non-null. A fit smaller than the picture uploads it at that size
// (see ImageLoader::load). False (texture untouched) when decoding fails.
bool UpdateImageTexture(const std::string& path, GLTexture* texture, int* width, int* height, int fitWidth = 0,
                        int fitHeight = 0);
bool UpdateImageTexture(unsigned char* bytes, unsigned long length, GLTexture* texture, int* width, int* height,
                        int fitWidth = 0, int fitHeight = 0);

}  // namespace Orrin::Core
