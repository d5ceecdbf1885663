#include "template/JsonUtil.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/StringUtil.h"

namespace Orrin::Core {

namespace {

// Where the first array or object opening a level deeper than maxDepth starts, or length when none
// does; one pass over the bytes, nothing allocated. Brackets inside strings (escapes included) do
// not count. The parser agrees with this count up to its first syntax error, so a document that
// passes here never nests deeper while it is built; one refused here may also be malformed.
size_t tooDeepAt(const char* text, size_t length, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return length;
}

}  // namespace

std::string JsonUtil::sizeProblem(uint64_t size) {
    if (size <= kMaxBytes) return {};
    return "larger than " + std::to_string(kMaxBytes >> 20) + " MiB, the most a JSON document may hold";
}

bool JsonUtil::parse(rapidjson::Document& doc, const char* text, size_t length) {
    std::string why;
    return parse(doc, text, length, why);
}

bool JsonUtil::parse(rapidjson::Document& doc, const char* text, size_t length, std::string& why) {
    why.clear();
    // A refused document is left null: a reader that ignores the result then meets nothing deep.
    doc.SetNull();
    if (text == nullptr) {
        why = "no text";
        return false;
    }
    if (const std::string tooLarge = sizeProblem(length); !tooLarge.empty()) {
        why = "the JSON document is " + tooLarge;
        WYLogError("JSON document of %zu bytes refused: %s", length, tooLarge.c_str());
        return false;
    }
    // The depth is bounded before the tree is built: a deep document is refused at the cost of one
    // look at its bytes, not of a tree twenty times its size.
    if (const size_t deep = tooDeepAt(text, length, kMaxDepth); deep < length) {
        const auto [line, column] = lineAndColumn(text, length, deep);
        why = "the JSON document is nested deeper than " + std::to_string(kMaxDepth) + " levels (at line " +
              std::to_string(line) + ", column " + std::to_string(column) + ")";
        WYLogError("JSON document nested deeper than %d levels; refused", kMaxDepth);
        return false;
    }
    // Every number must read back as the double its text names (the writers write the shortest
    // text that does), which takes RapidJSON's full-precision reading; but that reading turns a
    // literal beyond the double range into a small finite number of either sign (11e308 reads as
    // -3.4e-308), where the plain reading gives infinity. So the document is read plainly first,
    // to refuse syntax and numbers out of range, and then again in full precision; the first tree
    // is gone before the second is built.
    bool invalidUtf8 = false;
    {
        rapidjson::Document plain;
        plain.Parse<rapidjson::kParseIterativeFlag>(text, length);
        if (plain.HasParseError()) {
            // The caller's document holds the error too (readers say where it is from it).
            doc.Parse<rapidjson::kParseIterativeFlag>(text, length);
            const auto [line, column] = lineAndColumn(text, length, plain.GetErrorOffset());
            why = "JSON syntax error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                  parseErrorText(plain.GetParseError());
            return false;
        }
        const Scan found = scan(plain);
        if (found.nonFinite) {
            why = "the JSON document holds a number beyond the double range";
            WYLogError("JSON document holds a number beyond the double range; refused");
            return false;
        }
        invalidUtf8 = found.invalidUtf8;
    }
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(text, length);
    if (doc.HasParseError() || scan(doc).nonFinite) {
        why = "the JSON document holds a number beyond the double range";
        WYLogError("JSON document holds a number beyond the double range; refused");
        doc.SetNull();
        return false;
    }
    if (invalidUtf8) WYLogWarn("JSON document holds text that is not valid UTF-8");
    return true;
}

bool JsonUtil::parseObject(const std::string& text, rapidjson::Document& doc) {
    return !text.empty() && parse(doc, text.data(), text.size()) && doc.IsObject();
}

std::pair<size_t, size_t> JsonUtil::lineAndColumn(const char* text, size_t length, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; text != nullptr && i < offset && i < length; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

const char* JsonUtil::parseErrorText(rapidjson::ParseErrorCode code) { return rapidjson::GetParseError_En(code); }

JsonUtil::Scan JsonUtil::scan(const rapidjson::Value& root) {
    // Explicit stack: no recursion, whatever the depth.
    std::vector<const rapidjson::Value*> stack{&root};
    Scan found;
    auto checkText = [&found](const rapidjson::Value& v) {
        if (!found.invalidUtf8 && !StringUtil::isValidUTF8(v.GetString(), v.GetStringLength())) {
            found.invalidUtf8 = true;
        }
    };
    while (!stack.empty()) {
        const rapidjson::Value* v = stack.back();
        stack.pop_back();
        if (v->IsDouble()) {
            found.nonFinite = found.nonFinite || !std::isfinite(v->GetDouble());
            continue;
        }
        if (v->IsString()) {
            checkText(*v);
            continue;
        }
        if (v->IsArray()) {
            for (const auto& e : v->GetArray()) stack.push_back(&e);
        } else if (v->IsObject()) {
            for (const auto& m : v->GetObject()) {
                checkText(m.name);
                stack.push_back(&m.value);
            }
        }
    }
    return found;
}

bool JsonUtil::toInteger(const rapidjson::Value& v, int64_t low, int64_t high, int64_t& out, const char* field) {
    const char* problem = nullptr;
    int64_t value = 0;
    if (v.IsInt64()) {
        value = v.GetInt64();
    } else if (v.IsDouble()) {
        // Doubles reach 2^63 exactly; anything as large is out of every range asked for.
        const double d = v.GetDouble();
        if (!std::isfinite(d) || d != std::trunc(d)) {
            problem = "not a whole number";
        } else if (std::fabs(d) >= 9.2e18) {
            problem = "out of range";
        } else {
            value = static_cast<int64_t>(d);
        }
    } else if (v.IsNumber()) {
        problem = "out of range";  // an unsigned integer above 2^63
    } else {
        problem = "not a number";
    }
    if (problem == nullptr && (value < low || value > high)) problem = "out of range";
    if (problem != nullptr) {
        if (field != nullptr) warnRefused(v, field, problem, "an integer");
        return false;
    }
    out = value;
    return true;
}

std::string JsonUtil::shortText(const rapidjson::Value& v) {
    std::string text = v.IsObject() ? "an object" : v.IsArray() ? "an array" : write(v);
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return text;
}

void JsonUtil::warnRefused(const rapidjson::Value& v, const char* field, const char* problem, const char* needed) {
    WYLogWarn("the member \"%s\" is %s, %s where %s is needed: its value is not taken", field, shortText(v).c_str(),
              problem, needed);
}

bool JsonUtil::isNumber(const rapidjson::Value& v, const char* field) {
    if (v.IsNumber()) return true;
    if (field != nullptr) warnRefused(v, field, "not a number", "a number");
    return false;
}

bool JsonUtil::isBool(const rapidjson::Value& v, const char* field) {
    if (v.IsBool()) return true;
    if (field != nullptr) warnRefused(v, field, "not true or false", "true or false");
    return false;
}

bool JsonUtil::toInt(const rapidjson::Value& v, int& out, const char* field) {
    int64_t value = 0;
    if (!toInteger(v, INT32_MIN, INT32_MAX, value, field)) return false;
    out = static_cast<int>(value);
    return true;
}

bool JsonUtil::toInt64(const rapidjson::Value& v, int64_t& out, const char* field) {
    return toInteger(v, INT64_MIN, INT64_MAX, out, field);
}

bool JsonUtil::toUint(const rapidjson::Value& v, uint32_t& out, const char* field) {
    int64_t value = 0;
    if (!toInteger(v, 0, UINT32_MAX, value, field)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool JsonUtil::isInt(const rapidjson::Value& v) {
    int value = 0;
    return toInt(v, value);
}

int JsonUtil::intOrZero(const rapidjson::Value& v) {
    int value = 0;
    return toInt(v, value) ? value : 0;
}

bool JsonUtil::isFrameCount(const rapidjson::Value& v) {
    int64_t value = 0;
    return toInteger(v, 0, INT64_MAX, value, nullptr);
}

uint64_t JsonUtil::frameCountOf(const rapidjson::Value& v) {
    int64_t value = 0;
    return toInteger(v, 0, INT64_MAX, value, nullptr) ? static_cast<uint64_t>(value) : 0;
}

bool JsonUtil::isFraction(const rapidjson::Value& v) {
    return v.IsDouble() && std::fabs(v.GetDouble()) <= static_cast<double>(FLT_MAX);
}

bool JsonUtil::isRate(const rapidjson::Value& v) {
    return v.IsNumber() && v.GetDouble() > 0 && v.GetDouble() <= static_cast<double>(FLT_MAX);
}

bool JsonUtil::getSize(const rapidjson::Value& v, int& width, int& height) {
    int w = 0;
    int h = 0;
    if (!getIntPair(v, w, h) || w < 0 || h < 0) return false;
    width = w;
    height = h;
    return true;
}

const rapidjson::Value* JsonUtil::member(const rapidjson::Value& v, const char* key) {
    if (!v.IsObject()) return nullptr;
    auto it = v.FindMember(key);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

rapidjson::Value* JsonUtil::member(rapidjson::Value& v, const char* key) {
    if (!v.IsObject()) return nullptr;
    auto it = v.FindMember(key);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

bool JsonUtil::getString(const rapidjson::Value& v, const char* key, std::string& out) {
    const rapidjson::Value* m = member(v, key);
    if (!m || !m->IsString()) return false;
    out.assign(m->GetString(), m->GetStringLength());
    return true;
}

bool JsonUtil::getInt(const rapidjson::Value& v, const char* key, int& out) {
    const rapidjson::Value* m = member(v, key);
    return m != nullptr && toInt(*m, out);
}

bool JsonUtil::getBool(const rapidjson::Value& v, const char* key, bool& out) {
    const rapidjson::Value* m = member(v, key);
    if (!m || !m->IsBool()) return false;
    out = m->GetBool();
    return true;
}

bool JsonUtil::toFloat(const rapidjson::Value& v, float& out) {
    if (!isIntOrFraction(v)) return false;
    out = v.GetFloat();
    return true;
}

bool JsonUtil::getFloat(const rapidjson::Value& v, const char* key, float& out) {
    const rapidjson::Value* m = member(v, key);
    return m != nullptr && toFloat(*m, out);
}

const rapidjson::Value* JsonUtil::getObject(const rapidjson::Value& v, const char* key) {
    const rapidjson::Value* m = member(v, key);
    return m != nullptr && m->IsObject() ? m : nullptr;
}

const rapidjson::Value* JsonUtil::getArray(const rapidjson::Value& v, const char* key) {
    const rapidjson::Value* m = member(v, key);
    return m != nullptr && m->IsArray() ? m : nullptr;
}

bool JsonUtil::getIntPair(const rapidjson::Value& v, int& first, int& second) {
    int a = 0;
    int b = 0;
    if (!v.IsArray() || v.Size() < 2 || !toInt(v[0], a) || !toInt(v[1], b)) return false;
    first = a;
    second = b;
    return true;
}

bool JsonUtil::write(const rapidjson::Value& v, std::string& out) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer stops at a value it cannot write (a non-finite number) and leaves the text cut short.
    if (!v.Accept(writer) || !writer.IsComplete()) {
        WYLogError("JSON value could not be written back");
        return false;
    }
    out.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

std::string JsonUtil::write(const rapidjson::Value& v) {
    std::string text;
    write(v, text);
    return text;
}

}  // namespace Orrin::Core
