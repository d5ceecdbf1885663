#pragma once
// Small GL services shared by the drawing core and the media sources: texture creation, upload of
// decoded frames and pictures, and GL error names. Decoding pictures is the sources' business
// (source/ImageTexture.h).
//
// Threading: only on the thread whose GL context is current.

#include <memory>
#include <string>

#include "gl/AVFileType.h"
#include "gl/GLTexture.h"
#include "gl/KyPixelData.h"

namespace Orrin::Core {

// A new GL_TEXTURE_2D of 8-bit RGBA (or RGB) with linear filtering and clamp-to-edge wrapping,
// filled from bottom-up rows of pixels (null leaves it undefined). Sets the unpack alignment to 1.
unsigned int CreateTexture(int width, int height, bool rgba, unsigned char* pixels);
// The same with half-float storage (GL_RGBA16F / GL_RGB16F); pixels are half floats.
unsigned int CreateTextureFloat(int width, int height, bool rgba, unsigned char* pixels);

// Uploads a decoded frame into texture (creating it when its id is 0, reallocating it in place
// otherwise, so a frame of another size is fine). Frames of video, picture and picture-sequence
// files are B, G, R, A; three-channel frames are RGB. The texture's flip flag becomes the negation
// of the frame's bottomUp. False (texture untouched) when the frame has no pixels. The texture
// holds straight colour; a picture's (any file type but video) fully transparent pixels take the
// colour of their visible neighbours there, so that no hidden colour shows at its edges when it is
// filtered (the frame itself is left as it is).
bool UpdatePixelDataTexture(GLTexture* texture, const std::shared_ptr<KyPixelData>& frame, AVFileType fileType);

// Uploads a decoded picture (B, G, R, A, or RGB; malloc'ed, freed here whatever happens) as above;
// width and height are written when non-null, transparent pixels coloured as above. False
// (texture untouched) when pixels is null.
bool UploadDecodedPicture(unsigned char* pixels, int w, int h, ColorFormat format, bool bottomUp, GLTexture* texture,
                          int* width, int* height);

// Reads glGetError and logs "<tag>--><error name>" at info level.
void KyGetGlError(const char* tag);

// Whether the current context's extension list names name as a whole word (not as the prefix of a
// longer name).
bool GLExtensionListed(const char* name);
// The name of a GL error code ("GL_INVALID_ENUM", ...), "Unknown GL Error" for others.
const char* glErrorString(unsigned code);

}  // namespace Orrin::Core
