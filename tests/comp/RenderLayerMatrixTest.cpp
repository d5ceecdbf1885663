/*
 * Builds layers from JSON inside a fixture composition and compares the matrices they return with
 * the same products composed in GLM. The forms covered are a layer's own matrix, its world matrix
 * through parent links, the current world matrix that also follows a collapse link, and the camera
 * form, in canvas (AE) or GL coordinates. The expected values take the composition as 64 by 32,
 * which is where the centre offsets of 32 and 16 come from. The later tests cover links that
 * cannot be followed normally: loops, unknown compositions and chains that are too long.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>

#include "comp/CompTestUtil.h"
#include "comp/TransformManager.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using RenderLayerMatrixTest = kytest::CompTest;

// Compares element by element, which works because glm::value_ptr exposes the matrix column by
// column and Mat4::elements is expected in that same order. The translation therefore sits at
// elements 12, 13 and 14, which helps when reading a failure message.
void expectMat(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual.elements[k], e[k], tolerance) << "element " << k;
}

// The calls multiply on the right, so a point meets them in reverse: minus the anchor first, then
// scale, then rotation, and the position last. With anchor (10, 20), position (100, 50), scale 2
// and 90 degrees, the origin goes to (-10, -20), (-20, -40), (40, -20) and finally (140, 30).
glm::mat4 aeRecord(glm::vec3 anchor, glm::vec3 position, float zDegrees, glm::vec3 scale) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, glm::radians(zDegrees), glm::vec3(0, 0, 1));
    m = glm::scale(m, scale);
    return glm::translate(m, -anchor);
}

// (x, y, z) of a top-left, y-down canvas -> (x - w/2, h/2 - y, -z).
glm::vec4 toGl(glm::vec4 p, float w, float h) { return {p.x - w / 2, h / 2 - p.y, -p.z, p.w}; }

TEST_F(RenderLayerMatrixTest, OwnMatrixMapsCornersAsGlmComposesThem) {
    RenderLayer* layer = addLayer(R"({"transform": {"a": [10, 20], "p": [100, 50], "s": [2, 2], "r": 90}})");
    const glm::mat4 expected = aeRecord({10, 20, 0}, {100, 50, 0}, 90.0f, {2, 2, 1});
    const Mat4 ae = layer->getAETransform(0, false);
    const Mat4 gl = layer->getTransform(0, false);
    // The origin tests the translation, and the other two corners add the x and y axes, so a
    // swapped rotation sign or a wrong order of scale and anchor shows up in at least one of them.
    for (glm::vec4 corner : {glm::vec4(0, 0, 0, 1), glm::vec4(64, 0, 0, 1), glm::vec4(0, 32, 0, 1)}) {
        const glm::vec4 e = expected * corner;
        // The Vec3 form of mult has to treat its argument as a point with w of 1; otherwise the
        // translation would drop out and the origin would not reach (140, 30).
        const Vec3 a = ae.mult(Vec3(corner.x, corner.y, corner.z));
        EXPECT_NEAR(a.x, e.x, 1e-3f);
        EXPECT_NEAR(a.y, e.y, 1e-3f);
        EXPECT_NEAR(a.z, e.z, 1e-3f);
        // The GL form acts on GL coordinates of the same composition.
        const glm::vec4 q = toGl(corner, 64, 32);
        // For the origin, q is (-32, 16, 0) and the canvas result (140, 30) becomes (108, -14), so
        // the GL matrix has to carry the first of these to the second.
        const Vec3 g = gl.mult(Vec3(q.x, q.y, q.z));
        const glm::vec4 eg = toGl(e, 64, 32);
        EXPECT_NEAR(g.x, eg.x, 1e-3f);
        EXPECT_NEAR(g.y, eg.y, 1e-3f);
        EXPECT_NEAR(g.z, eg.z, 1e-3f);
    }
    // A world without a parent is the own matrix.
    expectMat(layer->getCurrentWorldAETransform(false), expected, 1e-3f);
}

TEST_F(RenderLayerMatrixTest, TwoDChildOfThreeDParentSeesOnlyItsFlatPart) {
    RenderLayer* parent = addLayer(
        R"({"uuid": "P", "transform": {"a": [1, 2, 7], "p": [10, 20, 30], "r": [45, 30, 0]}})", RenderLayer::kType3D);
    RenderLayer* child = addLayer(R"({"uuid": "C", "parent": "P", "transform": {"p": [5, 5]}})");
    // Rotation about x and y and the z parts of the parent's position and anchor do not reach the child.
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(10 - 1 + 5, 20 - 2 + 5, 0));
    // The sums give (14, 23, 0). The child has no collapse link, so the form that ignores such
    // links and the current form must agree.
    expectMat(child->getWorldAETransformNoCollapse(0, false), expected, 1e-4f);
    expectMat(child->getCurrentWorldAETransform(false), expected, 1e-4f);
    // A 3-D child takes the parent's whole matrix.
    RenderLayer* deep = addLayer(R"({"parent": "P", "transform": {"p": [5, 5]}})", RenderLayer::kType3D);
    // The order matters: position, rotation about x, rotation about y, then minus the anchor. The
    // child's own translation is multiplied on the right, so the parent's rotation also turns the
    // child's offset (5, 5).
    glm::mat4 full = glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30));
    full = glm::rotate(full, glm::radians(45.0f), glm::vec3(1, 0, 0));
    full = glm::rotate(full, glm::radians(30.0f), glm::vec3(0, 1, 0));
    full = glm::translate(full, glm::vec3(-1, -2, -7));
    expectMat(deep->getWorldAETransformNoCollapse(0, false), full * glm::translate(glm::mat4(1.0f), glm::vec3(5, 5, 0)),
              1e-3f);
    (void)parent;
}

TEST_F(RenderLayerMatrixTest, CameraFormOfIdentityIsTheCentringTranslation) {
    // No transform is loaded into this layer, so its records amount to the identity and whatever
    // the world matrix holds comes from the camera form itself.
    struct CameraLike : RenderLayer {
        explicit CameraLike(RenderComp* comp) : RenderLayer(comp, kTypeCamera, false) { setCameraFlag(true); }
    };
    auto* camera = new CameraLike(mManager.get());
    mManager->addLayer(camera, false, LayerGroupTypeTemplate);
    // Half the composition size gives the offset: -64 / 2 = -32 in x and 32 / 2 = 16 in y. Nothing
    // is animated, so the query at frame 3 below must give the same matrix.
    expectMat(camera->getCurrentWorldTransform(false), glm::translate(glm::mat4(1.0f), glm::vec3(-32, 16, 0)), 1e-5f);
    expectMat(camera->getWorldTransformNoCollapse(3, false), glm::translate(glm::mat4(1.0f), glm::vec3(-32, 16, 0)),
              1e-5f);
}

TEST_F(RenderLayerMatrixTest, CollapseLinkCountsForCurrentFormsOnlyAndMultipliesOpacity) {
    RenderLayer* holder = addLayer(R"({"uuid": "H", "transform": {"p": [100, 0], "t": 0.5}})");
    auto* sub = new RenderComp(mManager.get(), "sub", false, 0u, -1);
    sub->setCompSize(64, 32);
    mManager->addLayer(sub, false, LayerGroupTypeTemplate);
    RenderLayer* inner = addLayer(R"({"uuid": "I", "transform": {"p": [1, 2], "t": 0.5}})", 0, sub);
    RenderLayer* transparentParent = addLayer(R"({"uuid": "Z", "transform": {"t": 0}})", 0, sub);
    inner->setLinkedLayerID("");
    // The pair names a composition and a layer in it. The holder lives in the fixture's main
    // composition while the inner layer lives in the sub-composition, so the lookup has to cross
    // from one to the other.
    inner->setCollapseID("main", "H");
    EXPECT_EQ(inner->collapseCompLayer(), holder);
    // The holder's position is added to the inner one, (100, 0) + (1, 2) = (101, 2). The form
    // without collapse stops at the inner layer's own (1, 2).
    expectMat(inner->getCurrentWorldAETransform(false), glm::translate(glm::mat4(1.0f), glm::vec3(101, 2, 0)), 1e-5f);
    expectMat(inner->getWorldAETransformNoCollapse(0, false), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 0)),
              1e-5f);
    // The opacities of the layer and its collapse holder multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(inner->getCurrentAlpha(), 0.25f);
    // A parent layer's opacity is not part of it.
    inner->setLinkedLayerID("Z");
    // The parent Z has opacity 0, so a product that included it would be 0 here instead of 0.25.
    EXPECT_FLOAT_EQ(inner->getCurrentAlpha(), 0.25f);
    (void)transparentParent;
}

TEST_F(RenderLayerMatrixTest, AnchorOffsetMovesChildrenButNotTheLayer) {
    RenderLayer* plain = addLayer(R"({"uuid": "A", "transform": {"a": [50, 50], "p": [10, 10]}})");
    RenderLayer* offset =
        addLayer(R"({"uuid": "B", "anchor_offset": [10, 20], "transform": {"a": [50, 50], "p": [10, 10]}})");
    // The child has no transform of its own, so its world matrix shows exactly what B hands down:
    // 10 - 40 = -30 and 10 - 30 = -20. B's own matrix still moves by 10 - 50 = -40 on both axes.
    RenderLayer* child = addLayer(R"({"parent": "B"})");
    // The stored anchor is reduced by the offset: 50 - 10 = 40 and 50 - 20 = 30.
    EXPECT_TRUE(offset->getAnchor(0) == Vec3(40, 30, 0));
    // The layer's own matrix keeps its look ...
    EXPECT_TRUE(offset->getAETransform(0, false) == plain->getAETransform(0, false));
    // ... while children see the anchor minus the offset.
    expectMat(child->getWorldAETransformNoCollapse(0, false), glm::translate(glm::mat4(1.0f), glm::vec3(-30, -20, 0)),
              1e-5f);
}

TEST_F(RenderLayerMatrixTest, PointConversionsInvertEachOther) {
    // Unequal scales together with a rotation make the order of the inverse steps matter, so an
    // inverse that undid them in the wrong order would miss the starting point.
    RenderLayer* layer = addLayer(R"({"transform": {"a": [3, 4], "p": [30, 10], "s": [2, 0.5], "r": 30}})");
    const Vec3 p(7, -3, 0);
    for (int mode : {0, 1}) {
        const Vec3 there = layer->localPointToCompPoint(p, mode, 0);
        const Vec3 back = layer->compPointToLocalPoint(there, mode, 0);
        EXPECT_NEAR(back.x, p.x, 1e-3f) << mode;
        EXPECT_NEAR(back.y, p.y, 1e-3f) << mode;
    }
    // Mode 2 returns the point as it came in, which is why the comparison is exact and needs no
    // tolerance.
    const Vec3 same = layer->localPointToCompPoint(p, 2, 0);
    EXPECT_TRUE(same == p);
}

TEST_F(RenderLayerMatrixTest, ParentLoopsAreCutWithOneLogLine) {
    RenderLayer* self = addLayer(R"({"uuid": "S", "parent": "S", "transform": {"p": [1, 0]}})");
    RenderLayer* a = addLayer(R"({"uuid": "A", "parent": "B", "transform": {"p": [1, 0]}})");
    RenderLayer* b = addLayer(R"({"uuid": "B", "parent": "A", "transform": {"p": [0, 1]}})");
    std::string log = kytest::captureLog([&] {
        // The link of S to itself adds nothing, so only its own step of (1, 0) remains.
        expectMat(self->getCurrentWorldAETransform(false), glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)), 1e-6f);
        // A sees B once, then the loop back to A is cut.
        expectMat(a->getCurrentWorldAETransform(false), glm::translate(glm::mat4(1.0f), glm::vec3(1, 1, 0)), 1e-6f);
        // For a loop entered from the other side through the GL form, the test asks just for
        // finite elements, not for a particular matrix.
        const Mat4 gl = b->getWorldTransformNoCollapse(0, false);
        for (float e : gl.elements) EXPECT_TRUE(std::isfinite(e));
        // S is asked a second time so that the count below can show that a repeated query adds no
        // further message.
        self->getCurrentWorldAETransform(false);
    });
    EXPECT_NE(log.find("loops back"), std::string::npos) << log;
    // Counts the messages that name S by searching on from one character past the last hit. Two
    // queries of S ran inside the capture, and one message is allowed.
    size_t count = 0;
    for (size_t at = log.find("RenderLayer S:"); at != std::string::npos; at = log.find("RenderLayer S:", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

TEST_F(RenderLayerMatrixTest, ConvertedEqualsUnconvertedAtFullRatioAndScalesTranslationAtHalf) {
    RenderLayer* layer = addLayer(R"({"transform": {"p": [40, 20]}})");
    EXPECT_TRUE(layer->getAETransform(0, true) == layer->getAETransform(0, false));
    mConfig->getSettings();
    // The second argument of getAETransform asks for conversion by this ratio. At 50 percent the
    // position (40, 20) becomes (20, 10), while the scale part stays 1.
    mManager->getRenderSettings()->setResolutionRatio(50);
    expectMat(layer->getAETransform(0, true), glm::translate(glm::mat4(1.0f), glm::vec3(20, 10, 0)), 1e-5f);
}

TEST_F(RenderLayerMatrixTest, LocalMatrixAppliesAfterTheRecords) {
    RenderLayer* layer = addLayer(R"({"transform": {"p": [10, 0]}, "local": [2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1]})");
    // The local matrix stands to the right of the record matrix, so its scale of 2 leaves the
    // translation at 10. The opposite order would give 20.
    expectMat(layer->getAETransform(0, false),
              glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), glm::vec3(2, 2, 1)), 1e-6f);
}

}  // namespace

namespace {

using CollapseRegistryTest = kytest::CompTest;

TEST_F(CollapseRegistryTest, CollapsingLayerIsFoundInARegisteredComposition) {
    // The manager owns registered compositions and deletes them with itself.
    auto* outer = new RenderComp(mManager.get(), "outer", false, 0u, -1);
    // Registration is what lets the name "outer" in the collapse link be resolved to this
    // composition.
    mManager->addComp(outer);
    RenderLayer* holder = addLayer(R"({"uuid": "H", "transform": {"p": [0, 7]}})", 0, outer);
    RenderLayer* inner = addLayer(R"({"transform": {"p": [1, 0]}})");
    inner->setCollapseID("outer", "H");
    EXPECT_EQ(inner->collapseCompLayer(), holder);
    // The holder's (0, 7) and the inner layer's (1, 0) add up to (1, 7).
    expectMat(inner->getCurrentWorldAETransform(false), glm::translate(glm::mat4(1.0f), glm::vec3(1, 7, 0)), 1e-6f);
    // A composition name that is not registered gives a null holder instead of a leftover of the
    // earlier link.
    inner->setCollapseID("nowhere", "H");
    EXPECT_EQ(inner->collapseCompLayer(), nullptr);
}

}  // namespace

namespace {

using DeepChainTest = kytest::CompTest;

TEST_F(DeepChainTest, OverlongParentChainIsCutAtTheDepthLimit) {
    // Each layer is the child of the next: a chain of 80 links, each moving by one pixel.
    const int n = 80;
    RenderLayer* first = nullptr;
    for (int i = 0; i < n; ++i) {
        // Layer i names layer i + 1 as its parent before that one exists, so links are held as
        // identifiers and resolved when a matrix is requested. The last layer names L80, which is
        // never added.
        RenderLayer* l = addLayer("{\"uuid\": \"L" + std::to_string(i) + "\", \"parent\": \"L" + std::to_string(i + 1) +
                                  "\", \"transform\": {\"p\": [1, 0]}}");
        if (i == 0) first = l;
    }
    const std::string log = kytest::captureLog([&] {
        const Mat4 m = first->getCurrentWorldAETransform(false);
        // Element 12 is the x translation. Each layer taken into the product adds 1, so the sum
        // counts the layers used; an uncut chain would give 80.
        EXPECT_FLOAT_EQ(m.elements[12], static_cast<float>(RenderLayer::kMaxParentDepth));
    });
    EXPECT_NE(log.find("runs too deep"), std::string::npos) << log;
}

}  // namespace
