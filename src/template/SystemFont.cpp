#include "template/SystemFont.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>
#include <mutex>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

std::string matchFile(const char* pattern) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return {};
    std::string file;
    if (FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern))) {
        FcConfigSubstitute(config, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        if (FcPattern* found = FcFontMatch(config, wanted, &result)) {
            FcChar8* path = nullptr;
            if (result == FcResultMatch && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path) {
                file = reinterpret_cast<const char*>(path);
            }
            FcPatternDestroy(found);
        }
        FcPatternDestroy(wanted);
    }
    FcConfigDestroy(config);
    return file;
}

}  // namespace

bool SystemFont::familyFace(const std::string& family, Face& face) {
    face = Face();
    // A name with a NUL inside is not a family fontconfig could hold.
    if (family.empty() || family.find('\0') != std::string::npos) return false;
    // The configuration is loaded once (reading every font's cache takes a while) and asked one
    // call at a time.
    static std::mutex mutex;
    static FcConfig* config = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (config == nullptr) config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return false;
    FcPattern* wanted = FcPatternCreate();
    if (wanted == nullptr) return false;
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    bool found = false;
    if (FcPattern* match = FcFontMatch(config, wanted, &result)) {
        // fontconfig always offers some face; it is the family's only when one of the face's
        // family names is the one asked for.
        FcChar8* name = nullptr;
        for (int i = 0; result == FcResultMatch && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch;
             ++i) {
            if (name != nullptr && strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) {
                face.family = reinterpret_cast<const char*>(name);
                found = true;
                break;
            }
        }
        FcChar8* file = nullptr;
        FcChar8* style = nullptr;
        int index = 0;
        if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            face.path = reinterpret_cast<const char*>(file);
            // The upper bits of a variable font's index name an instance; the face is the lower ones.
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) face.index = index & 0xFFFF;
            if (FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch && style != nullptr) {
                face.style = reinterpret_cast<const char*>(style);
            }
        } else {
            found = false;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(wanted);
    if (!found) face = Face();
    return found;
}

const std::string& SystemFont::sansSerifFile() {
    static std::once_flag once;
    static std::string file;
    std::call_once(once, [] {
        file = matchFile("sans-serif");
        if (file.empty()) {
            WYLogWarn("SystemFont: fontconfig finds no sans-serif font");
        } else {
            WYLogInfo("SystemFont: no font set; texts fall back to %s", file.c_str());
        }
    });
    return file;
}

}  // namespace Orrin::Core
