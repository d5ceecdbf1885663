/*
 * Resolves a JSON pointer such as "/textanim/follow_type" against a parsed template and leaves the
 * conversion to JsonUtil; callers preset their defaults, since a pointer that finds nothing writes
 * nothing.
 */
#include "edit/KyTemplateJson.h"

#include <rapidjson/pointer.h>

#include "template/JsonUtil.h"

namespace KyEdit {

void KyTemplateJson::readInt(const rapidjson::Value& root, const char* pointer, int32_t& out) {
    const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
    if (v != nullptr) Orrin::Core::JsonUtil::toInt(*v, out, pointer);
}

void KyTemplateJson::readPair(const rapidjson::Value& root, const char* pointer, int32_t& first, int32_t& second) {
    const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(root);
    if (v != nullptr) Orrin::Core::JsonUtil::getIntPair(*v, first, second);
}

}  // namespace KyEdit
