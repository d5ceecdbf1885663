#pragma once
// Reads a text description or preset file whole and parses it with the bounded JSON parser.
//
// Threading: any thread; no shared state.

#include <rapidjson/document.h>

#include <cstdlib>
#include <string>

#include "foundation/FileManager.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

// False when the file cannot be read or does not parse.
inline bool readTextJsonFile(const std::string& path, rapidjson::Document& doc) {
    char* data = nullptr;
    size_t size = 0;
    if (!FileManager::readFile(path, data, size)) return false;
    const bool parsed = JsonUtil::parse(doc, data, size);
    std::free(data);
    return parsed;
}

}  // namespace Orrin::Core
