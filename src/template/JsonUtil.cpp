#include "template/JsonUtil.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace Orrin::Core {

bool JsonUtil::parse(rapidjson::Document& doc, const char* text, size_t length) {
    if (!text) return false;
    doc.Parse<rapidjson::kParseIterativeFlag>(text, length);
    if (doc.HasParseError()) return false;
    return depth(doc) <= kMaxDepth;
}

int JsonUtil::depth(const rapidjson::Value& root) {
    // Explicit stack: the document itself may be arbitrarily deep.
    std::vector<std::pair<const rapidjson::Value*, int>> stack{{&root, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [v, level] = stack.back();
        stack.pop_back();
        if (!v->IsArray() && !v->IsObject()) continue;
        if (level > deepest) deepest = level;
        if (deepest > kMaxDepth) return deepest;
        if (v->IsArray()) {
            for (const auto& e : v->GetArray()) stack.emplace_back(&e, level + 1);
        } else {
            for (const auto& m : v->GetObject()) stack.emplace_back(&m.value, level + 1);
        }
    }
    return deepest;
}

bool JsonUtil::isFraction(const rapidjson::Value& v) {
    return v.IsDouble() && std::fabs(v.GetDouble()) <= static_cast<double>(FLT_MAX);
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
    if (!m || !m->IsInt()) return false;
    out = m->GetInt();
    return true;
}

bool JsonUtil::getIntPair(const rapidjson::Value& v, int& first, int& second) {
    if (!v.IsArray() || v.Size() < 2 || !v[0].IsInt() || !v[1].IsInt()) return false;
    first = v[0].GetInt();
    second = v[1].GetInt();
    return true;
}

std::string JsonUtil::write(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace Orrin::Core
