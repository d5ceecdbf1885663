#pragma once
// The edit API's typed value (keyframe values, generic-effect attributes): a number, a string, a
// vector, a colour or an affine transform, over the engine's Variant, with a JSON text form
// {"type": <type code>, "value": ...}. Type codes are the engine's one-bit tags (0 null, 1 bool,
// 2 float, 4 double, 8 int, 16 unsigned, 32 int64, 64 unsigned int64, 128 string, 256/512/1024
// vectors, 4096 colour, 8192 affine). Read back, a number keeps the kind its code names (an
// integer beyond that kind's range becomes int64); a float is written in its own shortest form,
// so that it reads back to the same float.
//
// Threading: a plain value; no synchronisation.

#include <cstdint>
#include <memory>
#include <string>

#include "edit/public/KyWYValueTypes.h"

namespace Orrin::Core {
class Variant;
}

namespace KyEdit {

class KyWYVariant {
public:
    KyWYVariant();
    KyWYVariant(bool value);
    KyWYVariant(int value);
    KyWYVariant(unsigned int value);
    // long and long long are both 64-bit here: int64 (code 32) and unsigned int64 (code 64).
    KyWYVariant(long value);
    KyWYVariant(unsigned long value);
    KyWYVariant(long long value);
    KyWYVariant(unsigned long long value);
    KyWYVariant(float value);
    KyWYVariant(double value);
    // A null pointer gives an empty string.
    KyWYVariant(const char* value);
    KyWYVariant(const std::string& value);
    KyWYVariant(const KyWYVec2& value);
    KyWYVariant(const KyWYVec3& value);
    KyWYVariant(const KyWYVec4& value);
    KyWYVariant(const KyWYColor& value);
    KyWYVariant(const KyWYAffine& value);
    KyWYVariant(const KyWYVariant& other);
    KyWYVariant& operator=(const KyWYVariant& other);
    ~KyWYVariant();

    // Same kind and equal value (within the engine's tolerances); two nulls are unequal.
    bool operator==(const KyWYVariant& other) const;
    bool operator!=(const KyWYVariant& other) const;

    int32_t type() const;
    bool isNull() const;
    bool isBool() const;
    bool isInt() const;
    bool isUInt() const;
    bool isInt64() const;
    bool isUInt64() const;
    bool isFloat() const;
    bool isDouble() const;
    bool isString() const;
    bool isVec2() const;
    bool isVec3() const;
    bool isVec4() const;
    bool isColor() const;
    bool isAffine() const;
    // Bool and every numeric kind.
    bool isNumber() const;
    // The four integer kinds.
    bool isInteger() const;

    // Convert any numeric kind (bool included); other kinds give 0.
    bool getBool() const;
    int32_t getInt() const;
    uint32_t getUInt() const;
    int64_t getInt64() const;
    uint64_t getUInt64() const;
    float getFloat() const;
    double getDouble() const;
    // Each returns its record's default for a value of another kind.
    std::string getString() const;
    KyWYVec2 getVec2() const;
    KyWYVec3 getVec3() const;
    KyWYVec4 getVec4() const;
    KyWYColor getColor() const;
    KyWYAffine getAffine() const;

    // Compact {"type":..,"value":..}.
    std::string toJsonString() const;
    // Replaces the value from such a text; text that is not JSON, not of that form, or whose value
    // does not fit its type code leaves the value unchanged.
    void setFromJsonString(const std::string& text);

    // The engine value, for the edit layer's own code.
    const Orrin::Core::Variant& engineValue() const { return *mValue; }

private:
    std::unique_ptr<Orrin::Core::Variant> mValue;
};

}  // namespace KyEdit
