#pragma once
// Keeps the blending switch and the blend factors of the GL context as they were when it was made
// and puts them back when it goes, so that an effect that blends its own passes leaves the next
// pass of the frame the state it expected.
//
// Threading: the GL thread; lives for one draw.

#include <cstdint>

namespace Orrin::Core {

class EffectBlendState {
public:
    EffectBlendState();
    ~EffectBlendState();
    EffectBlendState(const EffectBlendState&) = delete;
    EffectBlendState& operator=(const EffectBlendState&) = delete;

private:
    bool mEnabled = false;
    int32_t mSourceRgb = 0;
    int32_t mDestinationRgb = 0;
    int32_t mSourceAlpha = 0;
    int32_t mDestinationAlpha = 0;
};

}  // namespace Orrin::Core
