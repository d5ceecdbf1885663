#include "text/TextShaper.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>

#include "text/TextBreaks.h"

namespace Orrin::Core {

namespace {

// Scripts whose characters are measured and drawn one by one when they run left to right.
bool simpleScript(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_LATIN:
        case HB_SCRIPT_GREEK:
        case HB_SCRIPT_CYRILLIC:
        case HB_SCRIPT_COMMON:
        case HB_SCRIPT_INHERITED:
        case HB_SCRIPT_UNKNOWN:
        case HB_SCRIPT_HAN:
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA:
        case HB_SCRIPT_HANGUL:
        case HB_SCRIPT_BOPOMOFO:
            return true;
        default:
            return false;
    }
}

// The language a script is written in when it has one main language (it picks the font's local
// forms); none for the others.
const char* languageOf(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_ARABIC:
            return "ar";
        case HB_SCRIPT_HEBREW:
            return "he";
        case HB_SCRIPT_DEVANAGARI:
            return "hi";
        case HB_SCRIPT_BENGALI:
            return "bn";
        case HB_SCRIPT_GURMUKHI:
            return "pa";
        case HB_SCRIPT_GUJARATI:
            return "gu";
        case HB_SCRIPT_ORIYA:
            return "or";
        case HB_SCRIPT_TAMIL:
            return "ta";
        case HB_SCRIPT_TELUGU:
            return "te";
        case HB_SCRIPT_KANNADA:
            return "kn";
        case HB_SCRIPT_MALAYALAM:
            return "ml";
        case HB_SCRIPT_SINHALA:
            return "si";
        case HB_SCRIPT_THAI:
            return "th";
        case HB_SCRIPT_LAO:
            return "lo";
        case HB_SCRIPT_KHMER:
            return "km";
        case HB_SCRIPT_MYANMAR:
            return "my";
        default:
            return "";
    }
}

