#pragma once
// A text animation template and the time follow and extend types it asks for (-1: not set).
// Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyTextAnimationPackage : public KyConfigBasedPackage {
public:
    explicit KyTextAnimationPackage(const std::string& folder);
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTextAnimation); }
    int32_t timeFollowType() const { return mTimeFollowType; }
    int32_t timeExtendType() const { return mTimeExtendType; }

private:
    int32_t mTimeFollowType = -1;
    int32_t mTimeExtendType = -1;
};

}  // namespace KyEdit
