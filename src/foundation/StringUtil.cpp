/*
 * Converts text between UTF-8, wide strings and the C locale's encoding, and offers small
 * byte-wise helpers for line ends, case and splitting. Two separate UTF-8 readers live here: a
 * decoder that computes code points and throws on the first fault, which the public wrappers turn
 * into an empty result, and a byte-range scanner that only measures sequences and never throws.
 * Validation and repair rest on the scanner. The conversions between UTF-8 and the locale's
 * encoding go through wide text.
 */
#include "foundation/StringUtil.h"

#include <cctype>
#include <cstdint>
#include <cwchar>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool isSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Each code point takes the shortest form that holds it, with six payload bits in each byte after
// the first. U+00E9 falls in the two-byte range: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
std::string encodeUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // A negative wchar_t turns into a large unsigned value here, so the range check below
        // refuses it.
        const uint32_t cp = static_cast<uint32_t>(wc);
        if (cp > kMaxCodePoint || isSurrogate(cp)) {
            throw std::range_error("wide text holds a value that is no Unicode code point");
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Reads the payload bits and sequence length from the lead byte, then appends six bits per
// continuation byte. The checks on the finished value catch what the bit patterns let through: C0
// AF decodes to 0x2F, below the two-byte minimum of 0x80, and F5 80 80 80 decodes to 0x140000,
// above the last code point.
std::wstring decodeUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            // Reached by a continuation byte in lead position (80-BF) and by F8-FF.
            throw std::range_error("invalid UTF-8 lead byte");
        }
        // i < n holds here, so the subtraction cannot wrap; it must come before the loop, which
        // reads extra bytes past i.
        if (extra > n - i - 1) {
            throw std::range_error("truncated UTF-8 sequence");
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t cont = static_cast<uint8_t>(text[i + k]);
            if ((cont & 0xC0) != 0x80) {
                throw std::range_error("invalid UTF-8 continuation byte");
            }
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (extra > 0 && cp < minimum) {
            throw std::range_error("overlong UTF-8 sequence");
        }
        if (cp > kMaxCodePoint || isSurrogate(cp)) {
            throw std::range_error("UTF-8 sequence is no Unicode code point");
        }
        out += static_cast<wchar_t>(cp);
        i += extra + 1;
    }
    return out;
}

}  // namespace

// One pass does both replacements: a "\r" is written as "\n" and swallows a "\n" directly after
// it. "a\r\r\nb" becomes "a\n\nb", and the result is never longer than the input.
std::string StringUtil::formatNewLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {
template <typename Map>
std::string mapBytes(const std::string& text, Map map) {
    std::string out(text);
    for (char& c : out) {
        // The C library's case functions accept only unsigned char values and EOF, so a char that
        // is negative must be converted first.
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    }
    return out;
}

// Runs one of the C library's restartable whole-string conversions (wcsrtombs, mbsrtowcs): a
// first pass measures, a second converts. "" when the text cannot be converted.
template <typename Out, typename In, typename Convert>
Out convertWithLocale(const In& text, Convert convert) {
    std::mbstate_t state{};
    auto* src = text.c_str();
    // With a null destination the call only counts, ignores the size limit and leaves src in
    // place. The count excludes the terminator. Conversion stops at the first null character, so
    // text after an embedded one is dropped.
    const size_t length = convert(nullptr, &src, 0, &state);
    if (length == static_cast<size_t>(-1)) {
        return {};
    }
    Out out(length, typename Out::value_type{});
    // The measuring pass used this state, so the second pass starts again from the initial one.
    state = std::mbstate_t{};
    src = text.c_str();
    // The limit equals the measured length, so no terminator is written; the string already keeps
    // its own.
    convert(out.data(), &src, length, &state);
    return out;
}
}  // namespace

std::string StringUtil::strToLower(const std::string& text) {
    return mapBytes(text, [](unsigned char c) { return std::tolower(c); });
}

std::string StringUtil::strToUpper(const std::string& text) {
    return mapBytes(text, [](unsigned char c) { return std::toupper(c); });
}

