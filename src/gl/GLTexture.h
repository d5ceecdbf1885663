#pragma once
// A GL texture name with its row-order flag, handed between passes by value. Never owns the texture.

#include <cstdint>

namespace Orrin::Core {

struct GLTexture {
    GLTexture() = default;
    GLTexture(uint32_t textureId, bool textureFlip) : id(textureId), flip(textureFlip) {}

    uint32_t id = 0;    // 0 means no texture
    bool flip = false;  // rows stored bottom-up relative to the engine's other textures
};

}  // namespace Orrin::Core
