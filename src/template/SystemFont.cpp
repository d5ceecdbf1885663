#include "template/SystemFont.h"

#include <fontconfig/fontconfig.h>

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
