#pragma once
// The host's affine transforms (doubles) and the edit layer's (single precision), one way of
// converting for every handle.

#include "api/KyGeometry.h"
#include "edit/public/KyWYValueTypes.h"

inline KyEdit::KyWYAffine toEditAffine(const KyAffineTransform& t) {
    return KyEdit::KyWYAffine{static_cast<float>(t.a), static_cast<float>(t.b),  static_cast<float>(t.c),
                              static_cast<float>(t.d), static_cast<float>(t.tx), static_cast<float>(t.ty)};
}

inline KyAffineTransform toHostAffine(const KyEdit::KyWYAffine& t) {
    return KyAffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty};
}
