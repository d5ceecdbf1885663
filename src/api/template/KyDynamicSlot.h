#pragma once
// One group of dynamic text or picture slots of a dynamic template, as KyTemplate::setDynamicText
// fills them. The slots belong to one use of one of the user's files (imgPath and index), or stand
// alone (imgPath empty); keyPrefix is the start of the slots' UI keys and texts or imgPaths hold the
// contents in slot order. fromJson reads the same from an array of objects with the members
// "img_path", "index", "d_key_prefix", "d_texts" and "d_img_paths".
//
// Threading: a plain value; any thread.

#include <optional>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>

struct KY_API KyDynamicSlot {
    std::string imgPath;
    int index = 0;
    std::string keyPrefix;
    std::vector<std::string> texts;
    std::vector<std::string> imgPaths;

    // Nothing (with a log line) when json is not an array. An element that is not an object, and
    // members of the wrong kind, are read as absent (a log line names them); strings in the lists
    // are kept in order and other values in them skipped.
    static std::optional<std::vector<KyDynamicSlot>> fromJson(const std::string& json);
};
