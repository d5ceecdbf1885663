/*
 * Compares the components of a value with expected numbers through one shared loop, so a failure
 * names the component index. Default tolerances differ by type, and a tolerance of 0 asks for
 * exact equality. The functions are inline so that several test files can include them.
 */
#pragma once
// Component-wise near-equality expectations shared by the math value-type tests.

#include <gtest/gtest.h>

#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace kytest {

// expected must be at least as long as got, since e advances without an end check.
inline void expectComponents(std::initializer_list<float> got, std::initializer_list<float> expected, float tol) {
    auto e = expected.begin();
    int i = 0;
    for (float g : got) EXPECT_NEAR(g, *e++, tol) << "component " << i++;
}

inline void expectVec(const Orrin::Core::Vec2& v, float x, float y, float tol = 1e-5f) {
    expectComponents({v.x, v.y}, {x, y}, tol);
}
inline void expectVec(const Orrin::Core::Vec3& v, float x, float y, float z, float tol = 1e-5f) {
    expectComponents({v.x, v.y, v.z}, {x, y, z}, tol);
}
inline void expectVec(const Orrin::Core::Vec4& v, float x, float y, float z, float w, float tol = 1e-5f) {
    expectComponents({v.x, v.y, v.z, v.w}, {x, y, z, w}, tol);
}
inline void expectQuat(const Orrin::Core::Quaternion& q, float x, float y, float z, float w, float tol = 1e-6f) {
    expectComponents({q.x, q.y, q.z, q.w}, {x, y, z, w}, tol);
}
// The looser default lets tables write 136 / 255 as 0.5333.
inline void expectColor(const Orrin::Core::Color& c, float r, float g, float b, float a, float tol = 1e-4f) {
    expectComponents({c.r, c.g, c.b, c.a}, {r, g, b, a}, tol);
}

}  // namespace kytest
