#include "comp/TransformManager.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

using namespace Orrin::Core;

namespace {

Mat4 fromGlm(const glm::mat4& m) {
    Mat4 out(true);
    const float* p = glm::value_ptr(m);
    for (int k = 0; k < 16; ++k) out.elements[k] = p[k];
    return out;
}

void expectMat(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual.elements[k], e[k], tolerance) << "element " << k;
}

// (x, y, z) of a top-left, y-down canvas -> (x - w/2, h/2 - y, -z).
glm::vec4 toGl(glm::vec4 p, float w, float h) { return {p.x - w / 2, h / 2 - p.y, -p.z, p.w}; }

TEST(TransformManagerTest, ConvertsTransformsBetweenCanvasAndGl) {
    struct Case {
        float w, h;
    } sizes[] = {{1280, 720}, {720, 1280}, {0, 0}, {33, 17}};
    for (const Case& s : sizes) {
        glm::mat4 ae = glm::translate(glm::mat4(1.0f), glm::vec3(100, 50, 5));
        ae = glm::rotate(ae, 0.7f, glm::normalize(glm::vec3(0.2f, 0.3f, 1)));
        ae = glm::scale(ae, glm::vec3(2, 0.5f, 1.5f));
        const Mat4 gl = TransformManager::ConvertCoordinateFrom2DTo3D(fromGlm(ae), s.w, s.h);
        // Transforming in canvas space then converting equals converting then transforming in GL.
        for (glm::vec4 p : {glm::vec4(0, 0, 0, 1), glm::vec4(10, 20, 3, 1), glm::vec4(s.w, s.h, -4, 1)}) {
            const glm::vec4 expected = toGl(ae * p, s.w, s.h);
            const glm::vec4 q = toGl(p, s.w, s.h);
            const float* e = gl.elements;
            const glm::vec4 actual(e[0] * q.x + e[4] * q.y + e[8] * q.z + e[12] * q.w,
                                   e[1] * q.x + e[5] * q.y + e[9] * q.z + e[13] * q.w,
                                   e[2] * q.x + e[6] * q.y + e[10] * q.z + e[14] * q.w,
                                   e[3] * q.x + e[7] * q.y + e[11] * q.z + e[15] * q.w);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3f) << s.w << "x" << s.h;
        }
        // And back.
        expectMat(TransformManager::ConvertCoordinateFrom3DTo2D(gl, s.w, s.h), ae, 1e-3f);
    }
}

TEST(TransformManagerTest, PureTranslation) {
    // A canvas translation by (10, 20, 30) is a GL translation by (10, -20, -30).
    const Mat4 gl =
        TransformManager::ConvertCoordinateFrom2DTo3D(fromGlm(glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30))), 640, 480);
    expectMat(gl, glm::translate(glm::mat4(1.0f), glm::vec3(10, -20, -30)), 1e-5f);
    // The identity stays the identity.
    expectMat(TransformManager::ConvertCoordinateFrom3DTo2D(Mat4(true), 640, 480), glm::mat4(1.0f), 0);
}

}  // namespace
