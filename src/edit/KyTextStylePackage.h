#pragma once
// A text style template: fill and stroke colours, stroke width and whether the stroke is drawn
// over the fill. Threading: as KyPackage.

#include "edit/KyConfigBasedPackage.h"
#include "foundation/math/Color.h"

namespace KyEdit {

class KyTextStylePackage : public KyConfigBasedPackage {
public:
    explicit KyTextStylePackage(const std::string& folder);
    bool isValid() const override { return isTemplateOf(KyWYResourceTypeTextStyle); }
    Orrin::Core::Color getFillColor() const { return mFillColor; }
    Orrin::Core::Color getStrokeColor() const { return mStrokeColor; }
    float getStrokeWidth() const { return mStrokeWidth; }
    int32_t getStrokeStyle() const { return mStrokeStyle; }
    void loadFromJson(const rapidjson::Value& root);

private:
    Orrin::Core::Color mFillColor{1.0f, 1.0f, 1.0f, 1.0f};
    Orrin::Core::Color mStrokeColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mStrokeWidth = 0;
    int32_t mStrokeStyle = 1;
};

}  // namespace KyEdit
