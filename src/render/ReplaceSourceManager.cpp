#include "render/ReplaceSourceManager.h"

#include <rapidjson/document.h>

#include "template/JsonUtil.h"

namespace Orrin::Core {

void ReplaceSourceManager::replace_s(const std::string& text) {
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, text.data(), text.size()) || !doc.IsArray()) {
        return;
    }
    replace_s(static_cast<const rapidjson::Value&>(doc));
}

void ReplaceSourceManager::replace_s(const rapidjson::Value& entries) {
    if (!entries.IsArray()) {
        return;
    }
    for (const auto& entry : entries.GetArray()) {
        int sourceType = -1;
        if (!entry.IsObject() || !JsonUtil::getInt(entry, "source_type", sourceType)) {
            continue;
        }
        if (sourceType == 0 || sourceType == 1) {
            processMediaFile_s(entry);
        } else if (sourceType == 2) {
            processText_s(entry);
        }
    }
}

void ReplaceSourceManager::processMediaFile_s(const rapidjson::Value&) {}

void ReplaceSourceManager::processText_s(const rapidjson::Value&) {}

}  // namespace Orrin::Core
