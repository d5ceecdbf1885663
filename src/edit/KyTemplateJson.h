#pragma once
// Readers of the optional keys of a template's config.json: each leaves its target unchanged when
// the member is missing or of another kind. Threading: stateless.

#include <rapidjson/document.h>

#include <cstdint>

namespace KyEdit {

class KyTemplateJson {
public:
    static void readInt(const rapidjson::Value& root, const char* pointer, int32_t& out);
    // The first two elements of an array of integers; an array shorter than two, or with other
    // elements, is ignored.
    static void readPair(const rapidjson::Value& root, const char* pointer, int32_t& first, int32_t& second);
};

}  // namespace KyEdit
