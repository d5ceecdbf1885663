#pragma once
// The declared parameters of a parameter-list effect: one entry per parameter, naming it by index
// or name and saying which member of the effect receives its value, of which kind, clamped to which
// range and whether it is converted by the resolution ratio. The effect declares its entries in
// every constructor (the copy constructor included), so each entry points at a member of the very
// object that owns the table; a table is never copied. After loading, bind() links each entry to
// its parameter and refuses, with one log line, a parameter whose records do not hold what the
// kind reads; a record holding a value that is not a finite number (a number past the float range
// is stored as an infinity) is refused alone, with one log line, and takes the default; a refused
// member keeps its default. load() then writes every bound parameter's
// value for a frame into its member.
//
// Kinds and the parameter types they accept (types as GeneralEffectParam1 lays them out):
//   Float, Bool: a type with at least one float   Vec2: two floats   Vec3: three   Color: four
//   Int, LayerIndex (the list's 1-based index made 0-based): type 5 (truncated) or 10
//   String: type 9
//
// Threading: declared and bound on the loading thread; loaded on the GL thread under the draw lock.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <rapidjson/fwd.h>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class GeneralEffectParam1;

class EffectParamTable {
public:
    enum class Kind { Float, Int, LayerIndex, Bool, Color, Vec2, Vec3, String };

    // A parameter's "param_index", or its "name" when constructed from text.
    struct Key {
        Key(int index)
            : index(index) {}  // NOLINT(google-explicit-constructor): declarations read `declareFloat(2, ...)`
        Key(const char* name) : name(name) {}  // NOLINT(google-explicit-constructor)
        int index = -1;
        std::string name;
    };

    using Member = std::variant<float*, int*, bool*, Color*, Vec2*, Vec3*, std::string*>;

    struct Entry {
        Key key;
        Kind kind;
        Member member;
        float min = -std::numeric_limits<float>::infinity();
        float max = std::numeric_limits<float>::infinity();
        bool scaled = false;
        float* scaledOut = nullptr;
        const GeneralEffectParam1* bound = nullptr;

        // Numbers (each component of a vector) kept in [lo, hi] as loaded, before any scaling.
        Entry& clamp(float lo, float hi);
        // Template pixels to output pixels by the resolution ratio (float and vector kinds). Without
        // out the member itself is converted each time a value is loaded; with out the member keeps
        // template pixels and out receives the converted value on every load, loaded or not, so
        // that a value set by a setter is converted too.
        Entry& byResolution(float* out = nullptr);
    };

    EffectParamTable() = default;
    EffectParamTable(const EffectParamTable&) = delete;
    EffectParamTable& operator=(const EffectParamTable&) = delete;

    // The reference is good until the next declaration.
    Entry& declare(Key key, Kind kind, Member member);

    // Links every entry to the first parameter of its index or name in params; a parameter that
    // does not fit its kind is refused (left unbound) with one log line naming effect and
    // parameter when log is set. A record holding a non-finite number where the kind reads is
    // rewritten in the parameter to the member's default (one log line naming the first such
    // record); a parameter none of whose records is finite is refused. An entry without a
    // parameter stays unbound and its member alone.
    void bind(const std::vector<GeneralEffectParam1*>& params, const std::string& effect, bool log);
    bool bound() const { return mBound; }

    // Writes each bound entry's value at frame into its member, clamped, then scaled by
    // toOutputPixels where declared.
    void load(int64_t frame, const std::function<float(float)>& toOutputPixels) const;

    const std::vector<Entry>& entries() const { return mEntries; }

    // Bare number records (as the per-frame lists under "data" hold), read through the same bounds:
    // each number kept in [lo, hi] and, for whole, truncated toward zero. A list is taken whole or
    // not at all: an element that is not a number refuses it with one log line naming effect and
    // record, and out is left alone.
    static bool boundedNumber(const rapidjson::Value& value, float lo, float hi, bool whole, float& out);
    static bool boundedNumbers(const rapidjson::Value& list, float lo, float hi, bool whole, std::vector<float>& out,
                               const char* effect);

    // One number per frame: value itself when it is a number, else the elements of list (a data
    // file's array; null when there is none), each kept in [lo, hi] and, for whole, truncated. A
    // number past the float range takes fallback, the parameter's default, with one warning naming
    // effect and parameter; an element that is not a number refuses the list with one log line.
    // False, out left alone, when nothing was taken.
    static bool frameNumbers(const rapidjson::Value& value, const rapidjson::Value* list, float lo, float hi,
                             bool whole, float fallback, std::vector<float>& out, const char* effect,
                             const char* parameter);
    // A JSON number that a float cannot hold (a number past the float range, stored as an
    // infinity where it is read as a float): no clamp makes it meaningful, so every reader of
    // effect parameters refuses it and the parameter keeps its default.
    static bool beyondFloat(const rapidjson::Value& value);
    // The same for a number or any element of an array of numbers (a vector or colour value).
    static bool holdsBeyondFloat(const rapidjson::Value& value);
    // The one warning of a load that refused such a value, naming effect, parameter and record.
    static void warnNotFinite(const std::string& effect, const std::string& parameter, long long record);

private:
    std::vector<Entry> mEntries;
    bool mBound = false;
};

}  // namespace Orrin::Core
