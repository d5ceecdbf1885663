#pragma once
// A track animation template: its size, the asset size it was made for and the time follow and
// extend types it asks for (-1: not set). Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"

namespace KyEdit {

class KyTrackAnimationPackage : public KyConfigBasedPackage {
public:
    explicit KyTrackAnimationPackage(const std::string& folder);
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTrackAnimation); }
    int32_t assetWidth() const { return mAssetWidth; }
    int32_t assetHeight() const { return mAssetHeight; }
    int32_t timeFollowType() const { return mTimeFollowType; }
    int32_t timeExtendType() const { return mTimeExtendType; }
    // The template's frame rate ("fps"; 0 when missing) and its config.json as parsed JSON.
    double frameRate() const { return mFrameRate; }
    bool readConfig(rapidjson::Document& doc) const { return readConfigJson(doc); }

private:
    int32_t mAssetWidth = 0;
    int32_t mAssetHeight = 0;
    int32_t mTimeFollowType = -1;
    int32_t mTimeExtendType = -1;
    double mFrameRate = 0.0;
};

}  // namespace KyEdit
