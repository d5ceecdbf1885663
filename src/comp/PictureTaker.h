#pragma once
// Takes the finished pictures of a main composition in place of its output pass: the texture a
// frame was drawn into is handed over whole, and the composition draws on into a texture of the
// same size given in exchange. A reader that copies every frame out of GL anyway saves the output
// pass this way (on a software rasterizer that pass cannot start before the picture is finished,
// and holds up the drawing thread until it is); it lays the picture over the background colour
// itself, as that pass would have.
//
// Threading: called on the thread drawing the composition, with its GL context current; the
// textures belong to that context's share group.

#include <cstdint>

#include "foundation/math/Color.h"

namespace Orrin::Core {

class PictureTaker {
public:
    virtual ~PictureTaker() = default;
    // picture: the frame just finished, width x height pixels of 8-bit RGBA made like the
    // composition's own (linear filtering, clamp-to-edge), rows bottom-up as GL draws them, not
    // yet laid over background. Returns a texture made the same way to draw on into, which the
    // composition owns from then on (the picture is the taker's); 0 refuses: the picture stays
    // where it is and the output pass draws it as before.
    virtual uint32_t exchangePicture(uint32_t picture, int width, int height, const Color& background) = 0;
};

}  // namespace Orrin::Core
