/*
 * Finds an installed font face that can draw a character, answering with the face's file path and
 * index. Under one mutex, faceFor loads fontconfig at the first question and refuses characters
 * that no installed face covers. It then tries the faces already chosen for the same family and
 * neighbouring characters, and only when none fits does search have fontconfig sort the fonts. A
 * face found that way is kept with its character set, so that later questions nearby need no sort.
 */
#include "platform/FontconfigFallback.h"

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// Characters remembered as found in no face; past this the rest are asked again.
constexpr size_t kMaxUnavailable = 4096;

// Registers the fallback when the library is loaded; the object lives as long as the library.
FontconfigFallback gFallback;
const bool kRegistered = [] {
    FontFallback::setInstance(&gFallback);
    return true;
}();

// The union of the character sets of every installed face.
FcCharSet* coverage(FcConfig* config) {
    // The caller owns the result, which is null when it can't be created. The empty pattern
    // matches every font, and merging copies the characters, so the font set can go before the
    // union does.
    FcCharSet* all = FcCharSetCreate();
    FcPattern* any = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    FcFontSet* fonts = (all && any && objects) ? FcFontList(config, any, objects) : nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
            FcCharSetMerge(all, charset, nullptr);
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (any != nullptr) FcPatternDestroy(any);
    return all;
}

}  // namespace

FontconfigFallback::~FontconfigFallback() {
    FontFallback::setInstance(nullptr);
    for (auto& entry : mChoices) {
        for (Candidate& c : entry.second) FcCharSetDestroy(c.charset);
    }
    if (mCovered != nullptr) FcCharSetDestroy(mCovered);
    if (mConfig != nullptr) FcConfigDestroy(mConfig);
}

bool FontconfigFallback::faceFor(uint32_t codepoint, const std::string& family, Choice& choice) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Set before loading, so a failed load is not tried again: every later question gets false.
    if (!mLoaded) {
        mLoaded = true;
        mConfig = FcInitLoadConfigAndFonts();
        if (mConfig == nullptr) WYLogWarn("FontFallback: fontconfig has no configuration; no font fallback");
        mCovered = mConfig != nullptr ? coverage(mConfig) : nullptr;
    }
    if (mConfig == nullptr || mCovered == nullptr || !FcCharSetHasChar(mCovered, codepoint) ||
        mUnavailable.count(codepoint) != 0) {
        return false;
    }
    // One list per family and block of 128 characters: U+4E2D >> 7 is 0x9C, the block U+4E00 to
    // U+4E7F. Neighbours thus share a face where it has them.
    std::vector<Candidate>& candidates = mChoices[{family, codepoint >> 7}];
    for (const Candidate& c : candidates) {
        if (FcCharSetHasChar(c.charset, codepoint)) {
            choice = c.choice;
            return true;
        }
    }
    Candidate found;
    if (!search(codepoint, family, found)) {
        // Kept without the family, which changes only the order of the untrimmed sort, not which
        // faces are in it.
        if (mUnavailable.size() < kMaxUnavailable) mUnavailable.insert(codepoint);
        return false;
    }
    WYLogDebug("FontFallback: U+%04X after \"%s\" is drawn with %s", codepoint, family.c_str(),
               found.choice.path.c_str());
    candidates.push_back(found);
    choice = found.choice;
    return true;
}

// Needs mMutex held and mConfig loaded. On success found.charset is a reference that the
// destructor releases.
bool FontconfigFallback::search(uint32_t codepoint, const std::string& family, Candidate& found) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Only a preference in the sort, so the loop below still checks each face for the character.
    if (FcCharSet* wanted = FcCharSetCreate()) {
        FcCharSetAddChar(wanted, codepoint);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(mConfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(mConfig, pattern, FcFalse, nullptr, &result);
    bool ok = false;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !ok; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcCharSet* charset = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, codepoint) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            file == nullptr) {
            continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        found.choice.path = reinterpret_cast<const char*>(file);
        found.choice.index = index;
        // The font set owns charset and is destroyed below; the copy takes a reference that
        // outlives it.
        found.charset = FcCharSetCopy(charset);
        ok = true;
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return ok;
}

}  // namespace Orrin::Core
