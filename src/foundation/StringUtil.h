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

    // Wide text <-> the current C locale's multibyte encoding; "" when it cannot be converted.
    static std::string UnicodeToANSI(const std::wstring& text);
    static std::wstring ANSIToUnicode(const std::string& text);

    static std::string UTF8ToANSI(const std::string& text);
    static std::string ANSIToUTF8(const std::string& text);

    // Pieces between delimiters as a line reader sees them: "" gives none, a trailing delimiter
    // adds no empty piece, leading or doubled delimiters give empty pieces.
    static std::vector<std::string> split(const std::string& text, char delimiter);
};
