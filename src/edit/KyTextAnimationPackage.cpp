/*
 * Builds the animator group from config.json and reads the two time types over their defaults;
 * without a readable config, animation() stays null and both types stay -1.
 */
#include "edit/KyTextAnimationPackage.h"

#include "edit/KyTemplateJson.h"

namespace KyEdit {

KyTextAnimationPackage::KyTextAnimationPackage(const std::string& folder)
    : KyConfigBasedPackage(KyWYResourceTypeTextAnimation, folder) {
    if (mData.fileType == KyWYFileTypeNone) return;
    rapidjson::Document doc;
    if (!readConfigJson(doc)) return;
    mAnimation = std::make_unique<KyEditTextAnimatorGroup>(doc);
    KyTemplateJson::readInt(doc, "/textanim/follow_type", mTimeFollowType);
    KyTemplateJson::readInt(doc, "/textanim/time_extend", mTimeExtendType);
}

}  // namespace KyEdit
