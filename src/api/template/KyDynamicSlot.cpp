/*
 * Turns a JSON array into dynamic slots, strict about the outermost array and lenient below it.
 * Each array element yields one slot, even a malformed one, so positions in the result match
 * positions in the document. The helpers each read one member and fall back to an empty value or 0
 * when it is absent or of the wrong kind.
 */
#include "api/template/KyDynamicSlot.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/KyCommon.h"
#include "template/JsonUtil.h"

namespace {

void wrongKind(const char* member) {
    KyCommon::printLog(std::string("dynamic slot: \"") + member + "\" has the wrong type, read as absent", 4);
}

std::string stringMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return {};
    if (!it->value.IsString()) {
        wrongKind(name);
        return {};
    }
    // Built with the explicit length, so a string holding an escaped zero character is not cut
    // short there.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::vector<std::string> stringList(const rapidjson::Value& object, const char* name) {
    std::vector<std::string> out;
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return out;
    if (!it->value.IsArray()) {
        wrongKind(name);
        return out;
    }
    for (const rapidjson::Value& item : it->value.GetArray()) {
        // Later strings move up past a skipped value: ["a", 5, "b"] gives "a", "b".
        if (item.IsString()) out.emplace_back(item.GetString(), item.GetStringLength());
    }
    return out;
}

int indexMember(const rapidjson::Value& object) {
    auto it = object.FindMember("index");
    if (it == object.MemberEnd()) return 0;
    if (!it->value.IsNumber()) {
        wrongKind("index");
        return 0;
    }
    // A fraction is cut toward zero as an integer reading would; out-of-range values are pinned
    // so that the cast stays defined.
    const double value = it->value.GetDouble();
    // Tested before the clamp, which would let a NaN through to the cast.
    if (!std::isfinite(value)) return 0;
    constexpr double kMax = std::numeric_limits<int>::max();
    // 2.9 becomes 2, -2.9 becomes -2 and 3000000000 becomes 2147483647. The lower bound is
    // -2147483647, one above the smallest int.
    return static_cast<int>(std::trunc(std::clamp(value, -kMax, kMax)));
}

}  // namespace

std::optional<std::vector<KyDynamicSlot>> KyDynamicSlot::fromJson(const std::string& json) {
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, json.c_str(), json.size()) || !doc.IsArray()) {
        KyCommon::printLog("dynamic slots: not a JSON array", 5);
        return std::nullopt;
    }
    std::vector<KyDynamicSlot> slots;
    for (const rapidjson::Value& item : doc.GetArray()) {
        KyDynamicSlot slot;
        if (item.IsObject()) {
            slot.imgPath = stringMember(item, "img_path");
            slot.index = indexMember(item);
            slot.keyPrefix = stringMember(item, "d_key_prefix");
            slot.texts = stringList(item, "d_texts");
            slot.imgPaths = stringList(item, "d_img_paths");
        } else {
            KyCommon::printLog("dynamic slots: an element is not an object, read as empty", 4);
        }
        // Also reached for an element that is not an object, whose slot keeps its defaults:
        // [{"index": 1.7}, 5] gives two slots with index 1 and 0.
        slots.push_back(std::move(slot));
    }
    // An empty array ends here too, as an empty list, which callers can tell from the nullopt of a
    // failed parse.
    return slots;
}
