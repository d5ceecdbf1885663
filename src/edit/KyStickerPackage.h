#pragma once
// The folder of a sticker template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyStickerPackage : public KyConfigBasedPackage {
public:
    explicit KyStickerPackage(const std::string& folder) : KyConfigBasedPackage(KyWYResourceTypeSticker, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeSticker); }
};

}  // namespace KyEdit