// The exception stays inside, and a partly built string is discarded with it. An empty result can
// also mean empty input, so a caller that must tell the two apart has to check its input.
std::string StringUtil::UnicodeToUTF8(const std::wstring& text) {
    try {
        return encodeUtf8(text);
    } catch (const std::range_error& e) {
        std::cerr << e.what() << std::endl;
        return {};
    }
}

std::wstring StringUtil::UTF8ToUnicode(const std::string& text) {
    try {
        return decodeUtf8(text);
    } catch (const std::range_error& e) {
        std::cerr << e.what() << std::endl;
        return {};
    }
}

namespace {

// Bounds of the second byte for a lead byte; every later byte of a sequence lies in 80-BF.
bool secondByteBounds(unsigned char lead, size_t& length, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xbf;
    // C0 and C1 are left out because they could only begin overlong forms, and leads above F4
    // because they could only encode values above U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // overlong below U+0800
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;   // overlong below U+10000
        if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
        return false;
    }
    return true;
}

// Bytes of the longest prefix at text that could begin a well-formed sequence (at least 1), and
// whether that prefix is a whole sequence.
size_t maximalSubpart(const unsigned char* text, size_t size, bool& whole) {
    // Reads text[0] unconditionally, so size must be at least 1; the callers here see to that.
    whole = false;
    if (text[0] < 0x80) {
        whole = true;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0;
    unsigned char high = 0;
    if (!secondByteBounds(text[0], length, low, high)) return 1;
    size_t taken = 1;
    while (taken < length && taken < size) {
        const unsigned char b = text[taken];
        // Only the second byte has bounds that depend on the lead. E0 80 stops after one byte
        // since 80 is below A0, while E2 82 41 stops after two.
        const bool fits = taken == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
        if (!fits) return taken;
        ++taken;
    }
    // False when the input ended before the sequence did; the bytes taken are then a valid but cut
    // prefix.
    whole = taken == length;
    return taken;
}

}  // namespace

size_t StringUtil::utf8SequenceLength(const char* text, size_t size) {
    if (size == 0) return 0;
    bool whole = false;
    const size_t n = maximalSubpart(reinterpret_cast<const unsigned char*>(text), size, whole);
    return whole ? n : 0;
}

bool StringUtil::isValidUTF8(const char* text, size_t size) {
    for (size_t i = 0; i < size;) {
        // i < size in the loop, so a length of 0 can only mean an ill-formed sequence, never the
        // end of the text.
        const size_t n = utf8SequenceLength(text + i, size - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Valid text is returned unchanged after one scan. Otherwise whole sequences are copied, and each
// broken prefix becomes a single U+FFFD: E2 82 41 gives one replacement and then "A", while E0 80
// gives two, because the 80 is judged again on its own.
std::string StringUtil::toValidUTF8(const std::string& text) {
    if (isValidUTF8(text.data(), text.size())) return text;
    std::string out;
    // Only a starting size: one bad byte grows to three, so heavily damaged text makes the string
    // reallocate.
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        bool whole = false;
        const size_t n = maximalSubpart(bytes + i, text.size() - i, whole);
        if (whole) {
            out.append(text, i, n);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // n is at least 1 even for a broken prefix, which is what keeps the loop moving.
        i += n;
    }
    return out;
}

std::string StringUtil::UnicodeToANSI(const std::wstring& text) {
    return convertWithLocale<std::string>(text, [](char* dst, const wchar_t** src, size_t n, std::mbstate_t* st) {
        return std::wcsrtombs(dst, src, n, st);
    });
}

std::wstring StringUtil::ANSIToUnicode(const std::string& text) {
    return convertWithLocale<std::wstring>(text, [](wchar_t* dst, const char** src, size_t n, std::mbstate_t* st) {
        return std::mbsrtowcs(dst, src, n, st);
    });
}

// A failure in either step ends as "": the first step then yields empty wide text, which converts
// to an empty string.
std::string StringUtil::UTF8ToANSI(const std::string& text) { return UnicodeToANSI(UTF8ToUnicode(text)); }

std::string StringUtil::ANSIToUTF8(const std::string& text) { return UnicodeToUTF8(ANSIToUnicode(text)); }

std::vector<std::string> StringUtil::split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    // getline reports a last piece without a delimiter but nothing after a final one, so "a,,b,"
    // split at ',' gives "a", "" and "b".
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}
