#include "edit/KyTexturePackage.h"

namespace KyEdit {

// A texture shows as a still picture, which plays three seconds by default.
KyTexturePackage::KyTexturePackage(uint32_t textureId, int32_t width, int32_t height, bool flip)
    : KyPackage(KyWYResourceTypeTexture) {
    mData.textureId = textureId;
    mData.width = width;
    mData.height = height;
    mData.flip = flip;
    mData.duration = 3.0;
}

}  // namespace KyEdit
