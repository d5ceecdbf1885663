/*
 * Reads values back out of the tagged union and compares them. Each getter first passes its tag or
 * mask to require(), which logs a mismatch, so the union member read is the one the tag names. The
 * numeric getters share numberAs(), which switches on the stored type and sends floating values
 * through floatingTo() when converting.
 */
#include "foundation/math/Variant.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {
// Truncates toward zero, saturating to T's range; NaN gives 0.
template <typename T>
T floatingTo(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // NaN must go first: it fails both range comparisons below, and casting it to an integer
        // is undefined.
        if (std::isnan(v)) return 0;
        // Both limits are powers of two (or zero), so they are exact as doubles.
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        // One past the maximum is used because the 64-bit maxima have no exact double. For int32_t
        // this is 2147483648, so 2147483647.5 still truncates to 2147483647.
        const double hiExclusive = std::ldexp(1.0, std::numeric_limits<T>::digits);
        if (v <= lo) return std::numeric_limits<T>::min();
        if (v >= hiExclusive) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}
}  // namespace

// tag may be one type or a mask of several, and any shared bit passes. A null variant has no bits
// set and so fails every check.
bool Variant::require(int32_t tag, const char* condition) const {
    if ((mType & tag) != 0) return true;
    WYLogWarn("Variant: %s failed (type %d), returning the default value", condition, mType);
    return false;
}

// Defined here because the getters below are what instantiate it, one for each target type.
template <typename T>
T Variant::numberAs() const {
    if (!require(kVariantNumberMask, "isNumber()")) return T();
    switch (mType) {
        case kVariantBool:
            return static_cast<T>(value.b ? 1 : 0);
        case kVariantFloat:
            return floatingTo<T>(value.f);
        case kVariantDouble:
            return floatingTo<T>(value.d);
        case kVariantInt:
            // Integer sources are cast without saturation, unlike floating ones: -1 read as
            // uint32_t becomes 4294967295.
            return static_cast<T>(value.i);
        case kVariantUInt:
            return static_cast<T>(value.u);
        case kVariantInt64:
            return static_cast<T>(value.i64);
        case kVariantUInt64:
            return static_cast<T>(value.u64);
        default:
            return T();
    }
}

int32_t Variant::getInt() const { return numberAs<int32_t>(); }
uint32_t Variant::getUInt() const { return numberAs<uint32_t>(); }
int64_t Variant::getInt64() const { return numberAs<int64_t>(); }
uint64_t Variant::getUInt64() const { return numberAs<uint64_t>(); }
float Variant::getFloat() const { return numberAs<float>(); }
double Variant::getDouble() const { return numberAs<double>(); }

// Strings live in text, beside the union, because std::string needs its own construction and
// destruction. The caller gets a copy.
std::string Variant::getString() const {
    return require(kVariantString, "mType & kVariantString") ? text : std::string();
}

Vec2 Variant::getVec2() const { return require(kVariantVec2, "mType & kVariantVec2") ? value.vec2 : Vec2(); }

Vec3 Variant::getVec3() const { return require(kVariantVec3, "mType & kVariantVec3") ? value.vec3 : Vec3(); }

Vec4 Variant::getVec4() const { return require(kVariantVec4, "mType & kVariantVec4") ? value.vec4 : Vec4(); }

Quaternion Variant::getQuaternion() const {
    return require(kVariantQuaternion, "mType & kVariantQuaternion") ? value.quaternion : Quaternion();
}

Color Variant::getColor() const { return require(kVariantColor, "mType & kVariantColor") ? value.color : Color(); }

Affine Variant::getAffine() const {
    return require(kVariantAffine, "mType & kVariantAffine") ? value.affine : Affine(true);
}

// Tags must match before any member is compared, so int 1 and float 1 are unequal.
bool Variant::operator==(const Variant& other) const {
    if (mType != other.mType) return false;
    switch (mType) {
        case kVariantBool:
            return value.b == other.value.b;
        case kVariantFloat:
            // The tolerance is absolute. From 16 upwards neighbouring floats lie further apart
            // than 1e-6, so the test becomes exact there; for doubles below, that happens from 8.
            // Two equal infinities compare unequal, as their difference is NaN.
            return std::fabs(value.f - other.value.f) <= 1e-6f;
        case kVariantDouble:
            return std::fabs(value.d - other.value.d) <= 1e-15;
        case kVariantInt:
            return value.i == other.value.i;
        case kVariantUInt:
            return value.u == other.value.u;
        case kVariantInt64:
            return value.i64 == other.value.i64;
        case kVariantUInt64:
            return value.u64 == other.value.u64;
        case kVariantString:
            return text == other.text;
        case kVariantVec2:
            return value.vec2 == other.value.vec2;
        case kVariantVec3:
            return value.vec3 == other.value.vec3;
        case kVariantVec4:
            return value.vec4 == other.value.vec4;
        case kVariantQuaternion:
            return value.quaternion == other.value.quaternion;
        case kVariantColor:
            return value.color == other.value.color;
        case kVariantAffine:
            return value.affine == other.value.affine;
        default:
            return false;  // null (and any unknown tag) equals nothing
    }
}

}  // namespace Orrin::Core
