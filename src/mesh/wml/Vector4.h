/*
 * Adds named access to the four components, plus the zero and axis constants, on top of Vector<4>,
 * which holds the storage in mTuple.
 */
#pragma once
// Four-component vector of the mesh solvers (x, y, z, w): a plain value.

#include "mesh/wml/Vector.h"

namespace Orrin::Core::Wml {

class Vector4 : public Vector<4> {
public:
    Vector4() = default;
    constexpr Vector4(float x, float y, float z, float w) : Vector<4>() {
        mTuple[0] = x;
        mTuple[1] = y;
        mTuple[2] = z;
        mTuple[3] = w;
    }
    // Not explicit, so a plain Vector<4> converts wherever a Vector4 is expected.
    Vector4(const Vector<4>& v) : Vector<4>(v) {}
    Vector4& operator=(const Vector<4>& v) {
        Vector<4>::operator=(v);
        return *this;
    }

    float X() const { return mTuple[0]; }
    float& X() { return mTuple[0]; }
    float Y() const { return mTuple[1]; }
    float& Y() { return mTuple[1]; }
    float Z() const { return mTuple[2]; }
    float& Z() { return mTuple[2]; }
    float W() const { return mTuple[3]; }
    float& W() { return mTuple[3]; }

    static const Vector4 ZERO;
    static const Vector4 UNIT_X;
    static const Vector4 UNIT_Y;
    static const Vector4 UNIT_Z;
    static const Vector4 UNIT_W;
};

// The constants are defined after the class because its type is incomplete inside its own body;
// inline lets every file that includes the header share one definition.
inline constexpr Vector4 Vector4::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UNIT_X{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UNIT_Y{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UNIT_Z{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Vector4 Vector4::UNIT_W{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace Orrin::Core::Wml
