#include "edit/KyTemplateJson.h"

#include <rapidjson/pointer.h>

namespace KyEdit {

void KyTemplateJson::readInt(const rapidjson::Value& root, const char* pointer, int32_t& out) {
    const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
    if (v != nullptr && v->IsInt()) out = v->GetInt();
}

void KyTemplateJson::readPair(const rapidjson::Value& root, const char* pointer, int32_t& first, int32_t& second) {
    const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
    if (v == nullptr || !v->IsArray() || v->Size() < 2) return;
    if (!(*v)[0].IsInt() || !(*v)[1].IsInt()) return;
    first = (*v)[0].GetInt();
    second = (*v)[1].GetInt();
}

}  // namespace KyEdit
