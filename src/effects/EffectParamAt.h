#pragma once
// A parameter-list effect's value for a frame read straight from its parameter, without preparing
// the effect: what the layer's chain asks an effect before it draws the frame (how far it reads)
// must follow the document at that frame, never the values an earlier frame left in the members.
//
// Threading: any thread that may read the effect's parameters (the GL thread, under the draw lock).

#include <cstdint>
#include <string>

namespace Orrin::Core {

class GeneralEffectBase;

class EffectParamAt {
public:
    // The first float of the effect's parameter of index at frame; current (the member's own
    // value, which a setter or the default decides) when the effect has no such parameter. False
    // when the value is not a finite number (a parameter the effect refuses when it binds).
    static bool floatAt(const GeneralEffectBase& effect, int index, int64_t frame, float current, float& out);
    // The same of the parameter named name.
    static bool floatAt(const GeneralEffectBase& effect, const std::string& name, int64_t frame, float current,
                        float& out);
    // The largest first float the parameter of index holds at any frame; current without such a
    // parameter; an infinity for a value that is not a finite number.
    static float largest(const GeneralEffectBase& effect, int index, float current);
    // The smallest alike; minus an infinity for a value that is not a finite number.
    static float smallest(const GeneralEffectBase& effect, int index, float current);
    // The same as a whole number, as an Int declaration reads it.
    static int intAt(const GeneralEffectBase& effect, int index, int64_t frame, int current);
};

}  // namespace Orrin::Core
