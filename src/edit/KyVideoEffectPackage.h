#pragma once
// The folder of a video effect template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyVideoEffectPackage : public KyConfigBasedPackage {
public:
    explicit KyVideoEffectPackage(const std::string& folder)
        : KyConfigBasedPackage(KyWYResourceTypeVideoEffect, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeVideoEffect); }
};

}  // namespace KyEdit
