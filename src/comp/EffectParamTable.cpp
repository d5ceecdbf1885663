/*
 * Ties an effect's member variables to a template's parameters and fills them frame by frame.
 * declare() records a pointer to each member, bind() looks up a parameter for each key and checks
 * that its records suit the kind, and load() reads the bound ones, clamps them and turns lengths
 * into output pixels. The order matters: bind() takes fallback values from the members themselves,
 * so it has to run before the first load(). The static functions at the end bound numbers taken
 * straight from JSON.
 */
#include "comp/EffectParamTable.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "comp/GeneralEffectParam1.h"
#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// What a kind needs of a parameter's type, as the log line words it; empty when the type fits.
std::string missingFor(EffectParamTable::Kind kind, int32_t type) {
    using Kind = EffectParamTable::Kind;
    // Counts are minimums, so a Vec2 accepts a record of four numbers. The integer kinds go by the
    // type code instead, so a float record is refused for them however many numbers it has.
    const int floats = GeneralEffectParam1::floatsOfType(type);
    switch (kind) {
        case Kind::Float:
        case Kind::Bool:
            return floats >= 1 ? "" : "records of 1 number";
        case Kind::Vec2:
            return floats >= 2 ? "" : "records of 2 numbers";
        case Kind::Vec3:
            return floats >= 3 ? "" : "records of 3 numbers";
        case Kind::Color:
            return floats >= 4 ? "" : "records of 4 numbers";
        case Kind::Int:
        case Kind::LayerIndex:
            return type == 5 || type == 10 ? "" : "integer records";
        case Kind::String:
            return type == 9 ? "" : "text records";
    }
    return "records of its kind";
}

// Floats of a record a kind reads: a float stream's leading ones, an integer read from a float.
int floatsRead(EffectParamTable::Kind kind) {
    using Kind = EffectParamTable::Kind;
    // bind() passes this count to the search for non-finite records, so it has to match what
    // load() reads for the kind. There is no default case, which lets a compiler warn about a kind
    // added without a count.
    switch (kind) {
        case Kind::Float:
        case Kind::Bool:
        case Kind::Int:
        case Kind::LayerIndex:
            return 1;
        case Kind::Vec2:
            return 2;
        case Kind::Vec3:
            return 3;
        case Kind::Color:
            return 4;
        case Kind::String:
            return 0;
    }
    return 0;
}

float bounded(float value, const EffectParamTable::Entry& entry) { return std::clamp(value, entry.min, entry.max); }

// A parameter's key as the log lines name it: its index, or its name in quotes.
std::string keyText(const EffectParamTable::Key& key) {
    return key.name.empty() ? std::to_string(key.index) : "\"" + key.name + "\"";
}

// The member's value as the floats of a record that load() reads back into the same value: read
// before anything is loaded into it, this is the effect's default.
std::vector<float> defaultFloats(const EffectParamTable::Entry& entry) {
    return std::visit(
        [&entry](auto* member) -> std::vector<float> {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, float>) {
                return {*member};
            } else if constexpr (std::is_same_v<T, bool>) {
                return {*member ? 1.0f : 0.0f};
            } else if constexpr (std::is_same_v<T, int>) {
                // load() makes a list index 0-based by taking 1 away.
                return {static_cast<float>(*member) + (entry.kind == EffectParamTable::Kind::LayerIndex ? 1.0f : 0.0f)};
            } else if constexpr (std::is_same_v<T, Vec2>) {
                return {member->x, member->y};
            } else if constexpr (std::is_same_v<T, Vec3>) {
                return {member->x, member->y, member->z};
            } else if constexpr (std::is_same_v<T, Color>) {
                return {member->r, member->g, member->b, member->a};
            } else {
                return {};
            }
        },
        entry.member);
}

}  // namespace

EffectParamTable::Entry& EffectParamTable::Entry::clamp(float lo, float hi) {
    // std::clamp requires that lo is not above hi. The bounds are in the template's units, because
    // load() clamps before it converts to output pixels.
    min = lo;
    max = hi;
    return *this;
}

EffectParamTable::Entry& EffectParamTable::Entry::byResolution(float* out) {
    // Without out, load() converts the member in place. With out, a float member keeps its
    // template value and the converted one goes to out; Vec2 and Vec3 members are converted in
    // place either way.
    scaled = true;
    scaledOut = out;
    return *this;
}

