#pragma once
// The folder of a text bubble template; its users read the template through configObject().
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyTextBubblePackage : public KyConfigBasedPackage {
public:
    explicit KyTextBubblePackage(const std::string& folder)
        : KyConfigBasedPackage(KyWYResourceTypeTextBubble, folder) {}
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTextBubble); }
};

}  // namespace KyEdit
