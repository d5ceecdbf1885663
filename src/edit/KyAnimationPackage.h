#pragma once
// The folder of an in or out animation template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyAnimationPackage : public KyConfigBasedPackage {
public:
    explicit KyAnimationPackage(const std::string& folder) : KyConfigBasedPackage(KyWYResourceTypeAnimation, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeAnimation); }
};

}  // namespace KyEdit
