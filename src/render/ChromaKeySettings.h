#pragma once
// The chroma-key choices of a camera template's camera layers ("WY_Chroma_Key"). A plain value.

#include <cstdint>

#include "foundation/math/Color.h"

namespace Orrin::Core {

struct ChromaKeySettings {
    bool enabled = false;
    Color keyColor{0.0f, 1.0f, 0.0f, 1.0f};
    uint32_t similarity = 70;
    uint32_t smoothness = 50;
    uint32_t spillReduce = 50;

    bool operator!=(const ChromaKeySettings& o) const {
        return enabled != o.enabled || keyColor != o.keyColor || similarity != o.similarity ||
               smoothness != o.smoothness || spillReduce != o.spillReduce;
    }
    bool operator==(const ChromaKeySettings& o) const { return !(*this != o); }
};

}  // namespace Orrin::Core
