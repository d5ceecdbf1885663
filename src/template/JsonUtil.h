#pragma once
// Checked reading of untrusted JSON documents (template files, replace documents): every read
// tests the member's kind first, so a malformed document is skipped member by member and never
// reaches a RapidJSON assertion. Stateless; any thread.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Orrin::Core {

class JsonUtil {
public:
    // Deepest nesting of arrays and objects a document may have.
    static constexpr int kMaxDepth = 256;
    // Largest document, in bytes, that is parsed (a real project or template file is a few
    // megabytes; its tree costs about twenty times its text). Files holding JSON (a template's
    // config.json and data files, an edit project) are refused at this size before they are read.
    static constexpr size_t kMaxBytes = size_t{64} << 20;

    // Parses standard JSON without recursion and refuses documents larger than kMaxBytes, nested
    // deeper than kMaxDepth (writing one back would recurse that deep; the depth is found before
    // any tree is built, so a refused document costs no more than its text) and numbers beyond the
    // double range (RapidJSON reads 1e309 as infinity, which no writer can give back). False, with
    // a log line for these three, on any error. Strings or names holding invalid UTF-8 are kept as
    // they are, with a log line. Every JSON document of the SDK is parsed here.
    static bool parse(rapidjson::Document& doc, const char* text, size_t length);
    // The same, with the reason of a refusal in why: "JSON syntax error at line L, column C: ...",
    // or the size, depth or number bound.
    static bool parse(rapidjson::Document& doc, const char* text, size_t length, std::string& why);
    // The reason a text or file of size bytes is too large for a JSON document, or "" when it is not:
    // "larger than 64 MiB, the most a JSON document may hold".
    static std::string sizeProblem(uint64_t size);
    // Where a byte offset of text is, as a line and a column counted from 1 (what an editor shows).
    static std::pair<size_t, size_t> lineAndColumn(const char* text, size_t length, size_t offset);
    // RapidJSON's English text for a parse error.
    static const char* parseErrorText(rapidjson::ParseErrorCode code);

    // An integer as the SDK's documents hold one: a JSON integer, or a number whose fraction is
    // zero (30.0: Python and many JSON writers give integers so), that fits the type. Every integer
    // of a template, a replace document or an edit project is read through these. False, and out
    // untouched, for anything else; then, when field names the member, a warning says that its
    // value was refused and why.
    static bool toInt(const rapidjson::Value& v, int& out, const char* field = nullptr);
    static bool toInt64(const rapidjson::Value& v, int64_t& out, const char* field = nullptr);
    static bool toUint(const rapidjson::Value& v, uint32_t& out, const char* field = nullptr);
    // A number of any kind, and true or false: false for anything else; then, when field names the
    // member, the same warning as toInt gives, saying what is needed.
    static bool isNumber(const rapidjson::Value& v, const char* field);
    static bool isBool(const rapidjson::Value& v, const char* field);
    // The warning toInt and toDouble give for a refused member: 'the member "field" is <value>,
    // <problem> where <needed> is needed: its value is not taken'.
    static void warnRefused(const rapidjson::Value& v, const char* field, const char* problem, const char* needed);
    // A value as a message shows it: its compact text up to 40 characters, or "an object", "an array".
    static std::string shortText(const rapidjson::Value& v);
    // A number that toInt takes.
    static bool isInt(const rapidjson::Value& v);
    // A JSON number written with a fraction or exponent whose magnitude fits a float.
    static bool isFraction(const rapidjson::Value& v);
    // isInt or isFraction.
    static bool isIntOrFraction(const rapidjson::Value& v) { return isInt(v) || isFraction(v); }

    // A frame count: an integer (as toInt64 takes it) of at least 0 (its bound, kMaxFrameCount, is
    // checked apart).
    static bool isFrameCount(const rapidjson::Value& v);
    // The frame count of v; 0 unless isFrameCount.
    static uint64_t frameCountOf(const rapidjson::Value& v);
    // A frame rate: a number above 0 that fits a float.
    static bool isRate(const rapidjson::Value& v);
    // A size: an array of at least two integers of at least 0 that fit an int; its first two.
    static bool getSize(const rapidjson::Value& v, int& width, int& height);

    // Parses a configuring text (an asset or source description); false unless it is a JSON object.
    static bool parseObject(const std::string& text, rapidjson::Document& doc);

    // The text of a string value (the caller has checked IsString).
    static std::string stringOf(const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); }
    // An array element read as an int; anything else counts as 0.
    static int intOrZero(const rapidjson::Value& v);

    // The member of an object, or null when v is no object or lacks it.
    static const rapidjson::Value* member(const rapidjson::Value& v, const char* key);
    static rapidjson::Value* member(rapidjson::Value& v, const char* key);
    // Reads a member of the stated kind into out; false (out untouched) otherwise.
    static bool getString(const rapidjson::Value& v, const char* key, std::string& out);
    static bool getInt(const rapidjson::Value& v, const char* key, int& out);
    static bool getBool(const rapidjson::Value& v, const char* key, bool& out);
    // A number (isIntOrFraction) as a float.
    static bool getFloat(const rapidjson::Value& v, const char* key, float& out);
    static bool toFloat(const rapidjson::Value& v, float& out);
    // The member when it is an object (an array); null otherwise.
    static const rapidjson::Value* getObject(const rapidjson::Value& v, const char* key);
    static const rapidjson::Value* getArray(const rapidjson::Value& v, const char* key);
    // An array of at least two ints: its first two elements.
    static bool getIntPair(const rapidjson::Value& v, int& first, int& second);

    // Compact text of a value (no whitespace, members in order) into out; false, with a log line
    // and out untouched, when the value cannot be written (a non-finite number).
    static bool write(const rapidjson::Value& v, std::string& out);
    // The same as a value: "" (with the log line) when it cannot be written.
    static std::string write(const rapidjson::Value& v);

private:
    static bool toInteger(const rapidjson::Value& v, int64_t low, int64_t high, int64_t& out, const char* field);
    struct Scan {
        bool nonFinite = false;
        bool invalidUtf8 = false;
    };
    static Scan scan(const rapidjson::Value& root);
};

}  // namespace Orrin::Core
