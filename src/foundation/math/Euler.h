#pragma once
// Euler angles in radians with a rotation order; order XYZ means R = Rx(x) * Ry(y) * Rz(z)
// (the rightmost factor acts on a column vector first).

#include <cstdint>

namespace Orrin::Core {

class Mat4;
class Quaternion;

class Euler {
public:
    enum RotationOrder : int32_t {
        Keep = 0,  // argument only: keep the current order
        XYZ = 1,
        YZX = 2,
        ZXY = 3,
        XZY = 4,
        YXZ = 5,
        ZYX = 6,
    };

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    RotationOrder order = XYZ;

    Euler() = default;
    Euler(float x, float y, float z, RotationOrder order) : x(x), y(y), z(z), order(order) {}

    // Order Keep leaves the current order.
    Euler& set(float nx, float ny, float nz, RotationOrder newOrder);
    Euler& setWithMat4(const Mat4& m, RotationOrder newOrder);
    Euler& setWithQuaternion(const Quaternion& q, RotationOrder newOrder);
    bool operator==(const Euler& e) const;
    bool operator!=(const Euler& e) const { return !(*this == e); }
};

}  // namespace Orrin::Core
