#pragma once
// Stateless string helpers: line ends, case, UTF-8 / wide / locale conversions, splitting.
//
// Threading: any thread; the locale conversions use the C library's current locale.

#include <string>
#include <vector>

class StringUtil {
public:
    // "\r\n" becomes "\n", then every remaining "\r" becomes "\n".
    static std::string formatNewLine(const std::string& text);

    // Byte-wise C library case mapping: only single-byte letters change.
    static std::string strToLower(const std::string& text);
    static std::string strToUpper(const std::string& text);

    // UTF-8 <-> 32-bit code points. Malformed input writes a line to standard error and gives "".
    static std::string UnicodeToUTF8(const std::wstring& text);
    static std::wstring UTF8ToUnicode(const std::string& text);

    // Length of the well-formed UTF-8 sequence at text[0..size), or 0 when it is ill-formed there
    // (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut end).
    static size_t utf8SequenceLength(const char* text, size_t size);
    // True when every byte belongs to a well-formed UTF-8 sequence.
    static bool isValidUTF8(const char* text, size_t size);
    // The text with every maximal ill-formed subsequence replaced by U+FFFD (the Unicode
    // standard's recommended practice), so that it can be handed to a strict UTF-8 reader.
    static std::string toValidUTF8(const std::string& text);

    // Wide text <-> the current C locale's multibyte encoding; "" when it cannot be converted.
    static std::string UnicodeToANSI(const std::wstring& text);
    static std::wstring ANSIToUnicode(const std::string& text);

    static std::string UTF8ToANSI(const std::string& text);
    static std::string ANSIToUTF8(const std::string& text);

    // Pieces between delimiters as a line reader sees them: "" gives none, a trailing delimiter
    // adds no empty piece, leading or doubled delimiters give empty pieces.
    static std::vector<std::string> split(const std::string& text, char delimiter);
};
