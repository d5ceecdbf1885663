#pragma once
// One typed value: a number, a string or a geometry or colour value. The type tag is a bit flag so
// groups of types can be tested with a mask. A getter asked for a type the variant does not hold
// logs the failed condition and returns that type's default value; it never reads the wrong member.

#include <cstdint>
#include <string>

#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

enum VariantType : int32_t {
    kVariantNull = 0,
    kVariantBool = 1,
    kVariantFloat = 2,
    kVariantDouble = 4,
    kVariantInt = 8,
    kVariantUInt = 16,
    kVariantInt64 = 32,
    kVariantUInt64 = 64,
    kVariantString = 128,
    kVariantVec2 = 256,
    kVariantVec3 = 512,
    kVariantVec4 = 1024,
    kVariantQuaternion = 2048,
    kVariantColor = 4096,
    kVariantAffine = 8192,
};

// Bool to unsigned 64-bit: every numeric tag.
constexpr int32_t kVariantNumberMask = 0x7f;
// The integer tags (bool is not one).
constexpr int32_t kVariantIntegerMask = 0x78;

class Variant {
public:
    Variant() = default;
    Variant(bool v) : mType(kVariantBool) { value.b = v; }
    Variant(int32_t v) : mType(kVariantInt) { value.i = v; }
    Variant(uint32_t v) : mType(kVariantUInt) { value.u = v; }
    Variant(int64_t v) : mType(kVariantInt64) { value.i64 = v; }
    Variant(uint64_t v) : mType(kVariantUInt64) { value.u64 = v; }
    Variant(float v) : mType(kVariantFloat) { value.f = v; }
    Variant(double v) : mType(kVariantDouble) { value.d = v; }
    // A null pointer gives an empty string.
    Variant(const char* v) : text(v != nullptr ? v : ""), mType(kVariantString) {}
    Variant(const std::string& v) : text(v), mType(kVariantString) {}
    Variant(const Vec2& v) : mType(kVariantVec2) { value.vec2 = v; }
    Variant(const Vec3& v) : mType(kVariantVec3) { value.vec3 = v; }
    Variant(const Vec4& v) : mType(kVariantVec4) { value.vec4 = v; }
    Variant(const Quaternion& v) : mType(kVariantQuaternion) { value.quaternion = v; }
    Variant(const Color& v) : mType(kVariantColor) { value.color = v; }
    Variant(const Affine& v) : mType(kVariantAffine) { value.affine = v; }

    int32_t type() const { return mType; }
    bool isNull() const { return mType == kVariantNull; }
    bool isBool() const { return mType == kVariantBool; }
    bool isInt() const { return mType == kVariantInt; }
    bool isUInt() const { return mType == kVariantUInt; }
    bool isInt64() const { return mType == kVariantInt64; }
    bool isUInt64() const { return mType == kVariantUInt64; }
    bool isFloat() const { return mType == kVariantFloat; }
    bool isDouble() const { return mType == kVariantDouble; }
    bool isString() const { return mType == kVariantString; }
    bool isVec2() const { return mType == kVariantVec2; }
    bool isVec3() const { return mType == kVariantVec3; }
    bool isVec4() const { return mType == kVariantVec4; }
    bool isQuaternion() const { return mType == kVariantQuaternion; }
    bool isColor() const { return mType == kVariantColor; }
    bool isAffine() const { return mType == kVariantAffine; }
    bool isNumber() const { return (mType & kVariantNumberMask) != 0; }
    bool isInteger() const { return (mType & kVariantIntegerMask) != 0; }

    // Numeric getters convert any numeric tag; a floating value is truncated toward zero and
    // saturated to the target's range (NaN gives 0). A non-numeric variant gives 0.
    bool getBool() const { return getInt() != 0; }
    int32_t getInt() const;
    uint32_t getUInt() const;
    int64_t getInt64() const;
    uint64_t getUInt64() const;
    float getFloat() const;
    double getDouble() const;
    // Each of these returns the type's default value for a variant of another type.
    std::string getString() const;
    Vec2 getVec2() const;
    Vec3 getVec3() const;
    Vec4 getVec4() const;
    Quaternion getQuaternion() const;
    Color getColor() const;
    Affine getAffine() const;

    // False for different tags and for two null variants.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    template <typename T>
    T numberAs() const;
    bool require(int32_t tag, const char* condition) const;

    union Value {
        Value() : u64(0) {}
        bool b;
        float f;
        double d;
        int32_t i;
        uint32_t u;
        int64_t i64;
        uint64_t u64;
        Vec2 vec2;
        Vec3 vec3;
        Vec4 vec4;
        Quaternion quaternion;
        Color color;
        Affine affine;
    } value;
    std::string text;
    int32_t mType = kVariantNull;
};

}  // namespace Orrin::Core