EffectParamTable::Entry& EffectParamTable::declare(Key key, Kind kind, Member member) {
    // The entry keeps a raw pointer through which load() writes, so the member must outlive the
    // table. mBound drops because no parameter has been looked up for the new entry yet.
    mEntries.push_back(Entry{std::move(key), kind, member});
    mBound = false;
    return mEntries.back();
}

void EffectParamTable::bind(const std::vector<GeneralEffectParam1*>& params, const std::string& effect, bool log) {
    for (Entry& entry : mEntries) {
        // Cleared first so that a repeated bind() never leaves an entry pointing at a parameter of
        // an earlier list.
        entry.bound = nullptr;
        const auto it = std::find_if(params.begin(), params.end(), [&entry](const GeneralEffectParam1* p) {
            return entry.key.name.empty() ? p->paramIndex() == entry.key.index : p->name() == entry.key.name;
        });
        // An absent parameter is no error: the entry stays unbound and its member keeps its value.
        // When several parameters match a key, the first in the list wins.
        if (it == params.end()) continue;
        GeneralEffectParam1* param = *it;
        std::string missing = missingFor(entry.kind, param->type());
        if (missing.empty() && !param->recordsComplete()) missing = "complete records";
        // A value past the float range was stored as an infinity: clamping it would put the
        // parameter at the far end of its range (a warp to the edge, a displacement off the
        // picture), so that record takes the member's default instead, as a data file's keyframe
        // does; the frames around it keep their values. A parameter with no finite record at all
        // is refused and the member keeps its default.
        const std::vector<size_t> nonFinite =
            missing.empty() ? param->nonFiniteRecords(floatsRead(entry.kind)) : std::vector<size_t>();
        if (missing.empty() && nonFinite.size() < param->values().size()) {
            if (!nonFinite.empty()) {
                // One fallback serves all the bad records of this parameter. After a load() the
                // member would hold some frame's value rather than the default.
                const std::vector<float> fallback = defaultFloats(entry);
                for (size_t record : nonFinite) param->putRecordFloats(record, fallback);
                if (log) warnNotFinite(effect, keyText(entry.key), static_cast<long long>(nonFinite.front()));
            }
            // The table keeps this pointer without owning it, so the parameters must live as long
            // as load() may be called.
            entry.bound = param;
            continue;
        }
        // log silences only the warnings; the same parameters are refused and the same records
        // replaced without it.
        if (!log) continue;
        const std::string which = keyText(entry.key);
        if (!missing.empty()) {
            WYLogWarn("%s: parameter %s needs %s (type %d); it is refused", effect.c_str(), which.c_str(),
                      missing.c_str(), static_cast<int>(param->type()));
        } else {
            warnNotFinite(effect, which, static_cast<long long>(nonFinite.front()));
        }
    }
    mBound = true;
}

void EffectParamTable::load(int64_t frame, const std::function<float(float)>& toOutputPixels) const {
    for (const Entry& entry : mEntries) {
        const GeneralEffectParam1* p = entry.bound;
        std::visit(
            [&](auto* member) {
                using T = std::remove_pointer_t<decltype(member)>;
                if constexpr (std::is_same_v<T, float>) {
                    if (p != nullptr) {
                        GeneralEffectParam1::LoadParamValueForFrame(p, frame, *member, false);
                        *member = bounded(*member, entry);
                        // Clamped first, then converted: with bounds 0 to 100 and a conversion
                        // that halves, 250 becomes 100 and then 50. The conversion stays inside
                        // the bound case because only a fresh read restores the template value; an
                        // unbound member would be halved again on every load().
                        if (entry.scaled && entry.scaledOut == nullptr) *member = toOutputPixels(*member);
                    }
                    // Runs for an unbound parameter too, so the output follows the resolution even
                    // when the member holds its default. Repeating it is harmless, since the
                    // member itself is not changed.
                    if (entry.scaledOut != nullptr) *entry.scaledOut = toOutputPixels(*member);
                } else if constexpr (std::is_same_v<T, int>) {
                    if (p == nullptr) return;
                    // For a LayerIndex the bounds apply after 1 is taken away, so they are
                    // 0-based: a template's 1 is clamped as 0.
                    GeneralEffectParam1::LoadParamValueForFrame(p, frame, *member, entry.kind == Kind::LayerIndex);
                    // Clamped in double: float bounds past the int range hold every int.
                    *member = static_cast<int>(std::clamp(static_cast<double>(*member), static_cast<double>(entry.min),
                                                          static_cast<double>(entry.max)));
                } else if constexpr (std::is_same_v<T, Vec2> || std::is_same_v<T, Vec3>) {
                    if (p == nullptr) return;
                    GeneralEffectParam1::LoadParamValueForFrame(p, frame, *member);
                    float* components[] = {&member->x, &member->y, nullptr};
                    if constexpr (std::is_same_v<T, Vec3>) components[2] = &member->z;
                    // Every component shares the entry's one pair of bounds. The null third slot
                    // stands for the z that a Vec2 lacks.
                    for (float* c : components) {
                        if (c == nullptr) continue;
                        *c = bounded(*c, entry);
                        if (entry.scaled) *c = toOutputPixels(*c);
                    }
                } else {
                    // The remaining member types are read as they are; bounds and scaling set on
                    // their entries have no effect.
                    if (p != nullptr) GeneralEffectParam1::LoadParamValueForFrame(p, frame, *member);
                }
            },
            entry.member);
    }
}

