/*
 * Reads the template's sizes, time types and frame rate from its config once, at construction;
 * without a readable config the header's defaults stand.
 */
#include "edit/KyTrackAnimationPackage.h"

#include "edit/KyTemplateJson.h"

namespace KyEdit {

KyTrackAnimationPackage::KyTrackAnimationPackage(const std::string& folder)
    : KyConfigBasedPackage(KyWYResourceTypeTrackAnimation, folder) {
    if (mData.fileType == KyWYFileTypeNone) return;
    rapidjson::Document doc;
    if (!readConfigJson(doc)) return;
    KyTemplateJson::readPair(doc, "/size", mData.width, mData.height);
    KyTemplateJson::readPair(doc, "/trackanim/asset_size", mAssetWidth, mAssetHeight);
    KyTemplateJson::readInt(doc, "/trackanim/follow_type", mTimeFollowType);
    KyTemplateJson::readInt(doc, "/trackanim/time_extend", mTimeExtendType);
    // IsNumber accepts integers and reals alike, so 30 and 29.97 both load; any other kind of
    // value leaves the rate at 0.
    auto fps = doc.FindMember("fps");
    if (fps != doc.MemberEnd() && fps->value.IsNumber()) mFrameRate = fps->value.GetDouble();
}

}  // namespace KyEdit
