#pragma once
// The folder of a filter template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyFilterPackage : public KyConfigBasedPackage {
public:
    explicit KyFilterPackage(const std::string& folder) : KyConfigBasedPackage(KyWYResourceTypeFilter, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeFilter); }
};

}  // namespace KyEdit
