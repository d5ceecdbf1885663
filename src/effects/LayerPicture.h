#pragma once
// How an effect takes another layer's picture: the source of a layer of its composition, named by
// id, before that layer's effects (the effect never draws another layer's chain), and the source
// times that picture needs. The effect's own adjustment layer has no source of its own: it gives
// the picture reaching the effect. Nothing found (or an independent effect, which has no
// composition of its own) gives the render's transparent picture.
//
// Threading: the GL thread of the effect's render manager, inside the frame's draw.

#include <map>
#include <string>
#include <vector>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GeneralEffectBase;
class TimeUnit;

class LayerPicture {
public:
    // The picture of layer id at time; input is the picture reaching the effect. sourceSize, when
    // given, receives the named layer's source size (template pixels) when a layer was found, and
    // is left alone otherwise.
    static GLTexture take(GeneralEffectBase& effect, const std::string& id, const TimeUnit& time, GLTexture input,
                          Vec2i* sourceSize = nullptr);
    // Adds the source times of layer id at time, unless it is the effect's own layer (whose own
    // source the layer schedules itself).
    static void requestSourceTimes(const GeneralEffectBase& effect, const std::string& id, const TimeUnit& time,
                                   std::map<std::string, std::vector<double>>& times);
    // The text of parameter index at frame without touching any member: empty when the parameter
    // is absent or holds no text.
    static std::string idAt(const GeneralEffectBase& effect, int index, int64_t frame);
    // The switch of parameter index at frame; fallback when the parameter is absent or holds no
    // number.
    static bool switchAt(const GeneralEffectBase& effect, int index, int64_t frame, bool fallback);
};

}  // namespace Orrin::Core
