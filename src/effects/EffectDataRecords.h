#pragma once
// Where an effect's per-frame records come from in template JSON: the member "data" inline or as
// the name of a data file of the template (kept inside the template folder by Config::dataFile and
// decoded by DataFileJson). The records themselves are checked where they are read (the declared
// parameters of GeneralEffectBase, EffectParamTable's bounded numbers).
//
// Threading: stateless; the loading thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rapidjson/document.h>

namespace Orrin::Core {

class Config;

class EffectDataRecords {
public:
    // The value of the member key ("data" unless told): the member itself, or for a string the
    // decoded JSON of that data file, parsed into doc. Null (with a log line for a refused or
    // unreadable file) when there is none.
    static const rapidjson::Value* resolve(const rapidjson::Value& effect, Config* config, rapidjson::Document& doc,
                                           const char* who, const char* key = "data");
    // The same for a value already in hand: itself, or the data file a string names.
    static const rapidjson::Value* resolveValue(const rapidjson::Value& data, Config* config, rapidjson::Document& doc,
                                                const char* who);

    // The record a frame uses out of count (count > 0): its own, or the last one for a frame past
    // either end.
    static size_t frameIndex(int64_t frame, size_t count) {
        return frame >= 0 && frame < static_cast<int64_t>(count) ? static_cast<size_t>(frame) : count - 1;
    }

    // Fixed-width number records, appended flat to out (one number per default, per frame): inline
    // "data" is one record (an array of numbers; with one default also a bare number), a data
    // file's array holds one record per element. Each number is kept in [lo, hi]; a number past the
    // float range takes its slot's default, with one warning for the load naming who, the slot and
    // the record. A record shorter than the defaults or holding something that is not a number
    // refuses the whole list with one log line naming who, so that the frames of the records that
    // are kept never shift; out is then left alone.
    static bool readRecords(const rapidjson::Value& effect, Config* config, const std::vector<float>& defaults,
                            float lo, float hi, std::vector<float>& out, const char* who);

    // Records that are lists of numbers, appended to out: an array of numbers is one record; an
    // array of arrays (a data file's document) gives one record per element. A record shorter
    // than minSize, or holding something that is not a number, is refused with a log line naming
    // who and the record; so is an element of the list that is not an array. Each number is kept
    // in [-limit, limit] so that later arithmetic stays finite; a number past the float range
    // takes its slot's default (0 past the defaults), with one warning for the load.
    static void numberRecords(const rapidjson::Value& data, size_t minSize, float limit,
                              const std::vector<float>& defaults, std::vector<std::vector<float>>& out,
                              const char* who);
};

}  // namespace Orrin::Core
