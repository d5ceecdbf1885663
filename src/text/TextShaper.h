#pragma once
// Shaping of one paragraph (text without line breaks) into clusters: the text is split into runs
// by bidi level (the Unicode bidi algorithm, through fribidi), by script and by face (the face
// chosen, or the face it falls back to for characters it lacks), and each run of a script that
// needs it (joining, reordering, conjuncts, right to left) is shaped whole with its script,
// language and direction. Simple left-to-right scripts (Latin, Greek, Cyrillic, CJK and the like)
// are shaped one grapheme cluster (TextBreaks) at a time, as the layouts have always measured
// them: a character with its combining marks, a Hangul syllable of jamo, a flag, a keycap, an emoji
// with its joiners, variation selectors and modifiers each is shaped as one. A grapheme cluster
// never spans two clusters of a run either; its characters take the face of its first one when
// that face has them (an emoji face always).
//
// Threading: any thread; the faces are read (and their fallbacks opened), so a face belongs to the
// calling thread for the call.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/FontFace.h"

namespace Orrin::Core {

class TextShaper {
public:
    struct Cluster {
        uint32_t begin = 0;  // bytes [begin, end) of the paragraph
        uint32_t end = 0;
        uint32_t codepoint = 0;  // its first character
        const FontFace* face = nullptr;
        // Drawn in order from the cluster's left edge; in font units of face.
        std::vector<FontFace::Glyph> glyphs;
        int32_t advance = 0;  // font units of face
        uint8_t level = 0;    // bidi embedding level: odd is right to left
        bool alone = false;   // shaped on its own (a simple script)
    };

    // The clusters of a paragraph in logical order; baseLevel (when given) receives the
    // paragraph's level (1 when its first strong character is right to left).
    static std::vector<Cluster> shapeParagraph(const char* text, size_t length, const FontFace& face,
                                               uint8_t* baseLevel = nullptr);
    // Positions 0..levels.size()-1 in visual order, left to right: from the highest level down to
    // the lowest odd one, every run at that level or above is reversed (the bidi rule L2).
    static std::vector<size_t> visualOrder(const std::vector<uint8_t>& levels);
    // The code point at byte i of text (at most length bytes), and its byte count in count; an
    // invalid or cut sequence is U+FFFD and one byte.
    static uint32_t decode(const char* text, size_t length, size_t i, size_t& count);
};

}  // namespace Orrin::Core