// Characters that belong to the character before them: joiners, variation selectors, emoji
// modifiers and tags.
bool joinsPrevious(uint32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Pictographs shown as emoji by default (the emoji blocks of the supplementary plane, whose
// characters mostly have emoji presentation).
bool emojiByDefault(uint32_t c) {
    return (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1FAFF);
}

bool regionalIndicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool isMark(hb_unicode_funcs_t* funcs, uint32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(funcs, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

}  // namespace

uint32_t TextShaper::decode(const char* text, size_t length, size_t i, size_t& count) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    count = 1;
    if (lead < 0x80) return lead;
    int expected = 0;
    uint32_t cp = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
        expected = 3;
        cp = lead & 0x07;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        expected = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        expected = 1;
        cp = lead & 0x1F;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < expected; ++k) {
        if (i + count >= length || (byte(i + count) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i + count) & 0x3F);
        ++count;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

std::vector<size_t> TextShaper::visualOrder(const std::vector<uint8_t>& levels) {
    std::vector<size_t> order(levels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (levels.empty()) return order;
    const uint8_t highest = *std::max_element(levels.begin(), levels.end());
    uint8_t lowestOdd = 255;
    for (uint8_t l : levels) {
        if ((l & 1) != 0) lowestOdd = std::min(lowestOdd, l);
    }
    if (lowestOdd == 255) return order;
    for (int level = highest; level >= lowestOdd; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<ptrdiff_t>(i), order.begin() + static_cast<ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

std::vector<TextShaper::Cluster> TextShaper::shapeParagraph(const char* text, size_t length, const FontFace& face,
                                                            uint8_t* baseLevel) {
    std::vector<Cluster> clusters;
    if (baseLevel != nullptr) *baseLevel = 0;
    if (text == nullptr || length == 0 || length > static_cast<size_t>(INT32_MAX)) return clusters;

    // The characters; bytes 10xxxxxx that follow no lead byte are skipped.
    std::vector<uint32_t> cps;
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < length;) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) {
            ++i;
            continue;
        }
        size_t count = 1;
        cps.push_back(decode(text, length, i, count));
        offsets.push_back(static_cast<uint32_t>(i));
        i += count;
    }
    const size_t n = cps.size();
    if (n == 0) return clusters;
    auto endOf = [&](size_t k) {
        // A character's bytes end where the next character starts (skipped bytes included).
        return k + 1 < n ? offsets[k + 1] : static_cast<uint32_t>(length);
    };

    // Bidi levels, only when a character may be right to left (all 0 otherwise).
    std::vector<uint8_t> levels(n, 0);
    std::vector<FriBidiCharType> types(n);
    fribidi_get_bidi_types(cps.data(), static_cast<FriBidiStrIndex>(n), types.data());
    const bool mixed = std::any_of(types.begin(), types.end(), [](FriBidiCharType t) {
        return FRIBIDI_IS_RTL(t) || FRIBIDI_IS_EXPLICIT(t) || FRIBIDI_IS_ISOLATE(t);
    });
    if (mixed) {
        std::vector<FriBidiBracketType> brackets(n);
        fribidi_get_bracket_types(cps.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
        std::vector<FriBidiLevel> got(n);
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n),
                                                &direction, got.data()) != 0) {
            for (size_t k = 0; k < n; ++k) levels[k] = static_cast<uint8_t>(got[k]);
            if (baseLevel != nullptr) *baseLevel = FRIBIDI_DIR_TO_LEVEL(direction);
        }
    }

    // Scripts: common and inherited characters take the script of the character before them (at
    // the start, of the first one with a script of its own).
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(n);
    for (size_t k = 0; k < n; ++k) scripts[k] = hb_unicode_script(funcs, cps[k]);
    auto neutral = [](hb_script_t s) {
        return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
    };
    hb_script_t last = HB_SCRIPT_COMMON;
    for (size_t k = 0; k < n; ++k) {
        if (!neutral(scripts[k])) {
            if (neutral(last)) {
                for (size_t b = 0; b < k; ++b) scripts[b] = scripts[k];
            }
            last = scripts[k];
        } else if (!neutral(last)) {
            scripts[k] = last;
        }
    }

    // Grapheme clusters (Unicode's rules): first[k] tells whether character k starts one.
    std::vector<bool> first(n, false);
    {
        const std::vector<uint32_t> starts = TextBreaks::graphemeStarts(text, length);
        size_t s = 0;
        for (size_t k = 0; k < n; ++k) {
            // A boundary inside a character's bytes (skipped bytes included) counts for it.
            while (s < starts.size() && starts[s] < offsets[k]) ++s;
            const uint32_t previous = k > 0 ? offsets[k - 1] : 0;
            first[k] = k == 0 || (s > 0 && starts[s - 1] > previous) || (s < starts.size() && starts[s] == offsets[k]);
        }
    }
    // Whether character k is shown as an emoji: a pictograph of emoji presentation, or one asked
    // to be one with U+FE0F; a cluster also when it is a flag or a keycap.
    auto emojiAt = [&](size_t k) {
        if (emojiByDefault(cps[k]) || (k + 1 < n && cps[k + 1] == 0xFE0F)) return true;
        if (!first[k]) return false;
        if (regionalIndicator(cps[k])) return true;
        for (size_t j = k + 1; j < n && !first[j]; ++j) {
            if (cps[j] == 0xFE0F || cps[j] == 0x20E3) return true;
        }
        return false;
    };

    // Faces: a cluster's marks, joiners and emoji components stay with the face of its first
    // character when it has them (an emoji face takes the whole sequence).
    std::vector<const FontFace*> faces(n);
    std::vector<bool> emoji(n, false);
    for (size_t k = 0; k < n; ++k) {
        const bool joins = joinsPrevious(cps[k]);
        if (k > 0 && !first[k] && (joins || emoji[k - 1] || faces[k - 1]->hasGlyph(cps[k]))) {
            faces[k] = faces[k - 1];
            emoji[k] = emoji[k - 1];
        } else if (k > 0 && joins) {
            faces[k] = faces[k - 1];
        } else if (k > 0 && isMark(funcs, cps[k]) && faces[k - 1]->hasGlyph(cps[k])) {
            faces[k] = faces[k - 1];
        } else if (emojiAt(k)) {
            faces[k] = face.emojiFaceFor(cps[k]);
            emoji[k] = faces[k]->hasColor();
        } else {
            faces[k] = face.faceFor(cps[k]);
        }
    }
    auto complex = [&](size_t k) { return (levels[k] & 1) != 0 || !simpleScript(scripts[k]); };

    std::vector<FontFace::RunGlyph> runGlyphs;
    size_t k = 0;
    while (k < n) {
        if (!complex(k)) {
            // One grapheme cluster (a character with its marks, a flag, a keycap, an emoji
            // sequence), with the joiners, selectors and modifiers that follow it. The character
            // after a joiner belongs to it only when the grapheme rules say so (an emoji after an
            // emoji's joiner does, one after a letter's joiner starts a cluster of its own).
            size_t j = k + 1;
            while (j < n && !complex(j) && faces[j] == faces[k] && (!first[j] || joinsPrevious(cps[j]))) ++j;
            Cluster c;
            c.begin = offsets[k];
            c.end = endOf(j - 1);
            c.codepoint = cps[k];
            c.face = faces[k];
            c.level = levels[k];
            c.alone = true;
            c.face->shape(text + c.begin, static_cast<int>(c.end - c.begin), c.glyphs);
            for (const FontFace::Glyph& g : c.glyphs) c.advance += g.xAdvance;
            clusters.push_back(std::move(c));
            k = j;
            continue;
        }
        size_t j = k + 1;
        while (j < n && complex(j) && levels[j] == levels[k] && scripts[j] == scripts[k] && faces[j] == faces[k]) ++j;
        const uint32_t runBegin = offsets[k];
        const uint32_t runEnd = endOf(j - 1);
        const bool rtl = (levels[k] & 1) != 0;
        faces[k]->shapeRun(text, static_cast<int>(length), static_cast<int>(runBegin),
                           static_cast<int>(runEnd - runBegin), static_cast<uint32_t>(scripts[k]), rtl,
                           languageOf(scripts[k]), runGlyphs);
        // Glyphs of one cluster value form one cluster; clusters are kept in logical order.
        std::vector<Cluster> run;
        for (const FontFace::RunGlyph& g : runGlyphs) {
            if (run.empty() || run.back().begin != g.cluster) {
                Cluster c;
                c.begin = g.cluster;
                c.face = faces[k];
                c.level = levels[k];
                run.push_back(std::move(c));
            }
            run.back().glyphs.push_back(g.glyph);
            run.back().advance += g.glyph.xAdvance;
        }
        std::stable_sort(run.begin(), run.end(), [](const Cluster& a, const Cluster& b) { return a.begin < b.begin; });
        // Glyph runs of one cluster that were not next to each other (rare) become one cluster, as
        // does a cluster that starts with a mark, joiner or emoji component of the grapheme cluster
        // before it (the shaper keeps a consonant after a virama apart, as hb-shape does). In a
        // right-to-left run a later cluster lies to the left of the one before it.
        std::vector<Cluster> merged;
        size_t at = k;  // the character at the cluster's first byte
        for (Cluster& c : run) {
            while (at + 1 < j && offsets[at + 1] <= c.begin) ++at;
            const bool sameGrapheme =
                offsets[at] == c.begin && !first[at] &&
                (isMark(funcs, cps[at]) || joinsPrevious(cps[at]) || regionalIndicator(cps[at]) || cps[at] == 0x20E3);
            if (!merged.empty() && (merged.back().begin == c.begin || sameGrapheme)) {
                std::vector<FontFace::Glyph>& glyphs = merged.back().glyphs;
                glyphs.insert(rtl && merged.back().begin != c.begin ? glyphs.begin() : glyphs.end(), c.glyphs.begin(),
                              c.glyphs.end());
                merged.back().advance += c.advance;
            } else {
                merged.push_back(std::move(c));
            }
        }
        for (size_t m = 0; m < merged.size(); ++m) {
            Cluster& c = merged[m];
            c.end = m + 1 < merged.size() ? merged[m + 1].begin : runEnd;
            size_t count = 1;
            c.codepoint = decode(text, length, c.begin, count);
            clusters.push_back(std::move(c));
        }
        k = j;
    }
    return clusters;
}

}  // namespace Orrin::Core
