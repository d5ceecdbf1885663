/*
 * Checks how transform records become values and matrices. The first tests convert matrices
 * between the canvas and GL coordinate systems; the others fill a TransformManager from JSON or by
 * setting single frames, query it by frame and compare the result with GLM or with plain numbers.
 * Frames without a record of their own are interpolated between neighbours or held at the ends.
 */
#include "comp/TransformManager.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <string>
#include <utility>

using namespace Orrin::Core;

namespace {

// Both types store their elements column by column, so a straight copy is enough and a transpose
// would be wrong.
Mat4 fromGlm(const glm::mat4& m) {
    Mat4 out(true);
    const float* p = glm::value_ptr(m);
    for (int k = 0; k < 16; ++k) out.elements[k] = p[k];
    return out;
}

// A tolerance of 0 is allowed and asks for exact equality, because EXPECT_NEAR accepts a
// difference equal to its bound.
void expectMat(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual.elements[k], e[k], tolerance) << "element " << k;
}

// (x, y, z) of a top-left, y-down canvas -> (x - w/2, h/2 - y, -z).
glm::vec4 toGl(glm::vec4 p, float w, float h) { return {p.x - w / 2, h / 2 - p.y, -p.z, p.w}; }

TEST(TransformManagerTest, ConvertsTransformsBetweenCanvasAndGl) {
    // The sizes include 0 by 0, where the centring vanishes and just the axis flips remain, and
    // odd numbers, whose halves 16.5 and 8.5 would expose integer division.
    struct Case {
        float w, h;
    } sizes[] = {{1280, 720}, {720, 1280}, {0, 0}, {33, 17}};
    for (const Case& s : sizes) {
        glm::mat4 ae = glm::translate(glm::mat4(1.0f), glm::vec3(100, 50, 5));
        // A tilted axis with unequal scales fills the whole 3 by 3 part, so a missing sign change
        // in a row or column becomes visible.
        ae = glm::rotate(ae, 0.7f, glm::normalize(glm::vec3(0.2f, 0.3f, 1)));
        ae = glm::scale(ae, glm::vec3(2, 0.5f, 1.5f));
        const Mat4 gl = Mat4::ConvertCoordinateFrom2DTo3D(fromGlm(ae), s.w, s.h);
        // Transforming in canvas space then converting equals converting then transforming in GL.
        for (glm::vec4 p : {glm::vec4(0, 0, 0, 1), glm::vec4(10, 20, 3, 1), glm::vec4(s.w, s.h, -4, 1)}) {
            const glm::vec4 expected = toGl(ae * p, s.w, s.h);
            const glm::vec4 q = toGl(p, s.w, s.h);
            const float* e = gl.elements;
            // The product is written out, with column c and row r at e[4c + r], so that w is
            // carried along and the matrix's bottom row is checked too.
            const glm::vec4 actual(e[0] * q.x + e[4] * q.y + e[8] * q.z + e[12] * q.w,
                                   e[1] * q.x + e[5] * q.y + e[9] * q.z + e[13] * q.w,
                                   e[2] * q.x + e[6] * q.y + e[10] * q.z + e[14] * q.w,
                                   e[3] * q.x + e[7] * q.y + e[11] * q.z + e[15] * q.w);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3f) << s.w << "x" << s.h;
        }
        // And back.
        expectMat(Mat4::ConvertCoordinateFrom3DTo2D(gl, s.w, s.h), ae, 1e-3f);
    }
}

TEST(TransformManagerTest, PureTranslation) {
    // A canvas translation by (10, 20, 30) is a GL translation by (10, -20, -30).
    const Mat4 gl =
        Mat4::ConvertCoordinateFrom2DTo3D(fromGlm(glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30))), 640, 480);
    // The size does not appear in the result because the centring shift is applied and undone
    // around a pure translation; just the signs of y and z change.
    expectMat(gl, glm::translate(glm::mat4(1.0f), glm::vec3(10, -20, -30)), 1e-5f);
    // The identity stays the identity.
    expectMat(Mat4::ConvertCoordinateFrom3DTo2D(Mat4(true), 640, 480), glm::mat4(1.0f), 0);
}

}  // namespace

