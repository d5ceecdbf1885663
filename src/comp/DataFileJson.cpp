/*
 * Turns a data file into a JSON document in stages: path check, decoding by the codec version
 * found in the file, then parsing. The first stage that fails logs its reason and ends the read.
 */
#include "comp/DataFileJson.h"

#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "template/JsonUtil.h"
#include "template/filecodec/FileCodec.h"

namespace Orrin::Core {

bool DataFileJson::read(const std::string& path, rapidjson::Document& doc, const char* who) {
    if (path.empty()) {
        WYLogWarn("%s: data file refused or unnamed; it is ignored", who);
        return false;
    }
    if (!FileManager::exist(path)) {
        WYLogWarn("%s: data file %s is missing; it is ignored", who, path.c_str());
        return false;
    }
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    // A false result with an empty mProblem is not treated as a failure; the text goes on to the
    // parser, which decides.
    if (!codec.decodePack(path) && !codec.mProblem.empty()) {
        WYLogWarn("%s: data file %s is %s; it is ignored", who, path.c_str(), codec.mProblem.c_str());
        return false;
    }
    if (!JsonUtil::parse(doc, codec.mText.c_str(), static_cast<size_t>(codec.mLength))) {
        WYLogWarn("%s: data file %s does not decode to JSON; it is ignored", who, path.c_str());
        return false;
    }
    return true;
}

}  // namespace Orrin::Core
