#pragma once
// A text animation template and the time follow and extend types it asks for (-1: not set).
// Threading: as KyPackage.

#include <memory>

#include "edit/KyConfigBasedPackage.h"
#include "edit/KyEditTextAnimatorGroup.h"

namespace KyEdit {

class KyTextAnimationPackage : public KyConfigBasedPackage {
public:
    explicit KyTextAnimationPackage(const std::string& folder);
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTextAnimation); }
    // The template's animators, or null when its config.json does not parse.
    KyEditTextAnimatorGroup* animation() const { return mAnimation.get(); }
    int32_t timeFollowType() const { return mTimeFollowType; }
    int32_t timeExtendType() const { return mTimeExtendType; }

private:
    std::unique_ptr<KyEditTextAnimatorGroup> mAnimation;
    int32_t mTimeFollowType = -1;
    int32_t mTimeExtendType = -1;
};

}  // namespace KyEdit