namespace {

using Orrin::Core::TransformManager;

rapidjson::Document parseRecords(const char* text) {
    rapidjson::Document d;
    d.Parse(text);
    return d;
}

// Each component has to differ by less than the tolerance on its own; the distance between the
// points is not used.
bool near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

TEST(TransformRecordsTest, LookupHoldsTheEndsAndShiftsByTheStartIndex) {
    TransformManager tm;
    tm.load(parseRecords(R"({"p": [3, 4], "t": 50})"));
    // A single object instead of an array describes a constant, so negative and very late frames
    // give the same values. The opacity comes back as the 50 that was written, without scaling.
    for (int64_t f : {-7, 0, 3, 1000}) {
        EXPECT_TRUE(near(tm.position(f), Vec3(3, 4, 0))) << f;
        EXPECT_FLOAT_EQ(tm.alpha(f), 50.0f);
    }
    tm.load(parseRecords(R"([{"p": [0, 0]}, {"p": [1, 0]}, {"p": [2, 0]}])"));
    // An array holds one record per frame from 0 on. Frame 5 lies past the last record and -1
    // before the first, so the end values 2 and 0 are held.
    EXPECT_FLOAT_EQ(tm.position(5).x, 2.0f);
    EXPECT_FLOAT_EQ(tm.position(-1).x, 0.0f);

    std::string ten = "[";
    for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + "{\"p\": [" + std::to_string(i) + ", 0]}";
    tm.load(parseRecords((ten + "]").c_str()));
    tm.setStartIndex(20);
    // The start index is subtracted before the lookup: frame 25 reads record 5, frame 19 falls
    // before the first and holds 0, and frame 35 would be record 15 and holds 9.
    struct Case {
        int64_t frame;
        float x;
    } cases[] = {{25, 5}, {19, 0}, {35, 9}, {20, 0}, {29, 9}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(tm.position(c.frame).x, c.x) << c.frame;
}

TEST(TransformRecordsTest, SparseRecordsInterpolateValuesAndMatrices) {
    TransformManager tm;
    tm.setPositionAtTime(Vec3(0, 0, 0), 0);
    tm.setPositionAtTime(Vec3(10, 20, 0), 10);
    // This adds to the record already set at frame 10 and keeps its position. The record at frame
    // 0 has no rotation given, so it counts as 0 and frame 5 lies at 45 degrees.
    tm.setRotationAtTime(Vec3(0, 0, 90), 10);
    EXPECT_TRUE(near(tm.position(5), Vec3(5, 10, 0)));
    EXPECT_TRUE(near(tm.rotation(5), Vec3(0, 0, 45), 1e-3f));
    // The matrix between two records is composed from the interpolated values (slerp of the
    // rotations), as GLM composes them.
    glm::mat4 e = glm::translate(glm::mat4(1.0f), glm::vec3(5, 10, 0));
    e = glm::rotate(e, glm::radians(45.0f), glm::vec3(0, 0, 1));
    expectMat(tm.aetransform(5, false), e, 1e-4f);
    expectMat(tm.aetransform(5, true), e, 1e-4f);
}

TEST(TransformRecordsTest, RecordMembersAndDefaults) {
    TransformManager empty;
    // Without records the queries must still give neutral values: scale and opacity 1, rotation 0
    // and exact identity matrices, even when an anchor offset is passed.
    EXPECT_TRUE(near(empty.scale(3), Vec3(1, 1, 1)));
    EXPECT_TRUE(near(empty.rotation(3), Vec3(0, 0, 0)));
    EXPECT_FLOAT_EQ(empty.alpha(3), 1.0f);
    expectMat(empty.aetransform(3, false), glm::mat4(1.0f), 0);
    expectMat(empty.transformWithAnchorOffset(3, 100, 100, false), glm::mat4(1.0f), 0);

    TransformManager tm;
    tm.load(parseRecords(R"({"s": [0.5, 0.5], "a": [1, 2, 3, 4], "r": 90, "t": 50})"));
    // A missing z scale is filled with 1, not 0, which would flatten the layer.
    EXPECT_TRUE(near(tm.scale(0), Vec3(0.5f, 0.5f, 1)));
    // An anchor with four numbers is not taken over, so the default of zero stays.
    EXPECT_TRUE(near(tm.anchor(0), Vec3(0, 0, 0)));
    // A single number is a rotation about z, while the array loaded below gives x, y and z.
    EXPECT_TRUE(near(tm.rotation(0), Vec3(0, 0, 90), 1e-4f));
    EXPECT_FLOAT_EQ(tm.alpha(0), 50.0f);
    tm.load(parseRecords(R"({"r": [10, 20, 30]})"));
    EXPECT_TRUE(near(tm.rotation(0), Vec3(10, 20, 30), 1e-4f));
}

TEST(TransformRecordsTest, GlMatrixFollowsTheRequestedSize) {
    TransformManager tm;
    tm.load(parseRecords(R"({"p": [100, 50], "r": 30})"));
    const Mat4 ae = tm.aetransform(0, false);
    // The first size comes back after a different one, so a matrix kept from an earlier request
    // and returned for the wrong size would fail the comparison.
    for (auto size : {std::pair<float, float>{1920, 1080}, {1280, 720}, {1920, 1080}}) {
        const Mat4 expected = Mat4::ConvertCoordinateFrom2DTo3D(ae, size.first, size.second);
        EXPECT_TRUE(tm.transform(0, size.first, size.second, false) == expected) << size.first;
    }
}

TEST(TransformRecordsTest, NewDataReplacesFromAFrameAndCopiesAreDeep) {
    TransformManager tm;
    tm.load(parseRecords(R"([{"p": [0, 0]}, {"p": [1, 0]}])"));
    tm.setPositionAtTime(Vec3(99, 0, 0), 20);
    tm.loadNewData(parseRecords(R"([{"p": [10, 0]}, {"p": [11, 0]}, {"p": [12, 0]}])"), 10);
    // Records at 0 and 1, the one at 20 and the new ones at 10, 11 and 12 make six. The later
    // record at 20 survives because the new data stops at frame 12.
    EXPECT_EQ(tm.transforms().size(), 6u);
    EXPECT_FLOAT_EQ(tm.position(11).x, 11.0f);
    EXPECT_FLOAT_EQ(tm.position(20).x, 99.0f);
    EXPECT_FLOAT_EQ(tm.position(1).x, 1.0f);

    TransformManager copy(tm);
    // Frame 11 exists in both managers, so a record shared between them would also change the
    // original's 11.
    copy.setPositionAtTime(Vec3(-1, 0, 0), 11);
    EXPECT_FLOAT_EQ(tm.position(11).x, 11.0f);
    EXPECT_FLOAT_EQ(copy.position(11).x, -1.0f);
    tm.clear();
    EXPECT_TRUE(tm.transforms().empty());
    // Clearing the original must not empty the copy, which keeps its six records.
    EXPECT_EQ(copy.transforms().size(), 6u);
}

}  // namespace
