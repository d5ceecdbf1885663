/*
 * Checks the string helpers with literal inputs: line breaks, ASCII case, UTF-8 and locale
 * conversions, and splitting. Input that cannot be converted is expected to give an empty string,
 * never a partial one, and malformed UTF-8 must also write to stderr. The locale test changes
 * state of the whole process, so it ends by setting the "C" locale again.
 */
#include "foundation/StringUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

TEST(StringUtilTest, FormatNewLine) {
    // A "\r\n" pair is one break and a lone "\r" is another, so "\r\r\n" gives two; "\n\r" is not
    // a pair and gives two as well.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\r\nb\rc", "a\nb\nc"}, {"\r\r\n", "\n\n"}, {"", ""}, {"plain", "plain"}, {"\n\r", "\n\n"}, {"x\r", "x\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::formatNewLine(c.in), c.out) << c.in;
    }
}

TEST(StringUtilTest, CaseMappingIsByteWise) {
    EXPECT_EQ(StringUtil::strToLower("AbC-9Z"), "abc-9z");
    EXPECT_EQ(StringUtil::strToUpper("AbC-9z"), "ABC-9Z");
    // Multibyte UTF-8 letters are left alone.
    EXPECT_EQ(StringUtil::strToUpper("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9");
}

TEST(StringUtilTest, Utf8RoundTrip) {
    // The later values sit on the edges of the encoded lengths: 0x7F takes one byte, 0x80 and
    // 0x7FF two, 0x800 and 0xFFFF three, 0x10000 and 0x10FFFF four. One element per code point
    // needs a 32-bit wchar_t.
    const std::wstring wide = {L'A', 0xE9, 0x20AC, 0x1F600, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    const std::string utf8 = StringUtil::UnicodeToUTF8(wide);
    EXPECT_EQ(utf8, std::string("A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80"
                                "\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"));
    EXPECT_EQ(StringUtil::UTF8ToUnicode(utf8), wide);
    EXPECT_EQ(StringUtil::UTF8ToUnicode(""), L"");
}

TEST(StringUtilTest, MalformedUtf8GivesEmpty) {
    const std::string bad[] = {
        "ok\xff",            // invalid lead byte
        "\xe2\x82",          // truncated
        "\xc0\xaf",          // overlong "/"
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xc3(",             // bad continuation
    };
    for (const auto& text : bad) {
        // Captured afresh for each input, so every one has to report its own failure.
        testing::internal::CaptureStderr();
        EXPECT_EQ(StringUtil::UTF8ToUnicode(text), L"");
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(StringUtil::UnicodeToUTF8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
    EXPECT_EQ(StringUtil::UnicodeToUTF8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST(StringUtilTest, LocaleConversions) {
    // The "C" locale converts ASCII only.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(StringUtil::UnicodeToANSI(L"abc"), "abc");
    EXPECT_EQ(StringUtil::ANSIToUnicode("abc"), L"abc");
    EXPECT_EQ(StringUtil::UnicodeToANSI(std::wstring(1, static_cast<wchar_t>(0x20AC))), "");
    EXPECT_EQ(StringUtil::UTF8ToANSI("plain"), "plain");
    EXPECT_EQ(StringUtil::ANSIToUTF8("plain"), "plain");
    // setlocale returns null where this locale is not installed; the multibyte checks are then
    // skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(StringUtil::UTF8ToANSI("\xe2\x82\xac"), "\xe2\x82\xac");
        EXPECT_EQ(StringUtil::ANSIToUTF8("\xe2\x82\xac"), "\xe2\x82\xac");
        EXPECT_EQ(StringUtil::ANSIToUnicode("\xff"), L"");
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(StringUtilTest, Split) {
    using V = std::vector<std::string>;
    // Each separator closes a piece, even an empty one, but what follows the last separator counts
    // only if it is not empty: "a,," gives "a" and "", while "," gives a single "".
    struct Case {
        std::string in;
        V out;
    } cases[] = {
        {"a,,b", V{"a", "", "b"}}, {"", V{}},           {"a,b,", V{"a", "b"}}, {",a", V{"", "a"}}, {",", V{""}},
        {"abc", V{"abc"}},         {"a,,", V{"a", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::split(c.in, ','), c.out) << c.in;
    }
}
