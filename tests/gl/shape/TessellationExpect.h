#pragma once
// Expectations on tessellation vertices shared by the fill and stroke cache tests.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/math/Rect.h"
#include "gl/shape/ShapeBufferVertex.h"

namespace kytest {

// A vertex as the tessellation writes it: position and (u, v); z is 0 and w 1.
struct XYUV {
    float x, y, u, v;
};

inline void expectVertices(const std::vector<Orrin::Core::ShapeBufferVertex>& all, int first,
                           const std::vector<XYUV>& expected, const char* what) {
    ASSERT_LE(first + static_cast<int>(expected.size()), static_cast<int>(all.size())) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Orrin::Core::ShapeBufferVertex& v = all[static_cast<size_t>(first) + i];
        EXPECT_NEAR(v.x, expected[i].x, 1e-5f) << what << " vertex " << i;
        EXPECT_NEAR(v.y, expected[i].y, 1e-5f) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(v.u, expected[i].u) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(v.v, expected[i].v) << what << " vertex " << i;
        EXPECT_EQ(v.z, 0.0f) << what << " vertex " << i;
        EXPECT_EQ(v.w, 1.0f) << what << " vertex " << i;
    }
}

inline void expectRect(const Orrin::Core::Rect& r, float left, float top, float width, float height) {
    EXPECT_NEAR(r.x, left, 1e-5f);
    EXPECT_NEAR(r.y, top, 1e-5f);
    EXPECT_NEAR(r.width, width, 1e-5f);
    EXPECT_NEAR(r.height, height, 1e-5f);
}

}  // namespace kytest
