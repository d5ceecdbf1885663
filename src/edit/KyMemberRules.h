#pragma once
// The one rule every number of a project document follows: a finite number within the bounds of
// its member. A member out of its bounds refuses the document, naming the object and the member;
// a member the writer always writes but the document leaves out takes its default, and a warning
// names it (the format documents no default). The rules are checked before anything of a
// document is made, so that a refused document leaves the session as it was.
//
// Threading: stateless; any thread.

#include <rapidjson/document.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace KyEdit {

class KyMemberRules {
public:
    struct Rule {
        const char* name;
        double low;
        double high;
        // 0 for a number; n for an array of n numbers, each within the bounds; -1 for a member
        // of another kind (a bool, a string), only looked for when missing.
        int count = 0;
    };

    // Why the members of object break their rules (empty when none do), naming owner; the
    // names of the rules' members the object leaves out are appended to missing.
    static std::string check(const rapidjson::Value& object, std::initializer_list<Rule> rules,
                             const std::string& owner, std::vector<std::string>& missing);
    // The warning for the members missing from owner (none without any).
    static void warnMissing(const std::string& owner, const std::vector<std::string>& missing);
    // Why value is no number from low to high (empty when it is one); member names it.
    static std::string numberProblem(const rapidjson::Value& value, const char* member, double low, double high);
};

}  // namespace KyEdit
