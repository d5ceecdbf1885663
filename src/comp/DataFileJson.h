#pragma once
// Reads a template data file (plain or packed) and parses it as JSON, bounded and without
// recursion. A template's names reach here only through Config::dataFile, which keeps them inside
// the template folder.
//
// Threading: stateless; any thread.

#include <rapidjson/document.h>

#include <string>

namespace Orrin::Core {

class DataFileJson {
public:
    // False, with a log line naming who asked, for an empty (refused) path, a file that cannot be
    // read or decoded, or text that does not parse.
    static bool read(const std::string& path, rapidjson::Document& doc, const char* who);
};

}  // namespace Orrin::Core
