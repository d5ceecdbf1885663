#pragma once
// A GL texture the host renders itself (no file). Threading: as KyPackage.

#include "edit/KyPackage.h"

namespace KyEdit {

class KyTexturePackage : public KyPackage {
public:
    KyTexturePackage(uint32_t textureId, int32_t width, int32_t height, bool flip);
    bool isValid() const override { return true; }
    uint32_t textureId() const { return mData.textureId; }
    bool shouldFlip() const { return mData.flip; }
};

}  // namespace KyEdit
