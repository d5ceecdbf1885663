#pragma once
// The font fallback of the text engine on fontconfig: for a character a face lacks, the first
// face in fontconfig's order for that face's family that has the character (as fc-match -s
// lists them). Choices are kept per family and range of 128 code points, and characters no face
// has are remembered, so fontconfig is asked once per script a text uses.
//
// Threading: any thread; one mutex guards fontconfig and the choices.

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/FontFallback.h"

namespace Orrin::Core {

class FontconfigFallback : public FontFallback {
public:
    FontconfigFallback() = default;
    ~FontconfigFallback() override;
    FontconfigFallback(const FontconfigFallback&) = delete;
    FontconfigFallback& operator=(const FontconfigFallback&) = delete;

    bool faceFor(uint32_t codepoint, const std::string& family, Choice& choice) override;

private:
    struct Candidate {
        Choice choice;
        FcCharSet* charset = nullptr;
    };
    // Asks fontconfig; false when no face has the character.
    bool search(uint32_t codepoint, const std::string& family, Candidate& found);

    std::mutex mMutex;
    FcConfig* mConfig = nullptr;
    // Every character some installed face has: others are refused without a search.
    FcCharSet* mCovered = nullptr;
    bool mLoaded = false;
    std::map<std::pair<std::string, uint32_t>, std::vector<Candidate>> mChoices;
    std::set<uint32_t> mUnavailable;
};

}  // namespace Orrin::Core
