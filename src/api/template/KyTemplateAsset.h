#pragma once
// One replaceable asset of a template, as a host reads it without opening the template.
//
// Threading: a plain value; any thread.

#include <cstdint>
#include <string>

#include <kysdk/api/KyExport.h>

class KY_API KyTemplateAsset {
public:
    bool isValid = false;        // the asset's "type" is not 0
    bool isReplaceable = false;  // the asset has a "ui" object
    std::string key;
    std::string uiKey;
    std::string name;
    std::string assetJson;     // the whole asset element as JSON text
    int64_t width = 0;         // "size"[0]
    int64_t height = 0;        // "size"[1]
    uint64_t replaceType = 0;  // "type" of the "ui" object
    uint64_t sourceType = 0;   // the asset's "type"
};
