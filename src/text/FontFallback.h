#pragma once
// Where text finds a face for a character its own face lacks: a platform part asks the system's
// font configuration and registers itself when the library is loaded. With nothing registered
// there is no fallback and missing characters draw as the face's missing-glyph box.
//
// Threading: registration happens at load, before any other thread runs; lookups may come from
// any thread at once, so an implementation guards what it caches.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class FontFallback {
public:
    // A face inside a font file.
    struct Choice {
        std::string path;
        long index = 0;
    };

    virtual ~FontFallback() = default;

    // The face the system offers next for codepoint after a face of family (which lacks it); false
    // when no installed face has the character.
    virtual bool faceFor(uint32_t codepoint, const std::string& family, Choice& choice) = 0;

    // Installs the process-wide fallback (not owned; it lives as long as the library). Null removes it.
    static void setInstance(FontFallback* fallback);
    static FontFallback* instance();
};

}  // namespace Orrin::Core
