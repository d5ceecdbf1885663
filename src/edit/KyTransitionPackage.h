#pragma once
// The folder of a transition template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyTransitionPackage : public KyConfigBasedPackage {
public:
    explicit KyTransitionPackage(const std::string& folder)
        : KyConfigBasedPackage(KyWYResourceTypeTransition, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTransition); }
};

}  // namespace KyEdit
