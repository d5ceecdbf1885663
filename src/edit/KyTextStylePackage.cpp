/*
 * Reads a text style template's config into colours, a stroke width and a stroke order; each entry
 * is taken on its own, so a missing or mistyped one keeps the header's default (white, width 0,
 * style 1).
 */
#include "edit/KyTextStylePackage.h"

#include <rapidjson/pointer.h>

namespace KyEdit {

KyTextStylePackage::KyTextStylePackage(const std::string& folder)
    : KyConfigBasedPackage(KyWYResourceTypeTextStyle, folder) {
    if (mData.fileType == KyWYFileTypeNone) return;
    rapidjson::Document doc;
    if (readConfigJson(doc)) loadFromJson(doc);
}

void KyTextStylePackage::loadFromJson(const rapidjson::Value& root) {
    if (!root.IsObject()) return;
    if (const rapidjson::Value* v = rapidjson::Pointer("/style/fill").Get(root); v && v->IsString()) {
        mFillColor = Orrin::Core::Color(std::string(v->GetString()));
    }
    if (const rapidjson::Value* v = rapidjson::Pointer("/style/stroke").Get(root); v && v->IsString()) {
        mStrokeColor = Orrin::Core::Color(std::string(v->GetString()));
    }
    if (const rapidjson::Value* v = rapidjson::Pointer("/style/width").Get(root); v && v->IsNumber()) {
        mStrokeWidth = static_cast<float>(v->GetDouble());
    }
    if (const rapidjson::Value* v = rapidjson::Pointer("/style/strokeOverFill").Get(root); v && v->IsBool()) {
        // True gives 0 and false gives 1, the numbers the track casts to its stroke style.
        mStrokeStyle = v->GetBool() ? 0 : 1;
    }
}

}  // namespace KyEdit
