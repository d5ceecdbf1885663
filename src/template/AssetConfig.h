#pragma once
// One entry of a template's "assets" array, owned by its Config. A plain record.

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace Orrin::Core {

class AssetConfig {
public:
    AssetConfig() = default;
    // Fills the fields from an asset entry (members of the wrong kind are skipped) and keeps the
    // entry as compact JSON; a non-object entry gives the defaults and an empty json.
    explicit AssetConfig(const rapidjson::Value& entry);
    AssetConfig(const AssetConfig&) = default;
    AssetConfig& operator=(const AssetConfig&) = default;
    ~AssetConfig() = default;

    int width = 0;
    int height = 0;
    int num = 0;  // pictures of a numbered sequence; 1 once a user file replaces it
    double fps = 0;
    std::string key;       // the prefixed key that layers name as "source"
    std::string name;      // file under assets/, composition (type 3), colour (type 4); user path when replaced
    std::string textAnim;  // text data file under datas/ (type 6)
    std::string json;      // the entry as compact JSON
    std::string uiKey;
    std::string uiExtra;
    bool replaceable = false;         // the entry has a "ui" object
    int type = 0;                     // 1 media file, 3 composition, 4 solid colour, 6 text
    std::vector<std::string> preset;  // picture files inside the template folder
    bool replaced = false;            // a user file has been assigned
};

}  // namespace Orrin::Core
