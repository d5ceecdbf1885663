#pragma once
// Conversions between the public value records and the engine's math types. Only the edit layer's
// own sources include this; the public headers stay free of engine types.
//
// Threading: pure functions.

#include "edit/public/KyWYValueTypes.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace KyEdit {

inline Orrin::Core::Vec2 toEngine(const KyWYVec2& v) { return {v.x, v.y}; }
inline Orrin::Core::Vec3 toEngine(const KyWYVec3& v) { return {v.x, v.y, v.z}; }
inline Orrin::Core::Vec4 toEngine(const KyWYVec4& v) { return {v.x, v.y, v.z, v.w}; }
inline Orrin::Core::Color toEngine(const KyWYColor& c) { return {c.r, c.g, c.b, c.a}; }
// The engine constructor takes the coefficients in the public order.
inline Orrin::Core::Affine toEngine(const KyWYAffine& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

inline KyWYVec2 toPublic(const Orrin::Core::Vec2& v) { return {v.x, v.y}; }
inline KyWYVec3 toPublic(const Orrin::Core::Vec3& v) { return {v.x, v.y, v.z}; }
inline KyWYVec4 toPublic(const Orrin::Core::Vec4& v) { return {v.x, v.y, v.z, v.w}; }
inline KyWYColor toPublic(const Orrin::Core::Color& c) { return {c.r, c.g, c.b, c.a}; }
inline KyWYAffine toPublic(const Orrin::Core::Affine& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

}  // namespace KyEdit
