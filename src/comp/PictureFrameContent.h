#pragma once
// What a composition may ask of an effect that frames another layer's picture: which layer it
// shows as its content. The dynamic templates put the user's media onto that layer.
//
// Threading: as the effect: the thread that loads or changes the composition, under the draw lock
// while the render manager may draw.

#include <string>

namespace Orrin::Core {

class PictureFrameContent {
public:
    virtual ~PictureFrameContent() = default;
    // The id ("uuid") of the layer drawn as content; empty when none was given.
    virtual std::string getContentLayerId() const = 0;
};

}  // namespace Orrin::Core
