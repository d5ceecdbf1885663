#pragma once
// The public value records of the edit API: plain structures of floats without behaviour. The
// affine record keeps the public element order a, b, c, d, tx, ty with
// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the engine's Affine stores its elements row by row).
//
// Threading: plain values; no synchronisation.

namespace KyEdit {

struct KyWYVec2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct KyWYVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct KyWYVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Components in 0..1.
struct KyWYColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Identity by default.
struct KyWYAffine {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

}  // namespace KyEdit