bool EffectParamTable::beyondFloat(const rapidjson::Value& value) {
    // Written as a negated comparison so that NaN, which fails every comparison, counts as beyond
    // too. 1e39 is finite as a double but past the largest float, about 3.4e38.
    return value.IsNumber() &&
           !(std::fabs(value.GetDouble()) <= static_cast<double>(std::numeric_limits<float>::max()));
}

bool EffectParamTable::holdsBeyondFloat(const rapidjson::Value& value) {
    // Looks one level deep: an array nested in the list is not a number and so does not count.
    if (!value.IsArray()) return beyondFloat(value);
    return std::any_of(value.Begin(), value.End(), [](const rapidjson::Value& v) { return beyondFloat(v); });
}

void EffectParamTable::warnNotFinite(const std::string& effect, const std::string& parameter, long long record) {
    WYLogWarn(
        "%s: parameter %s holds a value that is not a finite number (record %lld); it is refused and keeps its "
        "default",
        effect.c_str(), parameter.c_str(), record);
}

bool EffectParamTable::frameNumbers(const rapidjson::Value& value, const rapidjson::Value* list, float lo, float hi,
                                    bool whole, float fallback, std::vector<float>& out, const char* effect,
                                    const char* parameter) {
    // A number in value wins over list and is treated as a list of one record.
    if (!value.IsNumber() && (list == nullptr || !list->IsArray())) return false;
    const rapidjson::SizeType count = value.IsNumber() ? 1 : list->Size();
    std::vector<float> numbers;
    numbers.reserve(count);
    long long refused = -1;
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const rapidjson::Value& number = value.IsNumber() ? value : (*list)[i];
        float taken = fallback;
        // Tested before bounding, which would turn such a number into hi. With bounds 0 to 10 and
        // fallback 5, the list 1, 1e39, 3 gives 1, 5, 3 and one warning naming record 1. The
        // fallback is used as given, without bounding.
        if (beyondFloat(number)) {
            if (refused < 0) refused = i;
        } else if (!boundedNumber(number, lo, hi, whole, taken)) {
            WYLogWarn("%s: record %u of \"%s\" is not a number; the list is refused", effect, i, parameter);
            return false;
        }
        numbers.push_back(taken);
    }
    if (refused >= 0) warnNotFinite(effect, std::string("\"") + parameter + "\"", refused);
    // Appended only once every record has passed, so a refused list leaves out as it was.
    out.insert(out.end(), numbers.begin(), numbers.end());
    return true;
}

bool EffectParamTable::boundedNumber(const rapidjson::Value& value, float lo, float hi, bool whole, float& out) {
    if (!value.IsNumber()) return false;
    // Bounded in double first: a number past the float range must not become infinity.
    const double number = std::clamp(value.GetDouble(), static_cast<double>(lo), static_cast<double>(hi));
    // Truncation goes toward zero: 2.7 becomes 2 and -2.7 becomes -2.
    out = static_cast<float>(whole ? std::trunc(number) : number);
    return true;
}

bool EffectParamTable::boundedNumbers(const rapidjson::Value& list, float lo, float hi, bool whole,
                                      std::vector<float>& out, const char* effect) {
    if (!list.IsArray()) return false;
    std::vector<float> values(list.Size());
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        // There is no fallback here: with hi at 100, a record of 1e39 becomes 100, and only a
        // record that is not a number refuses the list. The values are gathered apart so that a
        // refusal adds nothing to out.
        if (!boundedNumber(list[i], lo, hi, whole, values[i])) {
            WYLogWarn("%s: record %u of \"data\" is not a number; the list is refused", effect, i);
            return false;
        }
    }
    out.insert(out.end(), values.begin(), values.end());
    return true;
}

}  // namespace Orrin::Core
