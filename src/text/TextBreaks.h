#pragma once
// Where text may be divided, by the Unicode rules (through ICU's break iterators): the grapheme
// clusters (what a reader takes as one character: a letter with its combining marks, a Hangul
// syllable of jamo, a flag of two regional indicators, a keycap, an emoji with its modifiers,
// joiners and tags), and the places a line may end (the line-breaking rules, with dictionaries
// for the scripts written without spaces: Thai, Lao, Khmer, Burmese, and the CJK scripts).
//
// Offsets are bytes of the UTF-8 text. An invalid sequence counts as one character.
//
// Threading: any thread; every call uses break iterators of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orrin::Core {

class TextBreaks {
public:
    // The offsets where grapheme clusters start, ascending, 0 first (empty for empty text). When the
    // rules cannot be had (no ICU data) every code point starts one, with a log line.
    static std::vector<uint32_t> graphemeStarts(const char* text, size_t length);
    // The offsets after which a line may end, ascending, past 0 and before length (a line may always
    // end at the text's end). Without the rules: after each space.
    static std::vector<uint32_t> lineBreaks(const char* text, size_t length);
};

}  // namespace Orrin::Core
