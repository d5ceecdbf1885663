#pragma once
// The beauty-filter choices of a camera template's camera layers ("WY_Face_Beauty"). A plain value.

#include <cstdint>

namespace Orrin::Core {

struct FaceBeautySettings2 {
    bool enabled = false;
    uint32_t complexion = 50;
    uint32_t adjust = 50;

    bool operator!=(const FaceBeautySettings2& o) const {
        return enabled != o.enabled || complexion != o.complexion || adjust != o.adjust;
    }
    bool operator==(const FaceBeautySettings2& o) const { return !(*this != o); }
};

}  // namespace Orrin::Core
