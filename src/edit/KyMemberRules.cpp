/*
 * Bounds the numbers of JSON objects and words the refusals and warnings. The check walks the
 * rules in order, passes each matching number or array element to the bounds test, and returns the
 * first problem as text, empty meaning accepted. Names left out are only collected, for a separate
 * warning.
 */
#include "edit/KyMemberRules.h"

#include <cmath>
#include <cstdio>

#include "foundation/CoreLog.h"
#include "template/JsonUtil.h"

namespace KyEdit {

namespace {
std::string boundText(double v) {
    char text[32];
    // Fifteen digits keep decimal bounds readable: 0.01 prints as 0.01, without binary rounding
    // digits.
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}
}  // namespace

std::string KyMemberRules::numberProblem(const rapidjson::Value& value, const char* member, double low, double high) {
    if (value.IsNumber() && std::isfinite(value.GetDouble()) && value.GetDouble() >= low && value.GetDouble() <= high) {
        return {};
    }
    // A value of another kind is the loader's to warn about (and skip); only a number is bounded.
    if (!value.IsNumber()) return {};
    return "the member \"" + std::string(member) + "\" is " + Orrin::Core::JsonUtil::shortText(value) +
           ": out of range, a number from " + boundText(low) + " to " + boundText(high) + " is needed";
}

std::string KyMemberRules::check(const rapidjson::Value& object, std::initializer_list<Rule> rules,
                                 const std::string& owner, std::vector<std::string>& missing) {
    // A non-object passes, with nothing added to missing.
    if (!object.IsObject()) return {};
    for (const Rule& rule : rules) {
        bool found = false;
        for (const auto& m : object.GetObject()) {
            // The loop goes on after a match, so a repeated member is checked at every occurrence:
            // with bounds 0 to 100, a 5 followed by a 500 is refused.
            if (m.name != rule.name) continue;
            found = true;
            std::string why;
            if (rule.count == 0) {
                why = numberProblem(m.value, rule.name, rule.low, rule.high);
            } else if (rule.count > 0 && m.value.IsArray()) {
                for (const rapidjson::Value& element : m.value.GetArray()) {
                    if (why.empty()) why = numberProblem(element, rule.name, rule.low, rule.high);
                }
            }
            // Rules after this one stay unchecked, so missing may be incomplete on a refusal.
            if (!why.empty()) return owner + ": " + why;
        }
        if (!found) missing.emplace_back(rule.name);
    }
    return {};
}

void KyMemberRules::warnMissing(const std::string& owner, const std::vector<std::string>& missing) {
    if (missing.empty()) return;
    std::string names;
    // Missing w and h give "w", "h", each quoted.
    for (const std::string& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    WYLogWarn("%s: the member%s %s %s missing; %s default%s taken", owner.c_str(), missing.size() > 1 ? "s" : "",
              names.c_str(), missing.size() > 1 ? "are" : "is", missing.size() > 1 ? "their" : "its",
              missing.size() > 1 ? "s are" : " is");
}

}  // namespace KyEdit
