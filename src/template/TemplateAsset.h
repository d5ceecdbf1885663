#pragma once
// One asset entry of a template as the analyser reports it. A record whose sourceType is 0 stands
// for no asset. A plain value, copied and moved member by member; any thread.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class TemplateAsset {
public:
    std::string key;             // "key": the name layers use as their "source"
    std::string uiKey;           // "ui_key"
    std::string name;            // "name": file, composition or colour text
    int32_t sourceType = 0;      // "type": 1 media, 3 composition, 4 solid, 6 text
    int32_t width = 0;           // "size" element 0
    int32_t height = 0;          // "size" element 1
    std::string assetJson;       // the whole entry as compact JSON
    bool isReplaceable = false;  // the entry has a "ui" object
    int32_t replaceType = 0;     // "type" of the "ui" object
};

}  // namespace Orrin::Core
