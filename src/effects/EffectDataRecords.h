#pragma once
// Checked reading of an effect's per-frame records from template JSON: the member "data" inline or
// as the name of a data file of the template (kept inside the template folder by Config::dataFile
// and decoded by DataFileJson), and kind checks that refuse a record that is not made of numbers or
// is shorter than what the effect reads, with a log line naming the effect.
//
// Threading: stateless; the loading thread.

#include <rapidjson/document.h>

namespace Orrin::Core {

class Config;

class EffectDataRecords {
public:
    // The value of "data": the member itself, or for a string the decoded JSON of that data file,
    // parsed into doc. Null (with a log line for a refused or unreadable file) when there is none.
    static const rapidjson::Value* resolve(const rapidjson::Value& effect, Config* config, rapidjson::Document& doc,
                                           const char* who);
    // True when every element of the array is a number; otherwise one log line naming the first
    // element that is not.
    static bool numbersOnly(const rapidjson::Value& list, const char* who);
    // True when every value record of a parameter object (its "value", or each element of it when
    // "frames" is above 1; no "frames" means no record) holds at least floats numbers in the layout of its "type"; otherwise one
    // log line naming the parameter.
    static bool paramRecordsFit(const rapidjson::Value& param, int floats, const char* who);
};

}  // namespace Orrin::Core
